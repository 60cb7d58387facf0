// The operating system's seam: what the rest of the program relies on from each call.
#include "platform/platform.hpp"

#include "harness.hpp"

#include <gtest/gtest.h>

using namespace e2e;

namespace {

TEST(RunProcess, EveryArgumentArrivesUnchangedAndTheExitCodeComesBack) {
    scratch_folder root;
    // The stand-in converter follows the script named by its first argument.
    const std::wstring script = root / L"exit with 7.xci";
    write_file(script, "exit 7\n");
    const std::vector<std::wstring> arguments = {
        script,          L"plain",  L"",       L"C:\\my games\\a b.xci",  L"C:\\folder\\",
        L"say \"hi\"",   L"a\\\"b", L"a\\\\b", L"a%PATH%b & echo ^x!|<>", L"tab\there",
        L"\u3042\u00e9", L"\\",
    };
    // The stand-in logs the arguments its C runtime parsed from its command line; its own path
    // holds a blank and a character outside ASCII.
    const std::wstring converter = install_stand_in(root / L"my t\u00e9ol");
    std::vector<std::wstring> line = {converter};
    line.insert(line.end(), arguments.begin(), arguments.end());
    ASSERT_EQ(platform::run_process(line), std::optional<std::uint32_t>(7));
    const std::vector<converter_run> runs = converter_log(root / L"my t\u00e9ol");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].arguments, arguments);
}

} // namespace
