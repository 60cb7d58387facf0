// Whole runs of the conversion pass, with the stand-in converter steered by each image's content.
#include "expected_messages.hpp"
#include "files.hpp"
#include "runner.hpp"
#include "stand_in.hpp"
#include "text.hpp"
#include "title_list.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace e2e;
using namespace support;

namespace {

const std::wstring alpha = L"0100000000001000";
const std::wstring beta = L"0100000000002000";

std::vector<std::wstring> sorted(std::vector<std::wstring> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
}

// A library: the stand-in converter in its folder, an image folder, a destination and a title
// list with two titles, in the folder the runs start in.
class Conversion : public ::testing::Test {
  protected:
    void SetUp() override {
        make_folders(root / L"images");
        make_folders(root / L"out");
        write_title_list(root / L"titles.dat",
                         {{alpha, L"Alpha", L"Rev 1", L"Eur"}, {beta, L"Beta", L"Rev 2", L"Usa"}});
    }

    run_result run_with(const std::wstring& source, const std::wstring& converter_path) {
        return run_quorvane({source, L"out", converter_path}, {root.path(), "", {}});
    }
    run_result run_in_root(const std::wstring& source = L"images") {
        return run_with(source, converter);
    }
    std::vector<converter_run> runs() const {
        return converter_log(root / L"tool");
    }
    // Images as the lines name them: their paths below the image folder.
    std::vector<std::wstring> names_below_images(const std::vector<std::wstring>& images) const {
        std::vector<std::wstring> names;
        names.reserve(images.size());
        for (const std::wstring& image : images) {
            names.push_back(image.substr((root / L"images").size() + 1));
        }
        return names;
    }
    std::vector<std::wstring> arguments_of_runs() const {
        std::vector<std::wstring> arguments;
        for (const converter_run& run : runs()) {
            EXPECT_EQ(run.arguments.size(), 1u);
            arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
        }
        return arguments;
    }

    scratch_folder root;
    const std::wstring converter = install_stand_in(root / L"tool");
    const std::wstring work = root / L"tool\\4nxci_extracted_xci";
};

TEST_F(Conversion, AFailedImageIsReportedAndTheOthersAreConvertedAndOrganized) {
    write_file(root / L"images\\a.xci", "print converting a\npackage " + utf8(alpha) + ".nsp\n");
    // The failed run leaves a package: it is set aside, and no later pass files it.
    write_file(root / L"images\\b.xci",
               "print converting b\npackage " + utf8(beta) + ".nsp\nexit 1\n");
    write_file(root / L"images\\c.xci", "print converting c\n");

    run_result result = run_in_root();
    EXPECT_EQ(result.output,
              crlf(banner + converting + "converting a\n" + renaming +
                   renamed(alpha + L".nsp", L"Alpha (Rev 1) NX_Eur.nsp") + "converting b\n" +
                   conversion_failed(L"b.xci", "EXIT STATUS 1") +
                   set_aside(beta + L".nsp.quorvane-failed") + resuming + "converting c\n" +
                   tally({2, {L"c.xci"}}, {L"b.xci"}, 1, {{1, "SET ASIDE"}}) + converted(2)));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(tree(root / L"out"), (std::vector<std::wstring>{L"Alpha (Rev 1) NX_Eur.nsp"}));
    EXPECT_EQ(arguments_of_runs(), (std::vector<std::wstring>{
                                       root / L"images\\a.xci",
                                       root / L"images\\b.xci",
                                       root / L"images\\c.xci",
                                   }));
}

// Each failed image is named as it fails, with how the converter ended, and again in the tally
// before the summary, which counts what was filed and what stays beside the converter, and why.
TEST_F(Conversion, EachFailureIsNamedAndTheTallyCountsWhatBecameOfEveryImageAndPackage) {
    write_file(root / L"out\\Beta (Rev 2) NX_Usa.nsp", "filed by an earlier run");
    const std::wstring crashed = L"0100000000003000.nsp";
    const std::wstring unlisted = L"0100000000009999.nsp";
    write_file(root / L"images\\a.xci", "package " + utf8(alpha) + ".nsp\n");
    write_file(root / L"images\\b.xci", "exit 3\n");
    write_file(root / L"images\\c.xci", "package " + utf8(beta) + ".nsp\n");
    // A crash, as Windows ends a program that it stops: 0xC0000005.
    write_file(root / L"images\\d.xci", "package " + utf8(crashed) + "\nexit -1073741819\n");
    write_file(root / L"images\\e.xci", "package " + utf8(unlisted) + "\n");
    write_file(root / L"images\\sub\\f.xci", "exit 1\n");

    run_result result = run_in_root();
    EXPECT_EQ(result.output, crlf(banner + converting + renaming +
                                  renamed(alpha + L".nsp", L"Alpha (Rev 1) NX_Eur.nsp") +
                                  conversion_failed(L"b.xci", "EXIT STATUS 3") + resuming +
                                  renaming + not_moved(beta + L".nsp", "NAME TAKEN") +
                                  conversion_failed(L"d.xci", "EXIT STATUS 0xC0000005") +
                                  set_aside(crashed + L".quorvane-failed") + resuming + renaming +
                                  not_listed(unlisted) +
                                  conversion_failed(L"sub\\f.xci", "EXIT STATUS 1") + resuming +
                                  tally(3, {L"b.xci", L"d.xci", L"sub\\f.xci"}, 1,
                                        {{1, "NOT LISTED"}, {1, "NAME TAKEN"}, {1, "SET ASIDE"}}) +
                                  converted(3)));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(tree(root / L"out"),
              (std::vector<std::wstring>{L"Alpha (Rev 1) NX_Eur.nsp", L"Beta (Rev 2) NX_Usa.nsp"}));
    EXPECT_EQ(read_file(root / L"out\\Beta (Rev 2) NX_Usa.nsp"), "filed by an earlier run");
}

// A converter that says it succeeded and made no package counts as converting its image, and the
// tally names it, so that the summary's count does not stand for packages that never came. A
// package that was there before and stays (one that no pass takes, by its name) is none of that
// image's; one below a folder is.
TEST_F(Conversion, AnImageConvertedWithoutAPackageIsNamedInTheTally) {
    write_file(root / L"tool\\notes.nsp", "there before, and no title's");
    write_file(root / L"images\\a.xci", "package " + utf8(alpha) + ".nsp\n");
    write_file(root / L"images\\b.xci", "print converting b\n");
    write_file(root / L"images\\c.xci", "package sub/" + utf8(beta) + ".nsp\n");

    const run_result result = run_in_root();
    EXPECT_EQ(result.output,
              crlf(banner + renaming + converting + renaming +
                   renamed(alpha + L".nsp", L"Alpha (Rev 1) NX_Eur.nsp") + "converting b\n" +
                   renaming + renaming + renamed(beta + L".nsp", L"Beta (Rev 2) NX_Usa.nsp") +
                   tally({3, {L"b.xci"}}, {}, 2) + converted(3)));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(tree(root / L"out"),
              (std::vector<std::wstring>{L"Alpha (Rev 1) NX_Eur.nsp", L"Beta (Rev 2) NX_Usa.nsp"}));
}

TEST_F(Conversion, WithoutImagesNoConverterRunsAndTheWorkFolderIsStillCleaned) {
    const std::vector<std::vector<std::wstring>> libraries = {
        {},
        {L"GAME.XCI", L"other.Xci", L"game.xci.part", L"xci", L"folder.xci\\notes.txt"},
    };
    for (const auto& library : libraries) {
        scratch_folder images(root.path());
        for (const std::wstring& file : library) {
            write_file(images / file, "exit 0\n");
        }
        write_file(work + L"\\old.nca", "");
        run_result result = run_in_root(images.path());
        EXPECT_EQ(result.output, crlf(banner + no_images + processed(0)));
        EXPECT_EQ(result.status, 0);
        EXPECT_FALSE(exists(work + L"\\old.nca"));
    }
    EXPECT_TRUE(runs().empty());
}

TEST_F(Conversion, ImagesInNestedFoldersAreAllConverted) {
    const std::vector<std::wstring> images = {root / L"images\\top.xci",
                                              root / L"images\\a\\mid.xci",
                                              root / L"images\\a\\b\\c\\deep.xci"};
    for (const std::wstring& image : images) {
        write_file(image, "exit 0\n");
    }
    write_file(root / L"images\\a\\b\\c\\notes.txt", "exit 0\n");
    run_result result = run_in_root();
    // None made a package: the tally names each, in the order they were converted.
    EXPECT_EQ(result.output,
              crlf(banner + converting +
                   tally({3, names_below_images(arguments_of_runs())}, {}, 0) + converted(3)));
    EXPECT_EQ(sorted(arguments_of_runs()), sorted(images));
}

TEST_F(Conversion, EveryImageReachesTheConverterUnchangedAsItsOneArgument) {
    // The converter's own path holds blanks and an ampersand too.
    const std::wstring tool = root / L"my tools & more";
    const std::wstring blank_converter = install_stand_in(tool);
    std::vector<std::wstring> images;
    for (const wchar_t* name :
         {L"with blanks.xci", L"a%PATH%b.xci", L"100% & more^!.xci", L"semi;colon,comma=equal.xci",
          L"sub folder\\(x) [y].xci", L"\u00e9\u00df\u00c6\u20ac.xci", L"%CMDCMDLINE%.xci"}) {
        images.push_back(root / L"images" + L"\\" + name);
        write_file(images.back(), "exit 0\n");
    }

    run_result result = run_with(L"images", blank_converter);
    const std::vector<converter_run> logged = converter_log(tool);
    std::vector<std::wstring> arguments;
    for (const converter_run& run : logged) {
        ASSERT_EQ(run.arguments.size(), 1u);
        arguments.push_back(run.arguments[0]);
        // The converter works in its own folder, whatever the run's current directory.
        EXPECT_EQ(run.working_directory, tool);
    }
    EXPECT_EQ(sorted(arguments), sorted(images));
    EXPECT_EQ(result.output, crlf(banner + converting +
                                  tally({7, names_below_images(arguments)}, {}, 0) + converted(7)));
}

TEST_F(Conversion, TheConverterFindsItsWorkFolderCleanAtEveryStart) {
    write_file(work + L"\\before.nca", "");
    write_file(work + L"\\keep.txt", "");
    const std::string leftovers = "leftover a.nca\nleftover b.xml\nleftover sub\\c.tik\n"
                                  "leftover sub\\d.cert\nleftover e.NCA\n";
    write_file(root / L"images\\1.xci", leftovers);
    write_file(root / L"images\\2.xci", leftovers + "exit 4\n");
    write_file(root / L"images\\3.xci", leftovers);

    run_result result = run_in_root();
    EXPECT_EQ(result.output,
              crlf(banner + converting + conversion_failed(L"2.xci", "EXIT STATUS 4") + resuming +
                   tally({2, {L"1.xci", L"3.xci"}}, {L"2.xci"}, 0) + converted(2)));
    const std::vector<converter_run> logged = runs();
    ASSERT_EQ(logged.size(), 3u);
    for (const converter_run& run : logged) {
        EXPECT_FALSE(run.work_folder_had_leftovers) << utf8(run.arguments.at(0));
    }
    // After the last run too; what is not a leftover stays.
    EXPECT_EQ(tree(work), (std::vector<std::wstring>{L"e.NCA", L"keep.txt", L"sub\\"}));
}

TEST_F(Conversion, ASingleImageIsConvertedAsAOneImageList) {
    write_file(root / L"images\\sub\\one.xci", "package " + utf8(alpha) + ".nsp\n");
    write_file(root / L"images\\sub\\other.xci", "exit 0\n");
    write_file(work + L"\\before.tik", "");

    run_result result = run_in_root(L"images\\sub\\one.xci");
    EXPECT_EQ(result.output, crlf(banner + converting + renaming +
                                  renamed(alpha + L".nsp", L"Alpha (Rev 1) NX_Eur.nsp") +
                                  tally(1, {}, 1) + converted(1)));
    const std::vector<converter_run> logged = runs();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].arguments, (std::vector<std::wstring>{root / L"images\\sub\\one.xci"}));
    EXPECT_FALSE(logged[0].work_folder_had_leftovers);
    EXPECT_EQ(tree(root / L"out"), (std::vector<std::wstring>{L"Alpha (Rev 1) NX_Eur.nsp"}));
}

TEST_F(Conversion, ASingleFileThatIsNoImageConvertsNothing) {
    for (const wchar_t* name : {L"notes.txt", L"GAME.XCI", L"game.xci.part"}) {
        write_file(root / L"images" + L"\\" + name, "exit 0\n");
        run_result result = run_in_root(root / L"images" + L"\\" + name);
        EXPECT_EQ(result.output, crlf(banner + no_images + processed(0))) << utf8(name);
        EXPECT_EQ(result.status, 0);
    }
    EXPECT_TRUE(runs().empty());
}

TEST_F(Conversion, TheExitStatusAloneDecidesWhetherAnImageCounts) {
    // A success without a package, and one whose package has no title, both count; the tally
    // names the one without a package.
    write_file(root / L"images\\a.xci", "exit 0\n");
    write_file(root / L"images\\b.xci", "package 0100000000009999.nsp\n");
    write_file(root / L"images\\c.xci", "exit 3\n");
    write_file(root / L"images\\d.xci", "exit -1\n");
    run_result result = run_in_root();
    EXPECT_EQ(result.output,
              crlf(banner + converting + renaming + not_listed(L"0100000000009999.nsp") +
                   conversion_failed(L"c.xci", "EXIT STATUS 3") + resuming +
                   conversion_failed(L"d.xci", "EXIT STATUS -1") + resuming +
                   tally({2, {L"a.xci"}}, {L"c.xci", L"d.xci"}, 0, {{1, "NOT LISTED"}}) +
                   converted(2)));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(runs().size(), 4u);
}

TEST_F(Conversion, AConverterThatCannotBeStartedFailsEveryImage) {
    write_file(root / L"broken\\4nxci.exe", "not a program");
    write_file(root / L"images\\a.xci", "exit 0\n");
    write_file(root / L"images\\b.xci", "exit 0\n");
    run_result result = run_with(L"images", root / L"broken\\4nxci.exe");
    // Said once, with the reason: every later image fails the same way.
    EXPECT_EQ(result.output, crlf(banner + converting +
                                  cannot_start(root / L"broken\\4nxci.exe", "NOT A PROGRAM") +
                                  conversion_failed(L"a.xci", "4nxci NOT STARTED") + resuming +
                                  conversion_failed(L"b.xci", "4nxci NOT STARTED") + resuming +
                                  tally(0, {L"a.xci", L"b.xci"}, 0) + processed(0)));
    EXPECT_EQ(result.status, 0);
}

// The converter's main is narrow, and gets the image's path through the ANSI code page: a name
// that the code page (here 1252) lacks reaches it as the path's short form, which names the same
// image in characters the code page holds.
TEST_F(Conversion, AnImageNameTheCodePageLacksReachesTheConverterInItsShortForm) {
    const std::wstring image = root / L"images\\\u30bc\u30eb\u30c0\u306e\u4f1d\u8aac.xci";
    write_file(image, "package " + utf8(alpha) + ".nsp\n");

    run_result result = run_in_root();
    EXPECT_EQ(result.output, crlf(banner + converting + renaming +
                                  renamed(alpha + L".nsp", L"Alpha (Rev 1) NX_Eur.nsp") +
                                  tally(1, {}, 1) + converted(1)));
    const std::vector<std::wstring> handed = arguments_of_runs();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_NE(handed[0], image);
    EXPECT_TRUE(ansi_holds(handed[0])) << utf8(handed[0]);
    EXPECT_EQ(read_file(handed[0]), read_file(image));
}

// A failed run's package is set aside in place: neither moved nor deleted, and under a name that
// no later pass, in this run or the next, takes for a package.
TEST_F(Conversion, APackageOfAFailedConversionIsSetAsideAndNeverFiled) {
    const std::wstring tool = root / L"tool";
    // Waiting before the run; its title is not listed, so every pass leaves it where it is.
    const std::wstring waiting = L"0100000000009999.nsp";
    write_file(tool + L"\\" + waiting, "waiting package");
    write_file(root / L"images\\a.xci", "package " + utf8(alpha) + ".nsp 100\nexit 3\n");
    write_file(root / L"images\\b.xci", "package " + utf8(beta) + ".nsp\n");
    // A failed run that rewrites the waiting package.
    write_file(root / L"images\\c.xci", "package " + utf8(waiting) + " 50\nexit 1\n");

    run_result result = run_in_root();
    EXPECT_EQ(result.output,
              crlf(banner + renaming + not_listed(waiting) + converting +
                   conversion_failed(L"a.xci", "EXIT STATUS 3") +
                   set_aside(alpha + L".nsp.quorvane-failed") + resuming + renaming +
                   renamed(beta + L".nsp", L"Beta (Rev 2) NX_Usa.nsp") + not_listed(waiting) +
                   conversion_failed(L"c.xci", "EXIT STATUS 1") +
                   set_aside(waiting + L".quorvane-failed") + resuming +
                   tally(1, {L"a.xci", L"c.xci"}, 1, {{2, "SET ASIDE"}}) + converted(1)));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(tree(root / L"out"), std::vector<std::wstring>{L"Beta (Rev 2) NX_Usa.nsp"});
    EXPECT_EQ(read_file(tool + L"\\" + alpha + L".nsp.quorvane-failed").size(), 100u);
    EXPECT_EQ(read_file(tool + L"\\" + waiting + L".quorvane-failed").size(), 50u);

    // The next run offers neither; the same title failing again takes the next free name.
    remove_tree(root / L"images");
    write_file(root / L"images\\d.xci", "package " + utf8(alpha) + ".nsp 70\nexit 2\n");
    result = run_in_root();
    EXPECT_EQ(result.output,
              crlf(banner + converting + conversion_failed(L"d.xci", "EXIT STATUS 2") +
                   set_aside(alpha + L".nsp.quorvane-failed-2") + resuming +
                   tally(0, {L"d.xci"}, 0, {{1, "SET ASIDE"}}) + processed(0)));
    EXPECT_EQ(tree(root / L"out"), std::vector<std::wstring>{L"Beta (Rev 2) NX_Usa.nsp"});
    EXPECT_EQ(read_file(tool + L"\\" + alpha + L".nsp.quorvane-failed").size(), 100u);
    EXPECT_EQ(read_file(tool + L"\\" + alpha + L".nsp.quorvane-failed-2").size(), 70u);
}

// A run killed outright while the converter works takes the converter along, and the next run
// sets aside what that conversion left, as nobody saw it succeed.
TEST_F(Conversion, WhatAKilledRunsConversionLeftIsSetAsideByTheNextRun) {
    const std::wstring tool = root / L"tool";
    const std::wstring waiting = L"0100000000009999.nsp";
    write_file(tool + L"\\" + waiting, "waiting package");
    write_file(root / L"images\\a.xci", "package " + utf8(alpha) +
                                            ".nsp 1000\nkill-parent\npackage " + utf8(beta) +
                                            ".nsp\n");

    run_result killed = run_in_root();
    EXPECT_EQ(killed.status, 9);
    EXPECT_EQ(killed.output, crlf(banner + renaming + not_listed(waiting) + converting));
    // Left running, the converter makes its second package before it ends.
    wait_until_no_process_runs(tool + L"\\4nxci.exe");
    EXPECT_FALSE(exists(tool + L"\\" + beta + L".nsp"));

    remove_tree(root / L"images\\a.xci");
    run_result next = run_in_root();
    EXPECT_EQ(next.output,
              crlf(banner + set_aside(alpha + L".nsp.quorvane-failed") + renaming +
                   not_listed(waiting) + no_images +
                   tally(0, {}, 0, {{1, "NOT LISTED"}, {1, "SET ASIDE"}}) + processed(0)));
    EXPECT_EQ(next.status, 0);
    EXPECT_TRUE(tree(root / L"out").empty());
    EXPECT_EQ(read_file(tool + L"\\" + waiting), "waiting package");
    // Nothing of the program's own is left beside the converter.
    EXPECT_EQ(tree(tool), (std::vector<std::wstring>{alpha + L".nsp.quorvane-failed", waiting,
                                                     L"4nxci.exe", L"stand_in.log"}));
}

// Without its note a conversion that a kill cut short could not be told from a whole one, so no
// converter starts; the thing of the note's name is not the program's, and is left alone: the run
// names it and stops before it changes anything.
TEST_F(Conversion, ANoteThatCannotBeWrittenEndsTheRunBeforeTheConverterStarts) {
    const std::wstring note = root / L"tool\\quorvane-conversion.pending";
    make_folders(note);
    write_file(root / L"images\\a.xci", "package " + utf8(alpha) + ".nsp\n");

    for (int run = 0; run < 2; ++run) {
        const run_result result = run_in_root();
        EXPECT_EQ(result.output, crlf(banner + in_the_way(note) + pause)) << "run " << run;
        EXPECT_EQ(result.status, -4) << "run " << run;
    }
    EXPECT_TRUE(runs().empty());
    EXPECT_FALSE(exists(root / L"tool\\" + alpha + L".nsp"));
    EXPECT_TRUE(tree(root / L"out").empty());
    EXPECT_TRUE(tree(note).empty());
}

// The note of a conversion that a killed run left, and that cannot be removed: what it tells is
// set aside once, and the run stops. Were it to go on, every later run would find the note
// again and set aside, as a failed conversion's, every package that appeared since.
TEST_F(Conversion, AStaleNoteThatCannotBeRemovedStopsEveryRunUntilItCan) {
    const std::wstring tool = root / L"tool";
    const std::wstring note = tool + L"\\quorvane-conversion.pending";
    const std::wstring unlisted = L"0100000000009999.nsp";
    // Whole, and of a folder that held no package when that conversion started.
    write_file(note, std::string("e\0n\0d\0\n\0", 8));
    set_read_only(note, true);
    write_file(tool + L"\\" + alpha + L".nsp", "cut short by the kill");
    write_file(root / L"images\\a.xci", "package " + utf8(unlisted) + "\n");

    const std::string stopped = note_not_deleted(note, "ACCESS DENIED") + pause;
    const run_result first = run_in_root();
    EXPECT_EQ(first.output, crlf(banner + set_aside(alpha + L".nsp.quorvane-failed") + stopped));
    EXPECT_EQ(first.status, -5);
    const run_result second = run_in_root();
    EXPECT_EQ(second.output, crlf(banner + stopped));
    EXPECT_EQ(second.status, -5);
    EXPECT_TRUE(runs().empty());
    EXPECT_TRUE(tree(root / L"out").empty());

    set_read_only(note, false);
    for (int run = 0; run < 2; ++run) {
        const run_result result = run_in_root();
        EXPECT_EQ(result.output, crlf(banner + (run == 0 ? "" : renaming + not_listed(unlisted)) +
                                      converting + renaming + not_listed(unlisted) +
                                      tally(1, {}, 0, {{1, "NOT LISTED"}}) + converted(1)))
            << "run " << run;
        EXPECT_EQ(result.status, 0) << "run " << run;
    }
    EXPECT_FALSE(exists(note));
    EXPECT_EQ(read_file(tool + L"\\" + alpha + L".nsp.quorvane-failed"), "cut short by the kill");
}

// A converter may end with the status of Ctrl+C although nobody pressed it: that is a failed
// conversion like any other, and the run goes on with the next image.
TEST_F(Conversion, AConverterThatEndsWithCtrlCsStatusOnItsOwnHasFailed) {
    write_file(root / L"images\\a.xci", "package " + utf8(alpha) + ".nsp\nexit -1073741510\n");
    write_file(root / L"images\\b.xci", "package " + utf8(beta) + ".nsp\n");
    const run_result result = run_in_root();
    EXPECT_EQ(result.output,
              crlf(banner + converting + conversion_failed(L"a.xci", "EXIT STATUS 0xC000013A") +
                   set_aside(alpha + L".nsp.quorvane-failed") + resuming + renaming +
                   renamed(beta + L".nsp", L"Beta (Rev 2) NX_Usa.nsp") +
                   tally(1, {L"a.xci"}, 1, {{1, "SET ASIDE"}}) + converted(1)));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(runs().size(), 2u);
}

// Users move the work folder to a bigger drive through a link: it is cleaned all the same. A
// link inside it is passed over, as deleting it could delete what it leads to.
TEST_F(Conversion, TheCleanupPassesOverLinksAndCleansAWorkFolderThatIsOne) {
    const std::wstring moved = root / L"bigger drive\\work";
    write_file(moved + L"\\real.nca", "");
    write_file(moved + L"\\keep.txt", "");
    write_file(root / L"precious.nca", "the user's own file");
    link_guard work_link(root / L"tool", L"4nxci_extracted_xci", L"..\\bigger drive\\work", true);
    link_guard file_link(moved, L"linked.nca", L"..\\..\\precious.nca", false);
    if (!work_link.made() || !file_link.made()) {
        GTEST_SKIP() << "links cannot be made here";
    }
    write_file(root / L"images\\a.xci", "exit 0\n");

    run_result result = run_in_root();
    EXPECT_EQ(result.output,
              crlf(banner + converting + tally({1, {L"a.xci"}}, {}, 0) + converted(1)));
    EXPECT_EQ(read_file(root / L"precious.nca"), "the user's own file");
    EXPECT_FALSE(exists(moved + L"\\real.nca"));
    EXPECT_TRUE(exists(moved + L"\\keep.txt"));
}

// The tally of a run that converted ends with how long the run took; the comparisons of whole
// outputs leave that line out (support::without_run_time), so here the output is read as the
// program wrote it.
TEST_F(Conversion, TheTallyOfARunThatConvertedEndsWithItsTime) {
    write_file(root / L"images\\a.xci", "package " + utf8(alpha) + ".nsp\nwait 300\n");
    write_file(root / L"images\\b.xci", "exit 1\n");

    const run_result result = run_in_root();
    const std::string before = crlf(
        banner + converting + renaming + renamed(alpha + L".nsp", L"Alpha (Rev 1) NX_Eur.nsp") +
        conversion_failed(L"b.xci", "EXIT STATUS 1") + resuming + tally(1, {L"b.xci"}, 1));
    const std::string after = crlf(converted(1));
    const std::string& written = result.as_written;
    ASSERT_GT(written.size(), before.size() + after.size()) << written;
    EXPECT_EQ(written.substr(0, before.size()), before);
    EXPECT_EQ(written.substr(written.size() - after.size()), after);
    const std::string line =
        written.substr(before.size(), written.size() - before.size() - after.size());
    ASSERT_GE(line.size(), 2u) << line;
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    EXPECT_TRUE(is_run_time_line(line.substr(0, line.size() - 2))) << line;
    EXPECT_EQ(result.status, 0);
}

struct timeless_case {
    const char* name;
    std::vector<std::pair<std::wstring, std::string>> images;
    bool package_waiting;
    std::vector<std::wstring> options;
};

// Only a run that converted something has a time to tell.
TEST_F(Conversion, ARunThatConvertedNothingSaysNoTime) {
    const timeless_case cases[] = {
        {"no image", {}, false, {}},
        {"every image failed", {{L"a.xci", "exit 1\n"}, {L"b.xci", "exit 2\n"}}, false, {}},
        {"a package filed, no image", {}, true, {}},
        {"a dry run", {{L"a.xci", "package " + utf8(alpha) + ".nsp\n"}}, true, {L"--dry-run"}},
    };
    for (const timeless_case& c : cases) {
        remove_tree(root / L"images");
        make_folders(root / L"images");
        for (const auto& [name, script] : c.images) {
            write_file(root / L"images\\" + name, script);
        }
        if (c.package_waiting) {
            write_file(root / (L"tool\\" + beta + L".nsp"), "waiting");
        }
        std::vector<std::wstring> arguments = {L"images", L"out", converter};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const run_result result = run_quorvane(arguments, {root.path(), "", {}});
        EXPECT_EQ(result.as_written, result.output) << c.name;
        EXPECT_EQ(result.as_written.find("TIME: "), std::string::npos) << c.name;
        EXPECT_EQ(result.status, 0) << c.name;
    }
}

} // namespace
