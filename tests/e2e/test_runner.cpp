// The runner's own command line: every end-to-end test relies on the program it starts seeing the
// arguments the test gave.
#include "files.hpp"
#include "runner.hpp"
#include "stand_in.hpp"
#include "text.hpp"

#include <gtest/gtest.h>

using namespace e2e;
using namespace support;

namespace {

TEST(Runner, EveryArgumentReachesTheProgramAsItWasGiven) {
    // The stand-in logs the arguments that its C runtime parsed; its own path holds blanks.
    scratch_folder root;
    const std::wstring converter = install_stand_in(root / L"my tools & more");
    const std::vector<std::wstring> arguments = {
        L"no-such-image",
        L"plain",
        L"",
        L"two words",
        L"C:\\folder\\",
        L"C:\\my folder\\",
        L"C:\\my folder\\\\",
        L"\\\\server\\share\\a b",
        L"say \"hi\"",
        L"\"",
        L"a\\\"b",
        L"a\\\\\"b c",
        L"a\\\\b",
        L"tab\there",
        L"a%PATH%b & echo ^x!|<>",
        L"\u3042\u00e9 \u0416",
    };
    const run_result result = run(converter, arguments);
    EXPECT_EQ(result.status, 0) << result.errors;
    const std::vector<converter_run> runs = converter_log(root / L"my tools & more");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].arguments, arguments);
}

} // namespace
