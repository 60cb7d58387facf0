// The files that a run keeps for itself (its lock, the note of a conversion, the record, the copy
// on its way to another volume) are never the user's, and never reached through a link: what
// stands under one of their names and is not what a run leaves there stops the run before it
// changes anything.
#include "expected_messages.hpp"
#include "files.hpp"
#include "runner.hpp"
#include "stand_in.hpp"
#include "text.hpp"
#include "title_list.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace e2e;
using namespace support;

namespace {

const std::wstring quest = L"0100A5C000001000.nsp";
const std::wstring quest_name = L"Sample Quest (Rev 1) NX_Eur.nsp";

class OwnFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        write_title_list(root / L"titles.dat",
                         {{L"0100A5C000001000", L"Sample Quest", L"Rev. 1", L"Eur"}});
        install_stand_in(root / L"tool");
        write_file(root / L"images\\a.xci", "package " + utf8(quest) + "\n");
        make_folders(root / L"out");
        write_file(root / L"precious.txt", "the user's own");
    }

    run_result run_library(const std::vector<std::wstring>& options) {
        std::vector<std::wstring> line = options;
        line.insert(line.end(), {L"images", L"out", L"tool\\4nxci.exe"});
        return run_quorvane(line, {root.path(), "", {}});
    }

    scratch_folder root;
};

// What stands under one of the run's own names, made by the case in the folder that the run
// keeps it in; false when the system makes no link.
struct in_the_way_case {
    std::string name;
    std::wstring folder; // below the root
    std::wstring own_name;
    // Given the way up from that folder to the root.
    std::function<bool(const std::wstring& folder, const std::wstring& name,
                       const std::wstring& up)>
        make;
    std::vector<std::wstring> options;
};

bool user_file(const std::wstring& folder, const std::wstring& name, const std::wstring& /*up*/) {
    write_file(folder + L"\\" + name, "the user's notes");
    return true;
}

bool folder_of_that_name(const std::wstring& folder, const std::wstring& name,
                         const std::wstring& /*up*/) {
    make_folders(folder + L"\\" + name);
    return true;
}

// The links live as long as the test: under Wine deleting a file link deletes what it leads to.
std::vector<std::unique_ptr<link_guard>> links;

bool link_to_precious(const std::wstring& folder, const std::wstring& name,
                      const std::wstring& up) {
    links.push_back(std::make_unique<link_guard>(folder, name, up + L"precious.txt", false));
    return links.back()->made();
}

// Nothing is deleted, changed or made, no converter runs, and the line names what is in the way.
TEST_F(OwnFiles, WhatIsNotTheRunsOwnStopsItBeforeItChangesAnything) {
    const in_the_way_case cases[] = {
        {"a file of the user's as the lock in the destination",
         L"out",
         lock_file_name,
         user_file,
         {}},
        {"a file of the user's as the lock beside the converter",
         L"tool",
         lock_file_name,
         user_file,
         {}},
        {"a link as the lock", L"out", lock_file_name, link_to_precious, {}},
        {"a folder as the lock", L"tool", lock_file_name, folder_of_that_name, {}},
        {"a folder as the copy on its way",
         L"out",
         L"quorvane-copy.partial",
         folder_of_that_name,
         {}},
        {"a link as the copy on its way", L"out", L"quorvane-copy.partial", link_to_precious, {}},
        {"a link as the record",
         L"out",
         L"quorvane-converted.txt",
         link_to_precious,
         {L"--skip-converted"}},
        {"a folder as the record",
         L"out",
         L"quorvane-converted.txt",
         folder_of_that_name,
         {L"--skip-converted"}},
        {"a file of the user's as the note",
         L"tool",
         L"quorvane-conversion.pending",
         user_file,
         {}},
        {"a link as a note below the converter",
         L"tool\\older",
         L"quorvane-conversion.pending",
         link_to_precious,
         {}},
    };
    for (const in_the_way_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring folder = root / c.folder;
        make_folders(folder);
        std::wstring up = L"..\\";
        for (wchar_t ch : c.folder) {
            if (ch == L'\\') {
                up += L"..\\";
            }
        }
        if (!c.make(folder, c.own_name, up)) {
            std::cout << "no link made here: " << c.name << "\n";
            continue;
        }
        const std::vector<tree_entry> before = tree_contents(root.path());
        for (const bool dry_run : {false, true}) {
            std::vector<std::wstring> options = c.options;
            if (dry_run) {
                options.emplace_back(L"--dry-run");
            }
            const run_result result = run_library(options);
            EXPECT_EQ(result.output, crlf(banner + in_the_way(folder + L"\\" + c.own_name) + pause))
                << "dry run: " << dry_run;
            EXPECT_EQ(result.status, -4);
            EXPECT_EQ(tree_contents(root.path()), before);
            EXPECT_TRUE(converter_log(root / L"tool").empty());
        }
        EXPECT_EQ(read_file(root / L"precious.txt"), "the user's own");
        links.clear();
        remove_tree(folder + L"\\" + c.own_name);
        if (c.folder == L"tool\\older") {
            remove_tree(folder);
        }
    }
}

// Without --skip-converted the record is neither read nor written: whatever bears its name is
// none of the run's business.
TEST_F(OwnFiles, TheRecordIsInTheWayOnlyOfARunThatKeepsIt) {
    write_file(root / L"out\\quorvane-converted.txt", "the user's notes");
    const run_result result = run_library({});
    EXPECT_EQ(result.output, crlf(banner + converting + renaming + renamed(quest, quest_name) +
                                  tally(1, {}, 1) + converted(1)));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(root / L"out\\quorvane-converted.txt"), "the user's notes");
}

// A lock that a power cut left, empty as a run of an earlier version made it or in the form a run
// makes it now, is taken over, and goes with the run.
TEST_F(OwnFiles, ALockThatAPowerCutLeftIsTakenOver) {
    for (const std::string& left : {std::string(), lock_file_content}) {
        write_file(root / (L"out\\" + lock_file_name), left);
        write_file(root / (L"tool\\" + lock_file_name), left);
        const run_result result = run_library({});
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_FALSE(exists(root / (L"out\\" + lock_file_name)));
        EXPECT_FALSE(exists(root / (L"tool\\" + lock_file_name)));
    }
}

} // namespace
