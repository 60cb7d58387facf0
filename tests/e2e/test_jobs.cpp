// Runs that convert several images at once, each converter in a job folder of its own below the
// converter's folder, each image's output told in one block.
#include "converted.hpp"
#include "expected_messages.hpp"
#include "files.hpp"
#include "runner.hpp"
#include "stand_in.hpp"
#include "text.hpp"
#include "title_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace e2e;
using namespace support;

namespace {

const std::wstring alpha = L"0100000000001000";
const std::wstring beta = L"0100000000002000";
const std::wstring gamma = L"0100000000003000";

constexpr std::int32_t control_c_exit = static_cast<std::int32_t>(0xC000013Au);

// Whether `output` is `before`, then each block once and whole in some order, then `after`:
// the images end in an order that the test does not set.
::testing::AssertionResult in_blocks(const std::string& output, const std::string& before,
                                     std::vector<std::string> blocks, const std::string& after) {
    std::sort(blocks.begin(), blocks.end());
    do {
        std::string whole = before;
        for (const std::string& block : blocks) {
            whole += block;
        }
        if (whole + after == output) {
            return ::testing::AssertionSuccess();
        }
    } while (std::next_permutation(blocks.begin(), blocks.end()));
    return ::testing::AssertionFailure() << "not in blocks: " << output;
}

// A library with the stand-in converter, whose starts are all logged beside it.
class Jobs : public ::testing::Test {
  protected:
    void SetUp() override {
        make_folders(root / L"images");
        make_folders(root / L"out");
        write_title_list(root / L"titles.dat", {{alpha, L"Alpha", L"Rev 1", L"Eur"},
                                                {beta, L"Beta", L"Rev 2", L"Usa"},
                                                {gamma, L"Gamma", L"Rev 3", L"Jpn"}});
    }

    run_result run_with(std::vector<std::wstring> options) {
        options.insert(options.end(), {L"images", L"out", converter});
        return run_quorvane(options,
                            {root.path(), "", {{L"QUORVANE_STAND_IN_LOG_FOLDER", root / L"tool"}}});
    }

    scratch_folder root;
    const std::wstring converter = install_stand_in(root / L"tool");
};

// Each image's output and its own lines come together, whichever ends first; a failed one's
// package is set aside and moved beside the converter, where a one-at-a-time run leaves it,
// and the job folders are gone.
TEST_F(Jobs, EachImageIsToldInOneBlock) {
    write_file(root / L"images\\a.xci",
               "print a one\nwait 1500\nprint a two\npackage " + utf8(alpha) + ".nsp\n");
    write_file(root / L"images\\b.xci", "print b one\npackage " + utf8(beta) + ".nsp\nexit 1\n");
    write_file(root / L"images\\c.xci", "print c one\nwait 500\npackage " + utf8(gamma) + ".nsp\n");
    const run_result result = run_with({L"--jobs", L"2"});
    EXPECT_TRUE(in_blocks(
        result.output, crlf(banner + converting),
        {crlf("a one\na two\n" + renaming + renamed(alpha + L".nsp", L"Alpha (Rev 1) NX_Eur.nsp")),
         crlf("b one\n" + conversion_failed(L"b.xci", "EXIT STATUS 1") +
              set_aside(beta + L".nsp.quorvane-failed") + resuming),
         crlf("c one\n" + renaming + renamed(gamma + L".nsp", L"Gamma (Rev 3) NX_Jpn.nsp"))},
        crlf(tally(2, {L"b.xci"}, 2, {{1, "SET ASIDE"}}) + converted(2))));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(tree(root / L"out"), (std::vector<std::wstring>{L"Alpha (Rev 1) NX_Eur.nsp",
                                                              L"Gamma (Rev 3) NX_Jpn.nsp"}));
    EXPECT_EQ(tree(root / L"tool"),
              (std::vector<std::wstring>{L"0100000000002000.nsp.quorvane-failed", L"4nxci.exe",
                                         L"stand_in.log"}));
    // Each in a job folder, two of them, started with its copy and the image alone.
    std::vector<std::wstring> folders;
    for (const converter_run& run : converter_log(root / L"tool")) {
        folders.push_back(run.working_directory);
        EXPECT_EQ(run.arguments.size(), 1u);
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    EXPECT_EQ(folders, (std::vector<std::wstring>{root / L"tool\\quorvane-jobs\\1",
                                                  root / L"tool\\quorvane-jobs\\2"}));
}

// The pass after an image that converted files its own job folder's packages alone: the package
// that a conversion still running has written is not filed, and once that conversion fails it
// is set aside as one that never succeeded.
TEST_F(Jobs, APackageOfAJobStillRunningIsTouchedByNoOtherImagesPass) {
    write_file(root / L"images\\a.xci", "package " + utf8(alpha) + ".nsp\nwait 2500\nexit 1\n");
    write_file(root / L"images\\b.xci", "wait 200\npackage " + utf8(beta) + ".nsp\n");
    write_file(root / L"images\\c.xci", "package " + utf8(gamma) + ".nsp\n");
    const run_result result = run_with({L"--jobs=2"});
    EXPECT_TRUE(in_blocks(result.output, crlf(banner + converting),
                          {crlf(conversion_failed(L"a.xci", "EXIT STATUS 1") +
                                set_aside(alpha + L".nsp.quorvane-failed") + resuming),
                           crlf(renaming + renamed(beta + L".nsp", L"Beta (Rev 2) NX_Usa.nsp")),
                           crlf(renaming + renamed(gamma + L".nsp", L"Gamma (Rev 3) NX_Jpn.nsp"))},
                          crlf(tally(2, {L"a.xci"}, 2, {{1, "SET ASIDE"}}) + converted(2))));
    EXPECT_EQ(tree(root / L"out"),
              (std::vector<std::wstring>{L"Beta (Rev 2) NX_Usa.nsp", L"Gamma (Rev 3) NX_Jpn.nsp"}));
    EXPECT_TRUE(exists(root / (L"tool\\" + alpha + L".nsp.quorvane-failed")));
    EXPECT_FALSE(exists(root / L"tool\\quorvane-jobs"));
}

// A package that stays (its title not listed) is where a one-at-a-time run leaves it once the
// job folders go; a package waiting before the run is filed by the first pass, as always.
TEST_F(Jobs, WhatStaysIsLeftBesideTheConverter) {
    const std::wstring unknown = L"0100000000009000";
    write_file(root / L"tool\\" + alpha + L".nsp", "waiting");
    write_file(root / L"images\\a.xci", "package " + utf8(unknown) + ".nsp\n");
    write_file(root / L"images\\b.xci", "package " + utf8(beta) + ".nsp\n");
    const run_result result = run_with({L"--jobs", L"4"});
    EXPECT_TRUE(
        in_blocks(result.output,
                  crlf(banner + renaming + renamed(alpha + L".nsp", L"Alpha (Rev 1) NX_Eur.nsp") +
                       converting),
                  {crlf(renaming + not_listed(unknown + L".nsp")),
                   crlf(renaming + renamed(beta + L".nsp", L"Beta (Rev 2) NX_Usa.nsp"))},
                  crlf(tally(2, {}, 2, {{1, "NOT LISTED"}}) + converted_and_organized(2, 3))));
    EXPECT_EQ(tree(root / L"tool"),
              (std::vector<std::wstring>{unknown + L".nsp", L"4nxci.exe", L"stand_in.log"}));
}

// With the record kept, what a run with jobs converted is passed over by the next one.
TEST_F(Jobs, ImagesConvertedBeforeAreSkipped) {
    write_file(root / L"images\\a.xci", "package " + utf8(alpha) + ".nsp\n");
    write_file(root / L"images\\b.xci", "package " + utf8(beta) + ".nsp\n");
    const run_result first = run_with({L"--jobs", L"2", L"--skip-converted"});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(tree(root / L"out"),
              (std::vector<std::wstring>{L"Alpha (Rev 1) NX_Eur.nsp", L"Beta (Rev 2) NX_Usa.nsp",
                                         L"quorvane-converted.txt"}));
    const run_result second = run_with({L"--skip-converted", L"--jobs", L"2"});
    EXPECT_TRUE(
        in_blocks(second.output, crlf(banner + converting),
                  {crlf(skipped(root / L"images\\a.xci")), crlf(skipped(root / L"images\\b.xci"))},
                  crlf(tally(0, {}, 0, {}, 2) + processed(0))));
    EXPECT_EQ(converter_log(root / L"tool").size(), 2u);
}

// A run killed while two converters run takes them along; the next run, one at a time, sets
// aside what they left, as their notes in the job folders say, and removes the job folders.
TEST_F(Jobs, AKilledRunsJobFoldersAreHonouredAndRemovedByTheNextRun) {
    write_file(root / L"images\\a.xci", "package " + utf8(alpha) + ".nsp\nwait 30000\n");
    write_file(root / L"images\\b.xci",
               "package " + utf8(beta) + ".nsp 100\nwait 1000\nkill-parent\nwait 30000\n");
    const run_result killed = run_with({L"--jobs", L"2"});
    EXPECT_EQ(killed.status, 9);
    EXPECT_EQ(killed.output, crlf(banner + converting));
    wait_until_no_process_runs(root / L"tool\\quorvane-jobs\\1\\4nxci.exe");
    wait_until_no_process_runs(root / L"tool\\quorvane-jobs\\2\\4nxci.exe");
    EXPECT_TRUE(exists(root / L"tool\\quorvane-jobs\\1\\quorvane-conversion.pending"));

    remove_tree(root / L"images\\a.xci");
    remove_tree(root / L"images\\b.xci");
    const run_result next = run_with({});
    EXPECT_TRUE(in_blocks(next.output, crlf(banner),
                          {crlf(set_aside(alpha + L".nsp.quorvane-failed")),
                           crlf(set_aside(beta + L".nsp.quorvane-failed"))},
                          crlf(no_images + tally(0, {}, 0, {{2, "SET ASIDE"}}) + processed(0))));
    EXPECT_EQ(next.status, 0);
    EXPECT_TRUE(tree(root / L"out").empty());
    EXPECT_EQ(tree(root / L"tool"), (std::vector<std::wstring>{alpha + L".nsp.quorvane-failed",
                                                               beta + L".nsp.quorvane-failed",
                                                               L"4nxci.exe", L"stand_in.log"}));
}

// A job folder that an earlier run could not remove, as what it holds has its place beside the
// converter taken, is left as it is: no converter runs there with its old copy, and no image's
// pass takes from it.
TEST_F(Jobs, AJobFolderThatCouldNotBeRemovedIsLeftAlone) {
    const std::wstring stale = root / L"tool\\quorvane-jobs\\1";
    write_file(stale + L"\\4nxci.exe", "an old converter");
    write_file(root / L"tool\\notes.txt", "the user's");
    write_file(stale + L"\\notes.txt", "a job's");
    write_file(root / L"images\\a.xci", "package " + utf8(alpha) + ".nsp\n");
    const run_result result = run_with({L"--jobs", L"2"});
    EXPECT_EQ(result.output, crlf(banner + converting + renaming +
                                  renamed(alpha + L".nsp", L"Alpha (Rev 1) NX_Eur.nsp") +
                                  tally(1, {}, 1) + converted(1)));
    const std::vector<converter_run> runs = converter_log(root / L"tool");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].working_directory, root / L"tool\\quorvane-jobs\\2");
    EXPECT_EQ(tree(stale), (std::vector<std::wstring>{L"4nxci.exe", L"notes.txt"}));
    EXPECT_EQ(read_file(stale + L"\\4nxci.exe"), "an old converter");
    EXPECT_EQ(read_file(root / L"tool\\notes.txt"), "the user's");
    EXPECT_FALSE(exists(root / L"tool\\quorvane-jobs\\2"));
}

// Something of the job folders' name that no run made, a file or a link to a folder elsewhere,
// stops a run with jobs before it changes anything, as the real run and the dry run say; a
// run one image at a time makes no job folder and goes on.
TEST_F(Jobs, SomethingInTheWayOfTheJobFoldersStopsTheRun) {
    write_file(root / L"images\\a.xci", "package " + utf8(alpha) + ".nsp\n");
    make_folders(root / L"elsewhere");
    const std::wstring jobs = root / L"tool\\quorvane-jobs";
    for (const bool is_link : {false, true}) {
        std::optional<link_guard> link;
        if (is_link) {
            link.emplace(root / L"tool", L"quorvane-jobs", L"..\\elsewhere", true);
            ASSERT_TRUE(link->made());
        } else {
            write_file(jobs, "the user's");
        }
        const std::vector<std::vector<std::wstring>> lines = {{L"--jobs=2"},
                                                              {L"--jobs=2", L"--dry-run"}};
        for (const std::vector<std::wstring>& options : lines) {
            const run_result result = run_with(options);
            EXPECT_EQ(result.output, crlf(banner + in_the_way(jobs) + pause)) << is_link;
            EXPECT_EQ(result.status, -4) << is_link;
        }
        EXPECT_TRUE(tree(root / L"out").empty());
        EXPECT_TRUE(tree(root / L"elsewhere").empty());
        EXPECT_TRUE(converter_log(root / L"tool").empty());
        if (!is_link) {
            const run_result alone = run_with({});
            EXPECT_EQ(alone.status, 0);
            EXPECT_EQ(read_file(jobs), "the user's");
            remove_tree(jobs);
            remove_tree(root / L"out");
            make_folders(root / L"out");
            remove_tree(converter_log_path(root / L"tool"));
        }
    }
}

// Ctrl+C: no further image starts, each running converter is stopped and its package set aside
// in its block, and the run stops at one of them.
TEST_F(Jobs, CtrlCStopsEveryRunningConverter) {
    write_file(root / L"images\\a.xci", "print a\npackage " + utf8(alpha) + ".nsp\nwait 30000\n");
    write_file(root / L"images\\b.xci", "print b\npackage " + utf8(beta) + ".nsp\nwait 30000\n");
    write_file(root / L"images\\c.xci", "package " + utf8(gamma) + ".nsp\n");
    console_options options;
    options.run.working_directory = root.path();
    options.run.environment = {{L"QUORVANE_STAND_IN_LOG_FOLDER", root / L"tool"}};
    options.interrupt_when = [&] {
        return exists(root / (L"tool\\quorvane-jobs\\1\\" + alpha + L".nsp")) &&
               exists(root / (L"tool\\quorvane-jobs\\2\\" + beta + L".nsp"));
    };
    const console_result result =
        run_quorvane_in_console({L"--jobs", L"2", L"images", L"out", converter}, options);
    EXPECT_TRUE(result.interrupted);
    const std::vector<std::string> blocks = {
        crlf("a\n" + set_aside(alpha + L".nsp.quorvane-failed")),
        crlf("b\n" + set_aside(beta + L".nsp.quorvane-failed"))};
    const std::string closing = tally(0, {}, 0, {{2, "SET ASIDE"}}) + processed(0);
    EXPECT_TRUE(in_blocks(result.output, crlf(banner + converting), blocks,
                          crlf(interrupted(L"a.xci") + closing)) ||
                in_blocks(result.output, crlf(banner + converting), blocks,
                          crlf(interrupted(L"b.xci") + closing)))
        << result.output;
    EXPECT_EQ(result.status, control_c_exit);
    EXPECT_EQ(converter_log(root / L"tool").size(), 2u);
    EXPECT_TRUE(tree(root / L"out").empty());
    EXPECT_EQ(tree(root / L"tool"), (std::vector<std::wstring>{alpha + L".nsp.quorvane-failed",
                                                               beta + L".nsp.quorvane-failed",
                                                               L"4nxci.exe", L"stand_in.log"}));
}

const std::string quest = "0100A5C000001000";
const std::string tale = "0100B00000002000";

// The faithful stand-in reads its keys and writes its work folder and packages in its current
// directory: each job folder has its keys, and what one writes on its standard error comes in
// its image's block.
TEST(JobsFaithful, EachConverterFindsItsKeysInItsJobFolder) {
    scratch_folder root;
    make_folders(root / L"images");
    make_folders(root / L"out");
    write_title_list(root / L"titles.dat", {{from_utf8(quest), L"Sample Quest", L"Rev 1", L"Eur"},
                                            {from_utf8(tale), L"Other Tale", L"v1", L"USA"}});
    const std::wstring converter = install_faithful_converter(root / L"tool", keyset::beside_it);
    write_file(root / L"images\\a.xci", "package " + quest + " 20000\n");
    write_file(root / L"images\\b.xci", "stop-after 100\npackage " + tale + " 20000\n");
    write_file(root / L"images\\c.xci", "package " + tale + " 30000\n");
    const run_result result =
        run_quorvane({L"--jobs", L"3", L"images", L"out", converter},
                     {root.path(), "", {{L"QUORVANE_STAND_IN_LOG_FOLDER", root / L"tool"}}});
    const std::wstring tale_name = L"Other Tale (v1) NX_USA.nsp";
    EXPECT_TRUE(in_blocks(
        result.output, crlf(banner + converting),
        {crlf(renaming + renamed(from_utf8(quest) + L".nsp", L"Sample Quest (Rev 1) NX_Eur.nsp")),
         crlf("Failed to write " + tale + ".nsp\n" + conversion_failed(L"b.xci", "EXIT STATUS 1") +
              set_aside(from_utf8(tale) + L".nsp.quorvane-failed") + resuming),
         crlf(renaming + renamed(from_utf8(tale) + L".nsp", tale_name))},
        crlf(tally(2, {L"b.xci"}, 2, {{1, "SET ASIDE"}}) + converted(2))));
    EXPECT_EQ(read_file(root / (L"out\\" + tale_name)),
              converted_package_bytes({tale, 30000, no_failed_run}));
    EXPECT_EQ(tree(root / L"tool"),
              (std::vector<std::wstring>{from_utf8(tale) + L".nsp.quorvane-failed", L"4nxci.exe",
                                         L"keys.dat", L"stand_in.log"}));
}

} // namespace
