// The help on the command line, and the command lines that are not a request for it.
#include "expected_messages.hpp"
#include "files.hpp"
#include "runner.hpp"
#include "text.hpp"

#include <gtest/gtest.h>

using namespace e2e;
using namespace support;

namespace {

// An empty folder to run in, with no title list: the help reads nothing.
class Help : public ::testing::Test {
  protected:
    run_result run_in_root(const std::vector<std::wstring>& arguments) {
        return run_quorvane(arguments, {root.path(), "\n", {}});
    }

    scratch_folder root;
};

TEST_F(Help, EachWayOfAskingShowsTheHelpWithoutAPause) {
    // "--help" is an option, and may stand among paths and other options too.
    const std::vector<std::vector<std::wstring>> requests = {
        {L"/?"},
        {L"-h"},
        {L"--help"},
        {L"images", L"--help", L"out", L"4nxci.exe"},
        {L"--dry-run", L"--skip-converted", L"--help"},
    };
    for (const std::vector<std::wstring>& request : requests) {
        run_result result = run_in_root(request);
        EXPECT_EQ(result.output, crlf(banner + help)) << utf8(request[0]);
        EXPECT_EQ(result.status, 0) << utf8(request[0]);
        EXPECT_EQ(result.errors, "");
    }
    EXPECT_TRUE(tree(root.path()).empty()) << "the help made or left a file";
}

TEST_F(Help, AnyOtherCommandLineIsARunAsBefore) {
    // One argument, but not one of the three: too few arguments.
    for (const std::wstring argument : {L"/h", L"-H", L"/HELP", L"-?", L"help"}) {
        run_result result = run_in_root({argument});
        EXPECT_EQ(result.output, crlf(banner + usage + pause)) << utf8(argument);
        EXPECT_EQ(result.status, -1) << utf8(argument);
    }
    // An option that is not quite the request is none the program knows.
    run_result result = run_in_root({L"--help "});
    EXPECT_EQ(result.output, crlf(banner + unknown_option(L"--help ") + pause));
    EXPECT_EQ(result.status, -1);

    // The request with more arguments: two are too few, three are paths.
    result = run_in_root({L"/?", L"out"});
    EXPECT_EQ(result.output, crlf(banner + usage + pause));
    EXPECT_EQ(result.status, -1);

    // After "--" it is a path like any other.
    result = run_in_root({L"--", L"--help", L"out", L"4nxci.exe"});
    EXPECT_EQ(result.output, crlf(banner + invalid_source) + ansi(root / L"--help") + pause);
    EXPECT_EQ(result.status, -4);
}

} // namespace
