// Whole runs with --log: what the log keeps of each run, and the logs that stop a run.
#include "expected_messages.hpp"
#include "files.hpp"
#include "logged_lines.hpp"
#include "runner.hpp"
#include "stand_in.hpp"
#include "text.hpp"
#include "title_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace e2e;
using namespace support;

namespace {

const std::wstring alpha = L"0100000000001000";
// A title whose name the ANSI code page (1252 here) cannot show.
const std::wstring zelda = L"\u30bc\u30eb\u30c0\u306e\u4f1d\u8aac";

// The stand-in in its folder, an image folder, a destination and a title list.
class Log : public ::testing::Test {
  protected:
    void SetUp() override {
        make_folders(root / L"images");
        make_folders(root / L"out");
        write_title_list(root / L"titles.dat", {{alpha, zelda, L"Rev 1", L"Eur"}});
    }

    run_result run_with(const std::vector<std::wstring>& options) {
        std::vector<std::wstring> arguments = {L"images", L"out", L"tool\\4nxci.exe"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return run_quorvane(arguments, {root.path(), "", {}});
    }

    scratch_folder root;
    const std::wstring converter = install_stand_in(root / L"tool");
};

// The scheduled task's run, twice: the log, in folders that the first run makes, one of them
// named outside the code page, keeps both runs whole in UTF-8, and of the converter only its
// start and end. The console shows what it shows without the option.
TEST_F(Log, TwoRunsAreAppendedWithNamesWhole) {
    const std::wstring log = root / (L"logs\\" + zelda + L"\\quorvane.log");
    const std::wstring image = root / L"images\\a.xci";
    write_file(image, "print converting a\npackage " + utf8(alpha) + ".nsp\n");
    const std::wstring filed = zelda + L" (Rev 1) NX_Eur.nsp";

    const run_result first = run_with({L"--skip-converted", L"--log", log});
    EXPECT_EQ(first.output, crlf(banner + converting + "converting a\n" + renaming +
                                 renamed(alpha + L".nsp", filed) + tally(1, {}, 1) + converted(1)));
    EXPECT_EQ(first.status, 0);
    const run_result second = run_with({L"--log=" + log, L"--skip-converted"});
    EXPECT_EQ(second.output,
              crlf(banner + converting + skipped(image) + tally(0, {}, 0, {}, 1) + processed(0)));
    EXPECT_EQ(second.status, 0);

    std::vector<std::string> lines = logged_lines(log);
    ASSERT_EQ(lines.size(), 18u) << read_file(log);
    EXPECT_TRUE(is_run_time_line(lines[8])) << lines[8];
    lines[8] = "TIME";
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Quorvane Version 0.03",
                         "Converting XCI files:",
                         "CONVERSION STARTED: " + utf8(image),
                         "CONVERSION ENDED (EXIT STATUS 0): " + utf8(image),
                         "Renaming NSP Files:",
                         "RENAMED: " + utf8(alpha) + ".nsp to " + utf8(filed),
                         "IMAGES: 1 CONVERTED, 0 FAILED",
                         "PACKAGES: 1 FILED, 0 LEFT IN THE CONVERTER'S FOLDER",
                         "TIME",
                         "SUCCESS: 1 FILES CONVERTED",
                         "RUN ENDED (EXIT STATUS 0)",
                         "Quorvane Version 0.03",
                         "Converting XCI files:",
                         "SKIPPED, ALREADY CONVERTED: " + utf8(image),
                         "IMAGES: 0 CONVERTED, 0 FAILED, 1 SKIPPED AS CONVERTED BEFORE",
                         "PACKAGES: 0 FILED, 0 LEFT IN THE CONVERTER'S FOLDER",
                         "0 FILES PROCESSED",
                         "RUN ENDED (EXIT STATUS 0)",
                     }));
}

// A run killed outright keeps its log up to the line it wrote last.
TEST_F(Log, AKilledRunKeepsItsLog) {
    const std::wstring log = root / L"quorvane.log";
    const std::wstring image = root / L"images\\a.xci";
    write_file(image, "kill-parent\n");

    const run_result killed = run_with({L"--log", log});
    EXPECT_EQ(killed.status, 9);
    wait_until_no_process_runs(converter);
    EXPECT_EQ(logged_lines(log),
              (std::vector<std::string>{"Quorvane Version 0.03", "Converting XCI files:",
                                        "CONVERSION STARTED: " + utf8(image)}));
}

struct refused_case {
    const char* name;
    std::wstring log;
    std::string why;
};

// A log that cannot be opened, or that lies in a folder that a pass reads, stops the run
// before any path is examined: the destination is not made, no converter starts, and no file
// or folder of the log is made.
TEST_F(Log, ALogThatCannotBeOpenedOrLiesBelowAPassFolderStopsTheRun) {
    make_folders(root / L"a folder");
    const refused_case cases[] = {
        {"a folder", root / L"a folder", "ACCESS DENIED"},
        {"below the converter's folder", root / L"tool\\logs\\quorvane.log",
         "BELOW THE CONVERTER'S FOLDER"},
        {"the converter's folder as typed otherwise", root / L"TOOL\\.\\quorvane.log",
         "BELOW THE CONVERTER'S FOLDER"},
        {"below the image folder", root / L"images\\quorvane.log", "BELOW THE IMAGE FOLDER"},
    };
    write_file(root / L"images\\a.xci", "package " + utf8(alpha) + ".nsp\n");
    remove_tree(root / L"out");
    const std::vector<std::wstring> before = tree(root.path());
    for (const refused_case& c : cases) {
        const run_result result = run_with({L"--log", c.log});
        EXPECT_EQ(result.output, crlf(banner + log_refused(c.log, c.why) + pause)) << c.name;
        EXPECT_EQ(result.status, -4) << c.name;
        EXPECT_EQ(tree(root.path()), before) << c.name;
    }
    EXPECT_TRUE(converter_log(root / L"tool").empty());
}

} // namespace
