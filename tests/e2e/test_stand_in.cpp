// The stand-in converter started directly: every other end-to-end test trusts it to do what its
// script says, and to refuse a script it cannot follow rather than do less than asked.
#include "files.hpp"
#include "runner.hpp"
#include "stand_in.hpp"
#include "text.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <limits>

using namespace e2e;
using namespace support;

namespace {

constexpr std::int32_t script_failure = 97;

class StandIn : public ::testing::Test {
  protected:
    // A new image for each run: under Wine the run before may still hold its image for a moment
    // after its end is reported.
    std::wstring new_image(const std::string& script) {
        std::wstring image = root / (L"image " + std::to_wstring(++images) + L".xci");
        write_file(image, script);
        return image;
    }
    run_result run_script(const std::string& script) {
        return run(converter, {new_image(script)});
    }

    scratch_folder root;
    const std::wstring converter = install_stand_in(root / L"tool");
    int images = 0;
};

// Checked whole before it runs: the good lines before a bad one are not followed either.
TEST_F(StandIn, AScriptWithALineNoVerbTakesFailsNamingTheLineAndDoesNothing) {
    struct bad_line {
        std::string line;
        std::string reason;
    };
    const bad_line cases[] = {
        {"pakage a.nsp", "unknown verb"},
        {" package a.nsp", "unknown verb"},
        {"Package a.nsp", "unknown verb"},
        {"wait", "too few arguments"},
        {"wait 1O", "not a number of 0 or more: 1O"},
        {"wait -5", "not a number of 0 or more: -5"},
        {"wait 99999999999999999999", "not a number of 0 or more: 99999999999999999999"},
        {"wait  10", "an empty argument"},
        {"wait 10 ", "an empty argument"},
        {"wait-zero", "too few arguments"},
        {"exit three", "not an exit status: three"},
        {"exit 4294967296", "not an exit status: 4294967296"},
        {"exit 1 2", "too many arguments"},
        {"package", "too few arguments"},
        {"package a.nsp 12x", "not a number of 0 or more: 12x"},
        {"package a b.nsp 12", "not a number of 0 or more: b.nsp"},
        {"leftover", "too few arguments"},
        {"title now", "too many arguments"},
        {"kill-parent 1", "too many arguments"},
        {"known a.nsp", "too few arguments"},
        {"fail-sometimes 20", "too few arguments"},
        {"fail-sometimes 101 7", "a chance above 100 per cent"},
    };
    for (const bad_line& c : cases) {
        const run_result result =
            run_script("package first.nsp\r\n\nprint before\n" + c.line + "\nprint after\n");
        EXPECT_EQ(result.status, script_failure) << c.line;
        EXPECT_EQ(result.errors,
                  crlf("stand-in converter: line 4: " + c.reason + ": " + c.line + "\n"))
            << c.line;
        EXPECT_EQ(result.output, "") << c.line;
        EXPECT_FALSE(exists(root / L"tool\\first.nsp")) << c.line;
        // Started all the same, as a test may look for it.
        EXPECT_EQ(converter_log(root / L"tool").size(), 1u) << c.line;
        remove_tree(converter_log_path(root / L"tool"));
    }
}

TEST_F(StandIn, ArgumentsThatMayBeLeftOutTakeTheirDefaults) {
    const run_result result = run_script("\r\nprint\r\npackage a/b.nsp\npackage c.nsp 5\r\n"
                                         "print two  blanks \nexit\n");
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, crlf("\ntwo  blanks \n"));
    EXPECT_EQ(read_file(root / L"tool\\a\\b.nsp").size(), 16u);
    EXPECT_EQ(read_file(root / L"tool\\c.nsp").size(), 5u);
}

TEST_F(StandIn, TheLastExitStatusIsTheRunsOnceEveryLineIsDone) {
    const run_result result = run_script("exit -1\nexit 7\npackage later.nsp\n");
    EXPECT_EQ(result.status, 7);
    EXPECT_TRUE(exists(root / L"tool\\later.nsp"));
    EXPECT_EQ(run_script("exit -2147483648\n").status, std::numeric_limits<std::int32_t>::min());
}

TEST_F(StandIn, AnImageThatCannotBeReadHoldsNoInstructions) {
    const run_result result = run(converter, {root / L"missing.xci"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(tree(root / L"tool"), (std::vector<std::wstring>{L"4nxci.exe", L"stand_in.log"}));
}

// A wait ends on Ctrl+C as Windows ends a program that does not catch it, or as Wine does.
TEST_F(StandIn, CtrlCEndsAWaitWithTheStatusItsVerbNames) {
    struct verb_case {
        const char* verb;
        std::int32_t status;
    };
    for (const verb_case c :
         {verb_case{"wait", static_cast<std::int32_t>(0xC000013Au)}, verb_case{"wait-zero", 0}}) {
        const std::wstring image =
            new_image(std::string("print waiting\n") + c.verb + " 60000\nprint after\n");
        const std::wstring name =
            L"quorvane-test-waiting-" + std::to_wstring(GetCurrentProcessId());
        HANDLE waiting = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
        ASSERT_NE(waiting, nullptr);
        console_options options;
        options.run.environment = {{L"QUORVANE_STAND_IN_WAITING", name}};
        options.interrupt_when = [&] { return WaitForSingleObject(waiting, 0) == WAIT_OBJECT_0; };

        const console_result result = run_in_console(converter, {image}, options);
        CloseHandle(waiting);
        EXPECT_TRUE(result.interrupted) << c.verb;
        EXPECT_EQ(result.status, c.status) << c.verb;
        EXPECT_EQ(result.output, crlf("waiting\n")) << c.verb;
    }
}

} // namespace
