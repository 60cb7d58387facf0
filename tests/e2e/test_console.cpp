// Whole runs in a console of their own, as a user starts them: the title shows how far the run
// is, and Ctrl+C ends it cleanly. Standard output is still redirected, so its bytes compare.
#include "expected_messages.hpp"
#include "files.hpp"
#include "runner.hpp"
#include "stand_in.hpp"
#include "text.hpp"
#include "title_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

using namespace e2e;
using namespace support;

namespace {

const std::wstring quest = L"0100A5C000001000.nsp";
const std::wstring tale = L"0100B00000002000.nsp";
const std::wstring quest_name = L"Sample Quest (Rev 1) NX_Eur.nsp";
const std::wstring tale_name = L"Other Tale (v2) NX_USA.nsp";

// What a program that Ctrl+C ended returns: STATUS_CONTROL_C_EXIT.
constexpr std::int32_t control_c_exit = static_cast<std::int32_t>(0xC000013Au);

const std::wstring before = L"Quorvane tests";

class Console : public ::testing::Test {
  protected:
    void SetUp() override {
        make_folders(root / L"images");
        make_folders(root / L"out");
        install_stand_in(root / L"tool");
        write_title_list(root / L"titles.dat",
                         {{L"0100a5c000001000", L"Sample Quest", L"Rev. 1", L"Eur"},
                          {L"0100B00000002000", L"Other: Tale", L"v2", L"USA"}});
    }

    console_result run_library(const std::wstring& destination, console_options options = {}) {
        options.run.working_directory = root.path();
        options.title = before;
        return run_quorvane_in_console({root / L"images", destination, root / L"tool\\4nxci.exe"},
                                       options);
    }

    scratch_folder root;
};

TEST_F(Console, TheTitleNamesEachImageAndComesBackAfterTheRun) {
    write_file(root / L"images\\a.xci", "title\npackage 0100A5C000001000.nsp\n");
    write_file(root / L"images\\b.xci", "title\nexit 3\n");
    console_result result = run_library(root / L"out");
    // Once a.xci has converted, the title tells the time left. b.xci is smaller than a.xci, so
    // at a.xci's pace it takes less than a.xci took, far less than a minute within the test's
    // time limit: the shortest time left that the title shows.
    const std::string second = "Quorvane: 2 of 2, about 1 min left: b.xci";
    // The converter shares the console: it reads the title the program set for its image.
    EXPECT_EQ(result.output, crlf(banner + converting + "Quorvane: 1 of 2: a.xci\n" + renaming +
                                  renamed(quest, quest_name) + second + "\n" +
                                  conversion_failed(L"b.xci", "EXIT STATUS 3") + resuming +
                                  tally(1, {L"b.xci"}, 1) + converted(1)));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.titles, (std::vector<std::wstring>{before, L"Quorvane: 1 of 2: a.xci",
                                                        from_utf8(second), before}));
}

// A whole share of the copy for each block, in order, from none to all, then back to the image.
TEST_F(Console, ACopyToAnotherVolumeShowsTheShareCopied) {
    if (other_drive().empty()) {
        GTEST_SKIP() << "no other volume mapped";
    }
    scratch_folder away(other_drive());
    write_file(root / L"images\\a.xci", "package 0100A5C000001000.nsp 5000000\n");
    console_result result = run_library(away.path());
    EXPECT_EQ(result.output, crlf(banner + converting + renaming + renamed(quest, quest_name) +
                                  tally(1, {}, 1) + converted(1)));
    const std::wstring image = L"Quorvane: 1 of 1: a.xci";
    ASSERT_GE(result.titles.size(), 6u);
    EXPECT_EQ(result.titles[1], image);
    EXPECT_EQ(result.titles[2], image + L": 0%");
    int last = 0;
    for (std::size_t i = 3; i + 2 < result.titles.size(); ++i) {
        ASSERT_EQ(result.titles[i].compare(0, image.size() + 2, image + L": "), 0)
            << utf8(result.titles[i]);
        const int percent = std::stoi(result.titles[i].substr(image.size() + 2));
        EXPECT_GT(percent, last) << utf8(result.titles[i]);
        last = percent;
    }
    EXPECT_EQ(last, 100);
    EXPECT_EQ(result.titles.end()[-2], image);
    EXPECT_EQ(result.titles.back(), before);
}

// The converter gets Ctrl+C too and ends; what it made of the image is set aside as for a failed
// conversion, never filed. A second Ctrl+C while the run finishes changes nothing.
TEST_F(Console, CtrlCDuringAConversionStartsNoFurtherImage) {
    for (const int interrupts : {1, 2}) {
        write_file(root / L"images\\a.xci", "package 0100A5C000001000.nsp\n");
        write_file(root / L"images\\b.xci", "print converting b\nleftover b.nca\n"
                                            "package 0100B00000002000.nsp 100\nwait 30000\n");
        write_file(root / L"images\\c.xci", "package 0100B00000002000.nsp\n");
        remove_tree(root / L"out");
        make_folders(root / L"out");
        remove_tree(converter_log_path(root / L"tool"));
        console_options options;
        options.interrupts = interrupts;
        options.interrupt_when = [&] { return exists(root / (L"tool\\" + tale)); };

        console_result result = run_library(root / L"out", options);
        EXPECT_TRUE(result.interrupted);
        const std::wstring aside = tale + L".quorvane-failed";
        EXPECT_EQ(result.output, crlf(banner + converting + renaming + renamed(quest, quest_name) +
                                      "converting b\n" + set_aside(aside) + interrupted(L"b.xci") +
                                      tally(1, {}, 1, {{1, "SET ASIDE"}}) + converted(1)))
            << interrupts;
        EXPECT_EQ(result.status, control_c_exit) << interrupts;
        EXPECT_EQ(converter_log(root / L"tool").size(), 2u) << interrupts;
        EXPECT_EQ(tree(root / L"out"), std::vector<std::wstring>{quest_name}) << interrupts;
        EXPECT_TRUE(exists(root / (L"tool\\" + aside))) << interrupts;
        EXPECT_FALSE(exists(root / L"tool\\4nxci_extracted_xci\\b.nca")) << interrupts;
        EXPECT_EQ(result.titles.back(), before) << interrupts;
        remove_tree(root / (L"tool\\" + aside));
    }
}

// Wine ends a converter that does not catch Ctrl+C with status 0. The run heard Ctrl+C too: it
// did not see that conversion succeed, so its package is set aside, never filed, and no further
// image starts.
TEST_F(Console, AfterCtrlCTheConvertersStatusZeroIsNoSuccess) {
    write_file(root / L"images\\a.xci", "package 0100B00000002000.nsp 100\nwait-zero 30000\n");
    write_file(root / L"images\\b.xci", "package 0100A5C000001000.nsp\n");
    console_options options;
    options.interrupt_when = [&] { return exists(root / (L"tool\\" + tale)); };

    console_result result = run_library(root / L"out", options);
    EXPECT_TRUE(result.interrupted);
    const std::wstring aside = tale + L".quorvane-failed";
    EXPECT_EQ(result.output, crlf(banner + converting + set_aside(aside) + interrupted(L"a.xci") +
                                  tally(0, {}, 0, {{1, "SET ASIDE"}}) + processed(0)));
    EXPECT_EQ(result.status, control_c_exit);
    EXPECT_EQ(converter_log(root / L"tool").size(), 1u);
    EXPECT_TRUE(tree(root / L"out").empty());
    EXPECT_EQ(tree(root / L"tool"),
              (std::vector<std::wstring>{aside, L"4nxci.exe", L"stand_in.log"}));
}

// Threads that keep every processor busy for as long as it lives: under such a load the event
// once reached a converter that ended on it before the run had heard of it.
class busy_machine {
  public:
    busy_machine() {
        const unsigned count = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned n = 0; n < count; ++n) {
            threads.emplace_back([this] {
                while (!done.load(std::memory_order_relaxed)) {
                }
            });
        }
    }
    ~busy_machine() {
        done = true;
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    busy_machine(const busy_machine&) = delete;
    busy_machine& operator=(const busy_machine&) = delete;

  private:
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
};

// Ctrl+C reaches the run alone, which then ends the converter: a converter that ends with 0 at
// once, as Wine ends one that does not catch the event, never ends before the run has heard of
// it. Twenty times in a row under load, the interrupted image is named, its package (which has
// no header to show it cut short) set aside and nothing counted or filed.
TEST_F(Console, UnderLoadEveryCtrlCDuringAConversionIsTheRunsToJudge) {
    write_file(root / L"images\\a.xci", "package 0100B00000002000.nsp 100\nwait-zero 30000\n");
    write_file(root / L"images\\b.xci", "package 0100A5C000001000.nsp\n");
    const std::wstring aside = tale + L".quorvane-failed";
    const busy_machine load;
    for (int attempt = 1; attempt <= 20; ++attempt) {
        console_options options;
        options.interrupt_when = [&] { return exists(root / (L"tool\\" + tale)); };

        console_result result = run_library(root / L"out", options);
        EXPECT_TRUE(result.interrupted) << attempt;
        EXPECT_EQ(result.output,
                  crlf(banner + converting + set_aside(aside) + interrupted(L"a.xci") +
                       tally(0, {}, 0, {{1, "SET ASIDE"}}) + processed(0)))
            << attempt;
        EXPECT_EQ(result.status, control_c_exit) << attempt;
        EXPECT_EQ(converter_log(root / L"tool").size(), 1u) << attempt;
        EXPECT_TRUE(tree_but_lock(root / L"out").empty()) << attempt;
        EXPECT_EQ(tree(root / L"tool"),
                  (std::vector<std::wstring>{aside, L"4nxci.exe", L"stand_in.log"}))
            << attempt;
        // Each attempt from the same start, whatever the one before left.
        for (const std::wstring& name : {aside, tale, std::wstring(L"stand_in.log")}) {
            remove_tree(root / (L"tool\\" + name));
        }
        remove_tree(root / L"out");
        make_folders(root / L"out");
    }
}

// Enough leftovers for their cleanup to last well beyond the moment that Ctrl+C takes to arrive;
// which go first is the system's order.
std::vector<std::wstring> leftover_names() {
    const int count = 1000;
    std::vector<std::wstring> names;
    names.reserve(count);
    for (int n = 0; n < count; ++n) {
        names.push_back(std::to_wstring(n) + L".nca");
    }
    return names;
}

// Whether a cleanup of these leftovers has begun.
bool one_is_gone(const std::wstring& work, const std::vector<std::wstring>& names) {
    for (std::size_t n = 0; n < names.size(); n += 50) {
        if (!exists(work + L"\\" + names[n])) {
            return true;
        }
    }
    return false;
}

// The cleanup before an image ends, and that image's converter does not start: its package,
// which a conversion stopped by Ctrl+C would set aside, is never made.
TEST_F(Console, CtrlCDuringTheCleanupBeforeAnImageStartsNoConverter) {
    const std::wstring work = root / L"tool\\4nxci_extracted_xci";
    const std::vector<std::wstring> names = leftover_names();
    for (const std::wstring& name : names) {
        write_file(work + L"\\" + name, "leftover");
    }
    write_file(root / L"images\\a.xci", "package 0100A5C000001000.nsp\n");
    console_options options;
    options.interrupt_when = [&] { return one_is_gone(work, names); };

    console_result result = run_library(root / L"out", options);
    EXPECT_TRUE(result.interrupted);
    EXPECT_EQ(result.output, crlf(banner + converting + interrupted(L"a.xci") + processed(0)));
    EXPECT_EQ(result.status, control_c_exit);
    EXPECT_TRUE(converter_log(root / L"tool").empty());
    EXPECT_EQ(tree(root / L"tool"),
              (std::vector<std::wstring>{L"4nxci.exe", L"4nxci_extracted_xci\\"}));
}

// The last cleanup ends too, and the run says where it stopped, with Ctrl+C's status.
TEST_F(Console, CtrlCDuringTheLastCleanupStopsTheRun) {
    const std::wstring work = root / L"tool\\4nxci_extracted_xci";
    const std::vector<std::wstring> names = leftover_names();
    std::string script = "package 0100A5C000001000.nsp\n";
    for (const std::wstring& name : names) {
        script += "leftover " + utf8(name) + "\n";
    }
    write_file(root / L"images\\a.xci", script);
    console_options options;
    options.interrupt_when = [&] {
        return exists(work + L"\\" + names.back()) && one_is_gone(work, names);
    };

    console_result result = run_library(root / L"out", options);
    EXPECT_TRUE(result.interrupted);
    EXPECT_EQ(result.output,
              crlf(banner + converting + renaming + renamed(quest, quest_name) +
                   interrupted(L"4nxci_extracted_xci") + tally(1, {}, 1) + converted(1)));
    EXPECT_EQ(result.status, control_c_exit);
    EXPECT_TRUE(tree(work).empty());
}

// The first pass asks before each package: a library of many packages on one volume stops soon
// after Ctrl+C, at a package that stays where it was, every other one at exactly one of its two
// places. No conversion starts, and the work folder is cleaned all the same.
TEST_F(Console, CtrlCDuringTheFirstPassStopsItAtAPackage) {
    const int count = 3000;
    std::vector<title_row> rows;
    for (int n = 0; n < count; ++n) {
        const std::wstring number = std::to_wstring(10000 + n);
        rows.push_back({L"01000000000" + number, L"Game " + number, L"v1", L"Eur"});
        write_file(root / (L"tool\\" + rows.back().key + L".nsp"), "waiting");
    }
    write_title_list(root / L"titles.dat", rows);
    write_file(root / L"images\\a.xci", "package 0100A5C000001000.nsp\n");
    write_file(root / L"tool\\4nxci_extracted_xci\\old.nca", "leftover");
    console_options options;
    options.interrupt_when = [&] { return !tree_but_lock(root / L"out").empty(); };

    console_result result = run_library(root / L"out", options);
    EXPECT_TRUE(result.interrupted);
    EXPECT_EQ(result.status, control_c_exit);
    std::vector<std::string> moves;
    for (const title_row& row : rows) {
        const std::wstring name = row.name + L" (v1) NX_Eur.nsp";
        const bool in_destination = exists(root / (L"out\\" + name));
        EXPECT_NE(in_destination, exists(root / (L"tool\\" + row.key + L".nsp"))) << utf8(name);
        if (in_destination) {
            moves.push_back(crlf(renamed(row.key + L".nsp", name)));
        }
    }
    EXPECT_GT(moves.size(), 0u);
    EXPECT_LT(moves.size(), rows.size());
    // The stop names the package that the pass would have moved next.
    const std::string start = crlf(banner + renaming);
    const std::string stop_line = "\r\nINTERRUPTED: RUN STOPPED AT ";
    const std::size_t stop = result.output.find(stop_line);
    ASSERT_NE(stop, std::string::npos) << result.output;
    const std::size_t name_at = stop + stop_line.size();
    const std::wstring stopped_at =
        from_utf8(result.output.substr(name_at, result.output.find('\r', name_at) - name_at));
    EXPECT_TRUE(exists(root / L"tool\\" + stopped_at)) << utf8(stopped_at);
    EXPECT_EQ(result.output.substr(stop),
              crlf(interrupted(stopped_at) + tally(0, {}, static_cast<int>(moves.size())) +
                   processed(static_cast<int>(moves.size()))));
    // The packages went in the order the system lists them, which nothing fixes.
    ASSERT_EQ(result.output.compare(0, start.size(), start), 0) << result.output;
    std::vector<std::string> printed;
    const std::string lead = "\r\n\r\nRENAMED: ";
    for (std::size_t at = start.size(); at < stop;) {
        const std::size_t next = std::min(result.output.find(lead, at + 1), stop);
        printed.push_back(result.output.substr(at, next - at));
        at = next;
    }
    std::sort(printed.begin(), printed.end());
    std::sort(moves.begin(), moves.end());
    EXPECT_EQ(printed, moves);
    EXPECT_TRUE(converter_log(root / L"tool").empty());
    EXPECT_FALSE(exists(root / L"tool\\4nxci_extracted_xci\\old.nca"));
}

// A dry run stops too, at the package that it would have judged next, with Ctrl+C's status and
// no summary of a part of the library; it has changed nothing.
TEST_F(Console, CtrlCDuringADryRunStopsItAtAPackage) {
    const int count = 3000;
    std::vector<title_row> rows;
    for (int n = 0; n < count; ++n) {
        const std::wstring number = std::to_wstring(10000 + n);
        rows.push_back({L"01000000000" + number, L"Game " + number, L"v1", L"Eur"});
        write_file(root / (L"tool\\" + rows.back().key + L".nsp"), "waiting");
    }
    write_title_list(root / L"titles.dat", rows);
    write_file(root / L"images\\a.xci", "package 0100A5C000001000.nsp\n");
    const std::vector<tree_entry> library = tree_contents(root.path());
    console_options options;
    options.interrupt_after_output = "WOULD BE RENAMED: ";
    options.run.working_directory = root.path();
    options.title = before;

    console_result result = run_quorvane_in_console(
        {root / L"images", root / L"out", root / L"tool\\4nxci.exe", L"--dry-run"}, options);
    EXPECT_TRUE(result.interrupted);
    EXPECT_EQ(result.status, control_c_exit);
    EXPECT_EQ(tree_contents(root.path()), library);
    const std::string stop_line = "\r\nINTERRUPTED: RUN STOPPED AT ";
    const std::size_t stop = result.output.find(stop_line);
    ASSERT_NE(stop, std::string::npos) << result.output;
    const std::size_t name_at = stop + stop_line.size();
    const std::wstring stopped_at =
        from_utf8(result.output.substr(name_at, result.output.find('\r', name_at) - name_at));
    EXPECT_EQ(result.output.substr(stop), crlf(interrupted(stopped_at)));
    // Each line before it says what would become of one package, never of the one it stops at.
    const std::string start = crlf(banner);
    ASSERT_EQ(result.output.compare(0, start.size(), start), 0) << result.output;
    std::set<std::wstring> judged;
    for (const title_row& row : rows) {
        const std::string line = crlf(
            would_rename(row.key + L".nsp", L"Game " + row.key.substr(11) + L" (v1) NX_Eur.nsp"));
        if (result.output.find(line) != std::string::npos) {
            judged.insert(row.key + L".nsp");
        }
    }
    EXPECT_GT(judged.size(), 0u);
    EXPECT_LT(judged.size(), rows.size());
    EXPECT_EQ(judged.count(stopped_at), 0u);
    EXPECT_TRUE(exists(root / L"tool\\" + stopped_at)) << utf8(stopped_at);
    std::string lines;
    for (std::size_t at = start.size(); at < stop;) {
        const std::size_t end = result.output.find("\r\n", at) + 2;
        lines += result.output.substr(at, end - at);
        at = end;
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), static_cast<long>(judged.size()));
}

// The copy is abandoned between two blocks: the temporary goes, the package stays whole where it
// was, and no image is started.
TEST_F(Console, CtrlCDuringACopyToAnotherVolumeLeavesThePackageWhole) {
    if (other_drive().empty()) {
        GTEST_SKIP() << "no other volume mapped";
    }
    scratch_folder away(other_drive());
    std::string bytes(std::size_t{256} * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); i += 4096) {
        bytes[i] = static_cast<char>('a' + i / 4096 % 26);
    }
    write_file(root / (L"tool\\" + quest), bytes);
    write_file(root / L"images\\a.xci", "package 0100B00000002000.nsp\n");
    console_options options;
    options.interrupt_when = [&] { return exists(away / L"quorvane-copy.partial"); };

    console_result result = run_library(away.path(), options);
    EXPECT_TRUE(result.interrupted);
    EXPECT_EQ(result.output, crlf(banner + renaming + interrupted(quest) + processed(0)));
    EXPECT_EQ(result.status, control_c_exit);
    EXPECT_EQ(tree(away.path()), std::vector<std::wstring>{});
    EXPECT_TRUE(read_file(root / (L"tool\\" + quest)) == bytes) << "the package changed";
    EXPECT_TRUE(converter_log(root / L"tool").empty());
    EXPECT_EQ(result.titles.back(), before);
}

// After a conversion the run stops between two images too: the copy of the new package to
// another volume is abandoned, the package stays whole where the converter made it, and the
// image that waits is not started.
TEST_F(Console, CtrlCDuringTheCopyAfterAConversionStartsNoFurtherImage) {
    if (other_drive().empty()) {
        GTEST_SKIP() << "no other volume mapped";
    }
    scratch_folder away(other_drive());
    const std::size_t size = std::size_t{256} * 1024 * 1024;
    write_file(root / L"images\\a.xci",
               "package 0100A5C000001000.nsp " + std::to_string(size) + "\n");
    write_file(root / L"images\\b.xci", "package 0100B00000002000.nsp\n");
    console_options options;
    options.interrupt_when = [&] { return exists(away / L"quorvane-copy.partial"); };

    console_result result = run_library(away.path(), options);
    EXPECT_TRUE(result.interrupted);
    EXPECT_EQ(result.output, crlf(banner + converting + renaming + interrupted(quest) +
                                  tally(1, {}, 0) + converted(1)));
    EXPECT_EQ(result.status, control_c_exit);
    EXPECT_EQ(tree(away.path()), std::vector<std::wstring>{});
    // What the stand-in writes: the image's path, then dots.
    std::string made = "package made from " + utf8(root / L"images\\a.xci") + "\n";
    made.resize(size, '.');
    EXPECT_TRUE(read_file(root / (L"tool\\" + quest)) == made) << "the package changed";
    EXPECT_EQ(converter_log(root / L"tool").size(), 1u);
    EXPECT_EQ(result.titles.back(), before);
}

} // namespace
