// Two runs at once: the second finds a folder of its own held by the first, says so and touches
// nothing, while the first goes on as if it were alone.
#include "expected_messages.hpp"
#include "files.hpp"
#include "runner.hpp"
#include "stand_in.hpp"
#include "text.hpp"
#include "title_list.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace e2e;
using namespace support;

namespace {

const std::wstring quest = L"0100A5C000001000.nsp";
const std::wstring quest_name = L"Sample Quest (Rev 1) NX_Eur.nsp";
const std::wstring tale = L"0100B00000002000.nsp";

struct second_run_case {
    std::string name;
    std::wstring converter_folder; // of the second run, below the root
    std::wstring destination;      // of the second run, below the root
    std::wstring held;             // the folder it finds held, below the root
};

// The first run is held while its converter waits, its package written and its note beside it;
// a second run that would have set that package aside, or filed it from under the converter,
// is refused. Once the converter ends, the first run files its package as usual.
TEST(OneRunAtATime, ASecondRunOnTheSameConverterOrDestinationIsRefused) {
    const second_run_case cases[] = {
        {"the same converter", L"tool", L"other out", L"tool"},
        {"the same destination", L"other tool", L"out", L"out"},
    };
    for (const second_run_case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_folder root;
        write_title_list(root / L"titles.dat",
                         {{L"0100A5C000001000", L"Sample Quest", L"Rev. 1", L"Eur"},
                          {L"0100B00000002000", L"Tale", L"v1", L"Eur"}});
        const std::wstring converter = install_stand_in(root / L"tool");
        const std::wstring other_converter = install_stand_in(root / L"other tool");
        // A package waiting beside the second run's converter, which it would have filed.
        write_file(root / (L"other tool\\" + tale), "waiting");
        write_file(root / L"images\\a.xci", "package " + utf8(quest) + "\nwait 60000\n");
        make_folders(root / L"out");
        make_folders(root / L"other out");

        run_result first;
        std::atomic<bool> first_ended{false};
        std::thread first_run([&] {
            first =
                run_quorvane({root / L"images", root / L"out", converter}, {root.path(), "", {}});
            first_ended = true;
        });
        // The converter has written its package and waits.
        while (!first_ended &&
               (converter_log(root / L"tool").empty() || !exists(root / (L"tool\\" + quest)))) {
            Sleep(1);
        }
        EXPECT_FALSE(first_ended) << first.output;
        // Of its own images none: refused or not, it would never wait for a converter.
        make_folders(root / L"other images");
        const run_result second = run_quorvane({root / L"other images", root / c.destination,
                                                root / (c.converter_folder + L"\\4nxci.exe")},
                                               {root.path(), "", {}});
        EXPECT_EQ(second.output, crlf(banner + folder_in_use(root / c.held) + pause));
        EXPECT_EQ(second.status, -4);
        // The first run's conversion is as it was: its package in place, its note beside it.
        EXPECT_EQ(tree(root / L"tool"),
                  (std::vector<std::wstring>{quest, L"4nxci.exe", L"quorvane-conversion.pending",
                                             lock_file_name, L"stand_in.log"}));
        EXPECT_EQ(converter_log(root / L"tool").size(), 1u);
        EXPECT_TRUE(converter_log(root / L"other tool").empty());
        EXPECT_EQ(tree_but_lock(root / L"out"), std::vector<std::wstring>{});
        EXPECT_EQ(tree(root / L"other out"), std::vector<std::wstring>{});
        EXPECT_EQ(tree(root / L"other tool"), (std::vector<std::wstring>{tale, L"4nxci.exe"}));

        end_processes_of(converter, 0);
        first_run.join();
        EXPECT_EQ(first.output, crlf(banner + converting + renaming + renamed(quest, quest_name) +
                                     tally(1, {}, 1) + converted(1)));
        EXPECT_EQ(first.status, 0);
        EXPECT_EQ(tree(root / L"out"), std::vector<std::wstring>{quest_name});
        EXPECT_EQ(tree(root / L"tool"), (std::vector<std::wstring>{L"4nxci.exe", L"stand_in.log"}));
    }
}

// A first run held at its converter in "tool\\inner", its package written and its note beside
// it. A second run whose converter's folder lies above or below that folder, or whose destination
// lies below it, would take the live note for a killed run's and set the package aside, or file
// it from under the converter: it is refused, and makes no missing destination of its own.
TEST(OneRunAtATime, ARunAboveOrBelowARunningRunsConverterIsRefused) {
    const second_run_case cases[] = {
        {"a converter's folder above", L"tool", L"other out", L"tool"},
        {"a converter's folder below", L"tool\\inner\\deeper", L"other out",
         L"tool\\inner\\deeper"},
        {"a converter's folder above in other letters", L"TOOL", L"other out", L"TOOL"},
        {"a destination below", L"other tool", L"tool\\inner\\sub", L"tool\\inner\\sub"},
        {"a missing destination", L"tool\\inner", L"new\\out", L"tool\\inner"},
    };
    for (const second_run_case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_folder root;
        write_title_list(root / L"titles.dat",
                         {{L"0100A5C000001000", L"Sample Quest", L"Rev. 1", L"Eur"}});
        const std::wstring converter = install_stand_in(root / L"tool\\inner");
        const std::wstring second_converter = root / (c.converter_folder + L"\\4nxci.exe");
        if (!exists(second_converter)) {
            install_stand_in(root / c.converter_folder);
        }
        write_file(root / L"images\\a.xci", "package " + utf8(quest) + "\nwait 60000\n");
        make_folders(root / L"out");
        if (c.destination != L"new\\out") {
            make_folders(root / c.destination);
        }

        run_result first;
        std::atomic<bool> first_ended{false};
        std::thread first_run([&] {
            first =
                run_quorvane({root / L"images", root / L"out", converter}, {root.path(), "", {}});
            first_ended = true;
        });
        while (!first_ended && (converter_log(root / L"tool\\inner").empty() ||
                                !exists(root / (L"tool\\inner\\" + quest)))) {
            Sleep(1);
        }
        EXPECT_FALSE(first_ended) << first.output;
        make_folders(root / L"other images");
        const run_result second =
            run_quorvane({root / L"other images", root / c.destination, second_converter},
                         {root.path(), "", {}});
        EXPECT_EQ(second.output, crlf(banner + folder_in_use(root / c.held) + pause));
        EXPECT_EQ(second.status, -4);
        EXPECT_EQ(read_file(root / (L"tool\\inner\\" + quest)).size(), 16u);
        EXPECT_TRUE(exists(root / L"tool\\inner\\quorvane-conversion.pending"));
        EXPECT_EQ(converter_log(root / L"tool\\inner").size(), 1u);
        EXPECT_FALSE(exists(root / L"new"));

        end_processes_of(converter, 0);
        first_run.join();
        EXPECT_EQ(first.output, crlf(banner + converting + renaming + renamed(quest, quest_name) +
                                     tally(1, {}, 1) + converted(1)));
        EXPECT_EQ(first.status, 0);
        EXPECT_EQ(tree(root / L"out"), std::vector<std::wstring>{quest_name});
    }
}

} // namespace
