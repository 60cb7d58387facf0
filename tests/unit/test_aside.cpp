// Setting aside what a conversion that did not succeed left beside the converter.
#include "aside.hpp"

#include "capture.hpp"
#include "console_report.hpp"
#include "expected_messages.hpp"
#include "faulty_system.hpp"
#include "files.hpp"
#include "platform/platform.hpp"
#include "text.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

using namespace support;

namespace {

// The converter's folder with a package waiting in it, noted as a conversion starts.
class Aside : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(converter, "any file will do");
        write_file(tool + L"\\waiting.nsp", "waiting");
        before = note_packages(system, tool);
    }

    system_interface system;
    console_reporter report;
    scratch_folder root;
    const std::wstring tool = root / L"tool";
    const std::wstring converter = tool + L"\\4nxci.exe";
    const std::wstring note = tool + L"\\quorvane-conversion.pending";
    package_states before;
};

TEST_F(Aside, WhatAppearedOrChangedIsSetAsideAndNothingElse) {
    write_file(tool + L"\\sub\\new.nsp", "made by the failed run");
    write_file(tool + L"\\new.txt", "not a package");
    EXPECT_EQ(captured_output([&] { set_aside_changed_packages(system, tool, before, report); }),
              crlf(set_aside(L"new.nsp.quorvane-failed")));
    EXPECT_EQ(tree(tool), (std::vector<std::wstring>{
                              L"4nxci.exe", L"new.txt", L"quorvane-conversion.pending", L"sub\\",
                              L"sub\\new.nsp.quorvane-failed", L"waiting.nsp"}));
    drop_note(system, tool);
    EXPECT_FALSE(exists(note));
}

struct note_case {
    std::string name;
    std::size_t bytes_cut; // from the note's end, as a kill while it was written leaves it
    std::string output;
};

// A whole note means the converter started, and nobody saw it end; a note cut short means it
// never started. Either way the note goes.
TEST_F(Aside, TheNoteOfAKilledRunSetsAsideOnlyWhenItIsWhole) {
    const std::string whole = read_file(note);
    const note_case cases[] = {
        {"whole", 0, crlf(set_aside(L"waiting.nsp.quorvane-failed"))},
        {"cut short", 2, ""},
        {"empty", whole.size(), ""},
    };
    for (const note_case& c : cases) {
        write_file(note, whole.substr(0, whole.size() - c.bytes_cut));
        write_file(tool + L"\\waiting.nsp", "rewritten by the killed run");
        EXPECT_EQ(captured_output([&] { set_aside_interrupted_conversion(system, tool, report); }),
                  c.output)
            << c.name;
        EXPECT_FALSE(exists(note)) << c.name;
        remove_tree(tool + L"\\waiting.nsp.quorvane-failed");
    }
}

struct rewrite_case {
    std::string name;
    std::string content;     // empty: left as it was
    std::int64_t time_shift; // added to the noted last write time
    std::string output;
};

// A package that a killed conversion rewrote counts as changed by its size or by its time alone.
TEST_F(Aside, APackageRewrittenAtTheSameSizeOrWithTheSameTimeCountsAsChanged) {
    const std::wstring waiting = tool + L"\\waiting.nsp";
    const std::uint64_t noted = last_written(waiting);
    const std::int64_t ten_seconds = 100000000;
    const std::string set_aside_line = crlf(set_aside(L"waiting.nsp.quorvane-failed"));
    const rewrite_case cases[] = {
        {"untouched", "", 0, ""},
        {"same size, new time", "WAITING", ten_seconds, set_aside_line},
        {"new size, same time", "waiting longer", 0, set_aside_line},
        {"same size, earlier time", "WAITING", -ten_seconds, set_aside_line},
        {"new size and new time", "rewritten", ten_seconds, set_aside_line},
    };
    for (const rewrite_case& c : cases) {
        remove_tree(waiting + L".quorvane-failed");
        write_file(waiting, "waiting");
        set_last_written(waiting, noted);
        remove_tree(note);
        before = note_packages(system, tool);
        if (!c.content.empty()) {
            write_file(waiting, c.content);
        }
        set_last_written(waiting, noted + static_cast<std::uint64_t>(c.time_shift));
        EXPECT_EQ(captured_output([&] { set_aside_interrupted_conversion(system, tool, report); }),
                  c.output)
            << c.name;
        EXPECT_EQ(exists(waiting), c.output.empty()) << c.name;
    }
}

// The killed run's converter may hold its package for a moment after the run before has ended;
// the next run waits for it rather than stop.
TEST_F(Aside, APackageHeldOpenForAMomentIsSetAsideAllTheSame) {
    const std::wstring made = tool + L"\\made.nsp";
    write_file(made, "made by the killed run");
    HANDLE held = CreateFileW(made.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread holder([held] {
        Sleep(400);
        CloseHandle(held);
    });
    std::string output;
    try {
        output = captured_output([&] { set_aside_interrupted_conversion(system, tool, report); });
    } catch (const std::exception& error) {
        output = error.what();
    }
    holder.join();
    EXPECT_EQ(output, crlf(set_aside(L"made.nsp.quorvane-failed")));
    EXPECT_TRUE(exists(made + L".quorvane-failed"));
    EXPECT_FALSE(exists(made));
}

// Wherever a kill cuts the note short, even between two of its lines, no package is taken as
// new: only a note that reaches its last line tells what was there before.
TEST_F(Aside, ANoteCutAtAnyLengthSetsNothingAside) {
    write_file(tool + L"\\second.nsp", "second waiting");
    remove_tree(note);
    before = note_packages(system, tool);
    const std::string whole = read_file(note);
    write_file(tool + L"\\made.nsp", "made by the killed run");
    remove_tree(note);
    const std::vector<std::wstring> files = tree(tool);
    for (std::size_t length = 0; length < whole.size(); ++length) {
        write_file(note, whole.substr(0, length));
        // What the run itself leaves, at any length, is no file of the user's.
        EXPECT_EQ(note_in_the_way(system, tool), std::nullopt)
            << length << " of " << whole.size() << " bytes";
        EXPECT_EQ(captured_output([&] { set_aside_interrupted_conversion(system, tool, report); }),
                  "")
            << length << " of " << whole.size() << " bytes";
        // What a wrong reading sets aside would spoil every later length.
        ASSERT_EQ(tree(tool), files) << length << " of " << whole.size() << " bytes";
    }
    write_file(note, whole);
    EXPECT_EQ(captured_output([&] { set_aside_interrupted_conversion(system, tool, report); }),
              crlf(set_aside(L"made.nsp.quorvane-failed")));
}

// A package that goes between the listing of its folder and the reading of its size and time,
// as a user may delete it at any moment, was not there to note or set aside: every pass that
// stamps the packages goes on without it.
TEST_F(Aside, APackageGoneBetweenItsListingAndItsStampIsPassedOver) {
    const std::wstring gone = tool + L"\\gone.nsp";
    faulty_system racing;
    // Every listing of the converter's folder finds the package, which goes right after it.
    racing.on_read_folder = [&](const std::wstring& folder) {
        if (folder == tool) {
            write_file(gone, "going");
        }
        faulty_system::entries listed = racing.real.read_folder(folder);
        remove_tree(gone);
        return listed;
    };
    const std::wstring made = tool + L"\\made.nsp";
    write_file(made, "made by the killed run");
    EXPECT_EQ(packages_of_interrupted_conversion(racing, tool), path_list{made});
    EXPECT_EQ(captured_output([&] { set_aside_interrupted_conversion(racing, tool, report); }),
              crlf(set_aside(L"made.nsp.quorvane-failed")));
    EXPECT_FALSE(exists(note));

    before = note_packages(racing, tool);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].relative_path, L"waiting.nsp");
    write_file(tool + L"\\failed.nsp", "made by a failed conversion");
    EXPECT_EQ(captured_output([&] { set_aside_changed_packages(racing, tool, before, report); }),
              crlf(set_aside(L"failed.nsp.quorvane-failed")));
    EXPECT_EQ(tree(tool),
              (std::vector<std::wstring>{L"4nxci.exe", L"failed.nsp.quorvane-failed",
                                         L"made.nsp.quorvane-failed",
                                         L"quorvane-conversion.pending", L"waiting.nsp"}));
}

// A note is written only where none is: whatever has taken its name, a file of the user's or a
// link, is left as it is, and no converter starts.
TEST_F(Aside, ANoteIsNeverWrittenOverWhatHasTakenItsName) {
    remove_tree(note);
    write_file(note, "the user's notes");
    EXPECT_EQ(note_in_the_way(system, tool), note);
    try {
        static_cast<void>(note_packages(system, tool));
        ADD_FAILURE() << "the note was written";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()),
                  "COULD NOT WRITE quorvane-conversion.pending (NAME TAKEN): " + ansi(note));
    }
    EXPECT_EQ(read_file(note), "the user's notes");
}

struct note_place_case {
    std::string name;
    std::vector<std::wstring> noted_in; // below the converter's folder; empty: beside it
    std::vector<std::wstring> set_aside;
};

// A run that used a converter in a folder below this one left its note beside that converter:
// the note counts for the packages below its own folder, and only for those, wherever it lies.
TEST_F(Aside, EveryNoteBelowTheConvertersFolderCountsForThePackagesBelowItsOwnFolder) {
    remove_tree(note);
    const std::vector<std::wstring> all = {L"new.nsp", L"sub\\new.nsp", L"sub\\deeper\\new.nsp"};
    const note_place_case cases[] = {
        {"beside the converter", {L""}, all},
        {"in a subfolder", {L"sub"}, {L"sub\\new.nsp", L"sub\\deeper\\new.nsp"}},
        {"two levels down", {L"sub\\deeper"}, {L"sub\\deeper\\new.nsp"}},
        {"in two subfolders", {L"sub\\deeper", L"other"}, {L"sub\\deeper\\new.nsp"}},
        {"beside it and below", {L"sub", L""}, all},
    };
    for (const note_place_case& c : cases) {
        for (const wchar_t* left : {L"\\sub", L"\\other", L"\\new.nsp.quorvane-failed"}) {
            remove_tree(tool + left);
        }
        make_folders(tool + L"\\sub\\deeper");
        make_folders(tool + L"\\other");
        for (const std::wstring& place : c.noted_in) {
            static_cast<void>(note_packages(system, place.empty() ? tool : tool + L"\\" + place));
        }
        for (const std::wstring& made : all) {
            write_file(tool + L"\\" + made, "made by the killed run");
        }
        // Each line names the file alone, so the order in which the system lists the notes is
        // none of the test's business.
        std::string expected;
        for (std::size_t line = 0; line < c.set_aside.size(); ++line) {
            expected += crlf(set_aside(L"new.nsp.quorvane-failed"));
        }
        // What a dry run says would be set aside, touching nothing, is what the run sets aside.
        path_list foreseen = packages_of_interrupted_conversion(system, tool);
        std::sort(foreseen.begin(), foreseen.end());
        path_list wanted;
        for (const std::wstring& path : c.set_aside) {
            wanted.push_back(tool + L"\\" + path);
        }
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(foreseen, wanted) << c.name;
        EXPECT_EQ(captured_output([&] { set_aside_interrupted_conversion(system, tool, report); }),
                  expected)
            << c.name;
        for (const std::wstring& made : all) {
            const bool aside =
                std::find(c.set_aside.begin(), c.set_aside.end(), made) != c.set_aside.end();
            EXPECT_EQ(exists(tool + L"\\" + made + L".quorvane-failed"), aside)
                << c.name << ": " << utf8(made);
            EXPECT_EQ(exists(tool + L"\\" + made), !aside) << c.name << ": " << utf8(made);
        }
        for (const std::wstring& file : tree(tool)) {
            EXPECT_EQ(file.find(L"quorvane-conversion.pending"), std::wstring::npos)
                << c.name << ": " << utf8(file);
        }
        EXPECT_EQ(read_file(tool + L"\\waiting.nsp"), "waiting") << c.name;
    }
}

} // namespace
