// Whole runs with the faithful stand-in, which behaves as the real converter does: it finds its
// keys and writes its work folder and packages relative to its current directory, reads the
// image's path through a narrow main, writes PFS0 packages tables first, and may lose writes,
// stop half-way or leave a process writing on. The library is laid out as the README says: the
// title list in the folder the run starts in, the converter and its keys.dat in a folder below.
#include "converted.hpp"
#include "expected_messages.hpp"
#include "files.hpp"
#include "pfs0.hpp"
#include "runner.hpp"
#include "stand_in.hpp"
#include "text.hpp"
#include "title_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>

using namespace e2e;
using namespace support;

namespace {

const std::string game = "0100A5C000001000";
const std::string update = "0100A5C000001800";
const std::string extra = "0100A5C000002001";
const std::string other = "0100B00000002000";

const std::wstring game_name = L"Sample Quest (Rev 1) NX_Eur.nsp";
const std::wstring update_name = L"Sample Quest Update (v2) NX_Eur.nsp";
const std::wstring extra_name = L"Sample Quest Costumes (DLC 1) NX_Eur.nsp";
const std::wstring other_name = L"Other Tale (v1) NX_USA.nsp";

constexpr std::int32_t control_c_exit = static_cast<std::int32_t>(0xC000013Au);

std::wstring nsp(const std::string& title_id) {
    return from_utf8(title_id) + L".nsp";
}

std::string whole_package(const std::string& title_id, std::uint64_t size) {
    return converted_package_bytes({title_id, size, no_failed_run});
}

// Whether `output` is `head`, then each of `blocks` once in any order, then `tail`: the packages of
// one pass are filed in the order in which the system lists them.
bool in_any_order(const std::string& output, const std::string& head,
                  std::vector<std::string> blocks, const std::string& tail) {
    std::sort(blocks.begin(), blocks.end());
    do {
        std::string expected = head;
        for (const std::string& block : blocks) {
            expected += block;
        }
        if (output == crlf(expected + tail)) {
            return true;
        }
    } while (std::next_permutation(blocks.begin(), blocks.end()));
    return false;
}

class RealConverter : public ::testing::Test {
  protected:
    void SetUp() override {
        make_folders(root / L"Images");
        write_title_list(root / L"titles.dat",
                         {{from_utf8(game), L"Sample Quest", L"Rev. 1", L"Eur"},
                          {from_utf8(update), L"Sample Quest Update", L"v2", L"Eur"},
                          {from_utf8(extra), L"Sample Quest: Costumes", L"DLC 1", L"Eur"},
                          {from_utf8(other), L"Other Tale", L"v1", L"USA"}});
    }

    // The README's command, started from the library's folder.
    run_result run_in_library() {
        return run_quorvane({L"Images", L"Packages", L"4nxci\\4nxci.exe"}, {root.path(), "", {}});
    }
    run_result run_with_destination() {
        make_folders(packages);
        return run_in_library();
    }
    // Each image of its own name: under Wine a converter that has ended may hold its image for a
    // moment after its end is reported.
    std::wstring write_image(const std::string& script) {
        std::wstring image = root / (L"Images\\image " + std::to_wstring(++images) + L".xci");
        write_file(image, script);
        return image;
    }

    scratch_folder root;
    const std::wstring tool = root / L"4nxci";
    const std::wstring converter = install_faithful_converter(tool, keyset::beside_it);
    const std::wstring work = tool + L"\\4nxci_extracted_xci";
    const std::wstring packages = root / L"Packages";
    int images = 0;
};

// The layout that failed every image (the converter looked for its keys in the folder the run
// started in) or, with a second keys.dat there, scattered packages and leftovers there.
TEST_F(RealConverter, TheReadmesLayoutFilesEveryPackageAndLeavesNothingBehind) {
    write_image("print [4nxci] one\npackage " + game + " 20000\n");
    write_image("print [4nxci] two\npackage " + other + " 30000\n");

    const run_result result = run_in_library();
    const std::string made = invalid_destination + ansi(packages) + attempting_to_create +
                             destination_made(packages) + converting;
    EXPECT_TRUE(in_any_order(result.output, banner + made,
                             {"[4nxci] one\n" + renaming + renamed(nsp(game), game_name),
                              "[4nxci] two\n" + renaming + renamed(nsp(other), other_name)},
                             tally(2, {}, 2) + converted(2)))
        << result.output;
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_TRUE(read_file(packages + L"\\" + game_name) == whole_package(game, 20000));
    EXPECT_TRUE(read_file(packages + L"\\" + other_name) == whole_package(other, 30000));
    // Nothing made in the folder the run started in, nothing left beside the converter but its
    // own files and the emptied work folder.
    EXPECT_EQ(
        tree(root.path()),
        (std::vector<std::wstring>{
            L"4nxci\\", L"4nxci\\4nxci.exe", L"4nxci\\4nxci_extracted_xci\\", L"4nxci\\keys.dat",
            L"4nxci\\stand_in.log", L"Images\\", L"Images\\image 1.xci", L"Images\\image 2.xci",
            L"Packages\\", L"Packages\\" + other_name, L"Packages\\" + game_name, L"titles.dat"}));
    for (const converter_run& run : converter_log(tool)) {
        EXPECT_EQ(run.working_directory, tool);
        EXPECT_FALSE(run.work_folder_had_leftovers);
    }
}

TEST_F(RealConverter, AGameItsUpdateAndItsExtraContentFromOneImageAreEachFiled) {
    write_image("package " + game + " 40000\npackage " + update + " 30000\npackage " + extra +
                " 20000\n");
    const run_result result = run_with_destination();
    EXPECT_TRUE(in_any_order(result.output, banner + converting + renaming,
                             {renamed(nsp(game), game_name), renamed(nsp(update), update_name),
                              renamed(nsp(extra), extra_name)},
                             tally(1, {}, 3) + converted(1)))
        << result.output;
    EXPECT_TRUE(read_file(packages + L"\\" + game_name) == whole_package(game, 40000));
    EXPECT_TRUE(read_file(packages + L"\\" + update_name) == whole_package(update, 30000));
    EXPECT_TRUE(read_file(packages + L"\\" + extra_name) == whole_package(extra, 20000));
    // The update left a ticket and a certificate among its files; all of them are gone.
    EXPECT_TRUE(tree(work).empty());
}

// The converter does not check its writes: on a full volume it goes on and succeeds, and its
// package is shorter than its header says. That package is never filed; once there is room, the
// image converted again gives the whole one.
TEST_F(RealConverter, APackageCutShortByAFullVolumeIsSetAsideAndTheNextRunFilesItWhole) {
    const std::wstring full = write_image("volume-full-after 12000\npackage " + game + " 40000\n");
    run_result result = run_with_destination();
    EXPECT_EQ(result.output,
              crlf(banner + converting + renaming + cut_short(nsp(game) + L".quorvane-failed") +
                   tally(1, {}, 0, {{1, "CUT SHORT"}}) + converted(1)));
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(tree(packages).empty());
    EXPECT_TRUE(read_file(tool + L"\\" + nsp(game) + L".quorvane-failed") ==
                whole_package(game, 40000).substr(0, 12000));

    remove_tree(full);
    write_image("package " + game + " 40000\n");
    result = run_in_library();
    EXPECT_EQ(result.output, crlf(banner + converting + renaming + renamed(nsp(game), game_name) +
                                  tally(1, {}, 1) + converted(1)));
    EXPECT_EQ(tree(packages), std::vector<std::wstring>{game_name});
    EXPECT_TRUE(read_file(packages + L"\\" + game_name) == whole_package(game, 40000));
    EXPECT_TRUE(exists(tool + L"\\" + nsp(game) + L".quorvane-failed"));
}

struct waiting_case {
    std::string name;
    std::string bytes;
    bool filed;
};

// A package found waiting is judged by its own header too: a PFS0 package that its tables show cut
// short or broken is set aside, anything else is filed as it is.
TEST_F(RealConverter, AWaitingPackageIsFiledOnlyWhenItsHeaderDoesNotShowItCutShort) {
    const std::vector<pfs0_entry> files = {
        {"a.nca", 30000}, {"a.cnmt.nca", 512}, {"a.cnmt.xml", 900}};
    const std::string whole = pfs0_package(files);
    const std::size_t tables = pfs0_tables(files).size();
    const waiting_case cases[] = {
        {"whole", whole, true},
        {"cut in its data", whole.substr(0, whole.size() - 1), false},
        {"cut in its tables", whole.substr(0, tables - 1), false},
        {"cut in its header", whole.substr(0, 10), false},
        {"a file count past its end", pfs0_package(files, pfs0_fault::file_count_past_end), false},
        {"the largest file count", pfs0_package(files, pfs0_fault::file_count_huge), false},
        {"a string table past its end", pfs0_package(files, pfs0_fault::string_table_past_end),
         false},
        {"the largest string table", pfs0_package(files, pfs0_fault::string_table_huge), false},
        {"longer than its tables say", whole + "trailing bytes", true},
        {"no PFS0 package", "a package of another form", true},
        {"within the mark", "PFS", false},
        {"empty", "", false},
        {"shorter than a mark of another form", "PK", true},
    };
    make_folders(packages);
    for (const waiting_case& c : cases) {
        remove_tree(packages);
        make_folders(packages);
        write_file(tool + L"\\" + nsp(game), c.bytes);

        const run_result result = run_in_library();
        const std::string said =
            c.filed ? renamed(nsp(game), game_name) + no_images + tally(0, {}, 1) + processed(1)
                    : cut_short(nsp(game) + L".quorvane-failed") + no_images +
                          tally(0, {}, 0, {{1, "CUT SHORT"}}) + processed(0);
        EXPECT_EQ(result.output, crlf(banner + renaming + said)) << c.name;
        const std::wstring where =
            c.filed ? packages + L"\\" + game_name : tool + L"\\" + nsp(game) + L".quorvane-failed";
        EXPECT_TRUE(read_file(where) == c.bytes) << c.name;
        EXPECT_FALSE(exists(tool + L"\\" + nsp(game))) << c.name;
        EXPECT_EQ(tree(packages).size(), c.filed ? 1u : 0u) << c.name;
        // Set aside, it is never offered again.
        if (!c.filed) {
            EXPECT_EQ(run_in_library().output, crlf(banner + no_images + processed(0))) << c.name;
            remove_tree(where);
        }
    }
}

TEST_F(RealConverter, AStopHalfWayThroughAPackageSetsItAside) {
    write_image("package " + other + " 20000\nstop-after 25000\npackage " + game + " 40000\n");
    const run_result result = run_with_destination();
    // The package before the stop was whole, but nobody can tell: the conversion failed.
    EXPECT_TRUE(in_any_order(
        result.output, banner + converting + conversion_failed(L"image 1.xci", "EXIT STATUS 1"),
        {set_aside(nsp(other) + L".quorvane-failed"), set_aside(nsp(game) + L".quorvane-failed")},
        resuming + tally(0, {L"image 1.xci"}, 0, {{2, "SET ASIDE"}}) + processed(0)))
        << result.output;
    EXPECT_EQ(result.errors, crlf("Failed to write " + game + ".nsp\n"));
    EXPECT_TRUE(tree(packages).empty());
    EXPECT_TRUE(read_file(tool + L"\\" + nsp(game) + L".quorvane-failed") ==
                whole_package(game, 40000).substr(0, 25000));
    EXPECT_TRUE(tree(work).empty());
}

// Its narrow main gets the path through the ANSI code page (here 1252), which has none of these
// characters: it is handed the image's short path, which it can open.
TEST_F(RealConverter, AnImageNamedOutsideTheCodePageIsConverted) {
    const std::wstring image = root / L"Images\\\u30bc\u30eb\u30c0\u306e\u4f1d\u8aac.xci";
    write_file(image, "package " + game + " 20000\n");
    const run_result result = run_with_destination();
    EXPECT_EQ(result.output, crlf(banner + converting + renaming + renamed(nsp(game), game_name) +
                                  tally(1, {}, 1) + converted(1)));
    EXPECT_EQ(result.errors, "");
    EXPECT_TRUE(read_file(packages + L"\\" + game_name) == whole_package(game, 20000));
}

// Its keys in the folder the run starts in, not beside the converter: the converter fails on
// every image, and nothing is made anywhere.
TEST_F(RealConverter, WithoutKeysBesideTheConverterEveryImageFails) {
    remove_tree(tool + L"\\keys.dat");
    write_keyset(root.path());
    write_image("package " + game + " 20000\n");
    write_image("package " + other + " 20000\n");
    const run_result result = run_with_destination();
    // The images are converted in the order in which the system lists them.
    const std::string first = conversion_failed(L"image 1.xci", "EXIT STATUS 1") + resuming;
    const std::string second = conversion_failed(L"image 2.xci", "EXIT STATUS 1") + resuming;
    EXPECT_TRUE(result.output ==
                    crlf(banner + converting + first + second +
                         tally(0, {L"image 1.xci", L"image 2.xci"}, 0) + processed(0)) ||
                result.output == crlf(banner + converting + second + first +
                                      tally(0, {L"image 2.xci", L"image 1.xci"}, 0) + processed(0)))
        << result.output;
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, crlf("Unable to open keyset\nUnable to open keyset\n"));
    EXPECT_TRUE(tree(packages).empty());
    EXPECT_EQ(tree(tool), (std::vector<std::wstring>{L"4nxci.exe", L"stand_in.log"}));
}

// A run that used a converter in a folder below this one was killed while it converted: the note
// beside that converter tells the next run, whichever converter it uses, what to set aside.
TEST_F(RealConverter, ANoteLeftInASubfolderOfTheConvertersFolderIsHonoured) {
    const std::wstring below = tool + L"\\older";
    install_faithful_converter(below, keyset::beside_it);
    write_image("package " + game + " 20000\nkill-parent\n");
    make_folders(packages);
    const run_result killed =
        run_quorvane({L"Images", L"Packages", L"4nxci\\older\\4nxci.exe"}, {root.path(), "", {}});
    EXPECT_EQ(killed.status, 9);
    wait_until_no_process_runs(below + L"\\4nxci.exe");
    // Whole as far as its header tells, and listed: only the note keeps it from being filed.
    ASSERT_TRUE(read_file(below + L"\\" + nsp(game)) == whole_package(game, 20000));

    remove_tree(root / L"Images");
    make_folders(root / L"Images");
    const run_result next = run_in_library();
    EXPECT_EQ(next.output, crlf(banner + set_aside(nsp(game) + L".quorvane-failed") + no_images +
                                tally(0, {}, 0, {{1, "SET ASIDE"}}) + processed(0)));
    EXPECT_TRUE(tree(packages).empty());
    EXPECT_TRUE(exists(below + L"\\" + nsp(game) + L".quorvane-failed"));
    EXPECT_FALSE(exists(below + L"\\quorvane-conversion.pending"));
}

// The converter leaves a process of its own writing its package after it has exited with 0: the
// conversion is judged only once that process has ended too.
TEST_F(RealConverter, APackageThatAChildOfTheConverterWritesOnIsFiledOnlyOnceWhole) {
    write_image("hand-over-after 3000 300\npackage " + game + " 100000\nprint done\n");
    const run_result result = run_with_destination();
    EXPECT_EQ(result.output, crlf(banner + converting + "done\n" + renaming +
                                  renamed(nsp(game), game_name) + tally(1, {}, 1) + converted(1)));
    EXPECT_TRUE(read_file(packages + L"\\" + game_name) == whole_package(game, 100000));
    EXPECT_EQ(processes_running_now(converter), 0u);
}

// A process that the converter leaves running and that would write on for ten minutes holds the
// run only so long: a line says what the run waits for, then the process is ended, the image
// fails and what it wrote is set aside, never filed.
TEST_F(RealConverter, WhatTheConverterLeavesRunningPastTheBoundIsEndedAndTheImageFails) {
    write_image("hand-over-after 3000 600000\npackage " + game + " 100000\nprint done\n");
    const run_result result = run_with_destination();
    const std::wstring aside = nsp(game) + L".quorvane-failed";
    EXPECT_EQ(result.output,
              crlf(banner + converting + "done\n" + waiting_for_left_running +
                   conversion_failed(L"image 1.xci", left_running_ended) + set_aside(aside) +
                   resuming + tally(0, {L"image 1.xci"}, 0, {{1, "SET ASIDE"}}) + processed(0)));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(processes_running_now(converter), 0u);
    EXPECT_TRUE(read_file(tool + L"\\" + aside) == whole_package(game, 100000).substr(0, 3000));
    EXPECT_TRUE(tree(packages).empty());
    EXPECT_FALSE(exists(tool + L"\\quorvane-conversion.pending"));
}

// That process does not share the console, so Ctrl+C does not reach it: the run ends it, rather
// than wait for it, and sets aside what it had written.
TEST_F(RealConverter, CtrlCEndsAChildOfTheConverterThatWritesOn) {
    write_image("hand-over-after 3000 60000\npackage " + game + " 100000\n");
    make_folders(packages);
    const std::wstring package = tool + L"\\" + nsp(game);
    console_options options;
    options.run.working_directory = root.path();
    // The converter has handed over and ended; only its child is left, and has been for a second,
    // so that the run waits for it by now rather than still hearing of the converter's end: Ctrl+C
    // must wake that wait, which would otherwise end only once it says that it waits.
    std::optional<std::chrono::steady_clock::time_point> alone_since;
    options.interrupt_when = [&] {
        if (converter_log(tool).size() != 1 || processes_running_now(converter) != 1 ||
            !exists(package) || read_file(package).size() != 3000) {
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        alone_since = alone_since.value_or(now);
        return now - *alone_since >= std::chrono::seconds(1);
    };
    const console_result result =
        run_quorvane_in_console({L"Images", L"Packages", L"4nxci\\4nxci.exe"}, options);
    EXPECT_TRUE(result.interrupted);
    EXPECT_EQ(result.output, crlf(banner + converting + set_aside(nsp(game) + L".quorvane-failed") +
                                  interrupted(L"image 1.xci") +
                                  tally(0, {}, 0, {{1, "SET ASIDE"}}) + processed(0)));
    EXPECT_EQ(result.status, control_c_exit);
    EXPECT_EQ(processes_running_now(converter), 0u);
    EXPECT_TRUE(read_file(package + L".quorvane-failed") ==
                whole_package(game, 100000).substr(0, 3000));
    EXPECT_TRUE(tree(packages).empty());
}

} // namespace
