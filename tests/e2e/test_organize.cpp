// Whole runs that move packages: those waiting in the converter's folder before the run and
// those the converter makes, renamed from the title list.
#include "expected_messages.hpp"
#include "files.hpp"
#include "runner.hpp"
#include "stand_in.hpp"
#include "text.hpp"
#include "title_list.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <memory>
#include <thread>

using namespace e2e;
using namespace support;

namespace {

// Three titles of the list and one that is not in it.
const std::wstring quest = L"0100A5C000001000";
const std::wstring tale = L"0100B00000002000";
const std::wstring short_id = L"0100B00000003000";
const std::wstring unlisted = L"0100C00000004000";
const std::wstring quest_name = L"Sample Quest (Rev 1) NX_Eur.nsp";
const std::wstring tale_name = L"Other Tale (v2) NX_USA.nsp";
// Sixteen characters before its extension, like a title identifier.
const std::wstring short_name = L"Quest (v2) NX_EU.nsp";

const std::vector<title_row> standard_rows = {
    {L"0100a5c000001000", L"Sample Quest", L"Rev. 1", L"Eur"},
    {tale, L"Other: Tale", L"v2", L"USA"},
    {short_id, L"Quest", L"v2", L"EU"},
};

// An image for the stand-in converter: the instructions it follows.
std::string makes_package(const std::wstring& id, const std::string& print = "") {
    return (print.empty() ? "" : "print " + print + "\n") + "package " + utf8(id) + ".nsp\n";
}

std::wstring nsp(const std::wstring& id) {
    return id + L".nsp";
}

std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find("\r\n", at), text.size());
        if (end > at) {
            lines.push_back(text.substr(at, end - at));
        }
        at = end + 2;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A pass goes through the packages in the order the system lists them, which nothing fixes:
// the output is `start`, the lines of `middle` in any order, then `end`.
void expect_in_any_order(const std::string& output, const std::string& start,
                         const std::string& middle, const std::string& end) {
    const std::string first = crlf(start);
    const std::string last = crlf(end);
    ASSERT_GE(output.size(), first.size() + last.size()) << output;
    EXPECT_EQ(output.substr(0, first.size()), first);
    EXPECT_EQ(output.substr(output.size() - last.size()), last);
    EXPECT_EQ(sorted_lines(output.substr(first.size(), output.size() - first.size() - last.size())),
              sorted_lines(crlf(middle)));
}

// A destination beside the library, and one on another volume where the test bed maps one: a
// package reaches the one by a rename and the other by a copy.
class both_volumes {
  public:
    explicit both_volumes(const std::wstring& here) : paths_{here} {
        if (!other_drive().empty()) {
            away_ = std::make_unique<scratch_folder>(other_drive());
            paths_.push_back(away_->path());
        }
    }

    const std::vector<std::wstring>& paths() const {
        return paths_;
    }

  private:
    std::vector<std::wstring> paths_;
    std::unique_ptr<scratch_folder> away_;
};

// A library: an image folder, a destination, the stand-in converter in its own folder, and the
// title list in the working directory.
class Organize : public ::testing::Test {
  protected:
    void SetUp() override {
        make_folders(root / L"images");
        make_folders(root / L"out");
        install_stand_in(root / L"tool");
        write_titles(standard_rows);
    }

    void write_titles(const std::vector<title_row>& rows) {
        write_title_list(root / L"titles.dat", rows);
    }

    void wait(const std::wstring& relative, const std::string& bytes = "waiting package") {
        write_file(root / (L"tool\\" + relative), bytes);
    }

    run_result run_with(const std::wstring& destination) {
        return run_quorvane({root / L"images", destination, root / L"tool\\4nxci.exe"},
                            {root.path(), "", {}});
    }

    run_result run_library() {
        return run_with(root / L"out");
    }

    std::vector<std::wstring> tool_packages() {
        std::vector<std::wstring> out;
        for (const std::wstring& entry : tree(root / L"tool")) {
            if (entry.size() > 4 && entry.compare(entry.size() - 4, 4, L".nsp") == 0) {
                out.push_back(entry);
            }
        }
        return out;
    }

    scratch_folder root;
};

TEST_F(Organize, PackagesWaitingAndPackagesMadeByConversionsAreMoved) {
    wait(nsp(quest), "left by an earlier run");
    wait(nsp(unlisted));
    write_file(root / L"images\\a.xci", makes_package(tale, "converting a"));
    write_file(root / L"images\\b.xci", "print failing b\nexit 3\n");

    run_result result = run_library();
    // The unlisted package stays and is offered again by every pass.
    EXPECT_EQ(result.output,
              crlf(banner + renaming + renamed(nsp(quest), quest_name) + not_listed(nsp(unlisted)) +
                   converting + "converting a\n" + renaming + renamed(nsp(tale), tale_name) +
                   not_listed(nsp(unlisted)) + "failing b\n" +
                   conversion_failed(L"b.xci", "EXIT STATUS 3") + resuming +
                   tally(1, {L"b.xci"}, 2, {{1, "NOT LISTED"}}) + converted_and_organized(1, 2)));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(tree(root / L"out"), (std::vector<std::wstring>{tale_name, quest_name}));
    EXPECT_EQ(read_file(root / (L"out\\" + quest_name)), "left by an earlier run");
    EXPECT_EQ(tool_packages(), std::vector<std::wstring>{nsp(unlisted)});
}

TEST_F(Organize, TheSummaryCountsTheFirstPassAndTheConversions) {
    wait(nsp(quest));
    wait(nsp(tale));
    run_result result = run_library();
    EXPECT_EQ(result.output,
              crlf(banner + renaming + renamed(nsp(quest), quest_name) +
                   renamed(nsp(tale), tale_name) + no_images + tally(0, {}, 2) + processed(2)));

    write_file(root / L"images\\a.xci", makes_package(short_id));
    write_file(root / L"images\\sub\\b.xci", makes_package(unlisted));
    result = run_library();
    EXPECT_EQ(result.output,
              crlf(banner + converting + renaming + renamed(nsp(short_id), short_name) + renaming +
                   not_listed(nsp(unlisted)) + tally(2, {}, 1, {{1, "NOT LISTED"}}) +
                   converted(2)));
    EXPECT_EQ(result.status, 0);
}

TEST_F(Organize, WithoutARowPackagesAreOnlyLookedUp) {
    struct list_case {
        std::string name;
        bool present;
        std::string expected_start;
    };
    const list_case cases[] = {
        {"no titles.dat", false, titles_missing},
        {"an empty titles.dat", true, renaming},
    };
    for (const list_case& c : cases) {
        write_file(root / L"titles.dat", "");
        if (!c.present) {
            remove_tree(root / L"titles.dat");
        }
        wait(nsp(quest));
        wait(L"short.nsp");
        run_result result = run_library();
        EXPECT_EQ(result.output,
                  crlf(banner + c.expected_start + not_listed(nsp(quest)) + no_images +
                       tally(0, {}, 0, {{1, "NOT LISTED"}}) + processed(0)))
            << c.name;
        EXPECT_TRUE(tree(root / L"out").empty()) << c.name;
        EXPECT_EQ(tool_packages(), (std::vector<std::wstring>{nsp(quest), L"short.nsp"})) << c.name;
    }
}

TEST_F(Organize, PackagesBelowTheConverterFolderAreGatheredButNotCapitalExtensions) {
    wait(L"sub\\deeper\\" + nsp(quest));
    wait(tale + L".NSP");
    wait(L"4nxci_extracted_xci\\" + nsp(short_id));
    run_result result = run_library();
    EXPECT_EQ(result.output,
              crlf(banner + renaming + renamed(nsp(short_id), short_name) +
                   renamed(nsp(quest), quest_name) + no_images + tally(0, {}, 2) + processed(2)));
    EXPECT_EQ(tree(root / L"out"), (std::vector<std::wstring>{short_name, quest_name}));
    EXPECT_EQ(tool_packages(), std::vector<std::wstring>{});
    EXPECT_TRUE(exists(root / (L"tool\\" + tale + L".NSP")));
}

// It is refused at the start, before any package is looked at or any image converted.
TEST_F(Organize, ADestinationThatIsAFileTakesNothing) {
    write_file(root / L"out.txt", "a file");
    wait(nsp(quest));
    write_file(root / L"images\\a.xci", makes_package(tale));
    run_result result = run_with(root / L"out.txt");
    EXPECT_EQ(result.output, crlf(banner + invalid_destination + ansi(root / L"out.txt") +
                                  attempting_to_create + destination_not_made + pause));
    EXPECT_EQ(result.status, -4);
    EXPECT_EQ(read_file(root / L"out.txt"), "a file");
    EXPECT_EQ(tool_packages(), std::vector<std::wstring>{nsp(quest)});
    EXPECT_TRUE(converter_log(root / L"tool").empty());
}

TEST_F(Organize, ADestinationInsideTheConverterFolderIsListedAgain) {
    make_folders(root / L"tool\\out");
    wait(nsp(short_id));
    write_file(root / L"images\\a.xci", makes_package(quest));
    run_result result = run_with(root / L"tool\\out");
    // The renamed package is offered again; its new name is not a title identifier.
    EXPECT_EQ(result.output,
              crlf(banner + renaming + renamed(nsp(short_id), short_name) + converting + renaming +
                   renamed(nsp(quest), quest_name) + not_listed(short_name) +
                   tally(1, {}, 2, {{1, "NOT LISTED"}}) + converted_and_organized(1, 2)));
    EXPECT_EQ(tree(root / L"tool\\out"), (std::vector<std::wstring>{short_name, quest_name}));
}

TEST_F(Organize, ATakenNameMovesNothingUntilItIsFree) {
    write_file(root / (L"out\\" + quest_name), "already there");
    wait(nsp(quest), "the package");
    for (int pass = 0; pass < 2; ++pass) {
        run_result result = run_library();
        EXPECT_EQ(result.output,
                  crlf(banner + renaming + not_moved(nsp(quest), "NAME TAKEN") + no_images +
                       tally(0, {}, 0, {{1, "NAME TAKEN"}}) + processed(0)))
            << pass;
        EXPECT_EQ(read_file(root / (L"out\\" + quest_name)), "already there") << pass;
        EXPECT_EQ(read_file(root / (L"tool\\" + nsp(quest))), "the package") << pass;
    }
    remove_tree(root / (L"out\\" + quest_name));
    run_result result = run_library();
    EXPECT_EQ(result.output, crlf(banner + renaming + renamed(nsp(quest), quest_name) + no_images +
                                  tally(0, {}, 1) + processed(1)));
    EXPECT_EQ(read_file(root / (L"out\\" + quest_name)), "the package");
}

struct refusal_case {
    std::string reason;
    std::string tallied; // the reason as the tally counts it
    // The volume of the destination: empty for that of the temporary folder.
    std::wstring volume;
    bool name_taken;
};

// Every pass after a conversion offers the package again; only the first says why it stays.
TEST_F(Organize, APackageThatStaysIsNamedOnceInARunWithTheReason) {
    const refusal_case cases[] = {
        {"NAME TAKEN", "NAME TAKEN", L"", true},
        {"VOLUME FULL", "COULD NOT BE MOVED", small_drive(), false},
    };
    for (const refusal_case& c : cases) {
        if (!c.name_taken && c.volume.empty()) {
            std::cout << "no small volume mapped (it needs root): " << c.reason << " not tried\n";
            continue;
        }
        scratch_folder destination(c.volume);
        if (c.name_taken) {
            write_file(destination / quest_name, "already there");
        }
        const std::string bytes(std::size_t{3} * 1024 * 1024, 'p');
        write_file(root / (L"tool\\" + nsp(quest)), bytes);
        for (const wchar_t* image : {L"a.xci", L"b.xci", L"c.xci"}) {
            write_file(root / (L"images\\" + std::wstring(image)), "exit 0\n");
        }
        run_result result = run_with(destination.path());
        EXPECT_EQ(result.output,
                  crlf(banner + renaming + not_moved(nsp(quest), c.reason) + converting + renaming +
                       renaming + renaming +
                       tally({3, {L"a.xci", L"b.xci", L"c.xci"}}, {}, 0, {{1, c.tallied}}) +
                       converted(3)))
            << c.reason;
        EXPECT_EQ(result.status, 0) << c.reason;
        EXPECT_TRUE(read_file(root / (L"tool\\" + nsp(quest))) == bytes) << c.reason;
    }
}

// The destination is moved away while the first image converts, as when its drive is unplugged:
// no package can reach it. Each says why, once in the run (the second pass offers the first
// image's packages again without a word), and the tally counts all three as staying.
TEST_F(Organize, APackageThatCannotReachADestinationRemovedDuringTheRunSaysWhy) {
    const std::wstring name = L"quorvane-test-waiting-" + std::to_wstring(GetCurrentProcessId());
    HANDLE waiting = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(waiting, nullptr);
    write_file(root / L"images\\a.xci",
               makes_package(quest) + makes_package(tale) + "wait 60000\n");
    write_file(root / L"images\\b.xci", makes_package(short_id));

    run_result result;
    std::thread run([&] {
        result = run_quorvane({root / L"images", root / L"out", root / L"tool\\4nxci.exe"},
                              {root.path(), "", {{L"QUORVANE_STAND_IN_WAITING", name}}});
    });
    const bool held = WaitForSingleObject(waiting, 60000) == WAIT_OBJECT_0;
    CloseHandle(waiting);
    EXPECT_TRUE(held) << "the converter never reached its wait";
    EXPECT_TRUE(MoveFileW((root / L"out").c_str(), (root / L"moved away").c_str()))
        << GetLastError();
    end_processes_of(root / L"tool\\4nxci.exe", 0);
    run.join();

    expect_in_any_order(result.output, banner + converting + renaming,
                        not_moved(nsp(quest), "DESTINATION GONE") +
                            not_moved(nsp(tale), "DESTINATION GONE"),
                        renaming + not_moved(nsp(short_id), "DESTINATION GONE") +
                            tally(2, {}, 0, {{3, "COULD NOT BE MOVED"}}) + converted(2));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(tool_packages(), (std::vector<std::wstring>{nsp(quest), nsp(tale), nsp(short_id)}));
    EXPECT_FALSE(exists(root / L"out"));
    EXPECT_EQ(tree_but_lock(root / L"moved away"), std::vector<std::wstring>{});
}

// Another program holds the list: the run says so rather than only that no title is listed.
TEST_F(Organize, ATitleListThatCannotBeReadIsNamedWithTheReason) {
    wait(nsp(quest));
    HANDLE held = CreateFileW((root / L"titles.dat").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    run_result result = run_library();
    CloseHandle(held);
    EXPECT_EQ(result.output,
              crlf(banner + titles_unreadable("FILE IN USE") + not_listed(nsp(quest)) + no_images +
                   tally(0, {}, 0, {{1, "NOT LISTED"}}) + processed(0)));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(tool_packages(), std::vector<std::wstring>{nsp(quest)});
}

TEST_F(Organize, PackagesMoveToAnotherVolume) {
    if (other_drive().empty()) {
        GTEST_SKIP() << "no other volume mapped";
    }
    scratch_folder away(other_drive());
    std::string bytes(1024 * 1024 + 3, 'p');
    wait(nsp(quest), bytes);
    write_file(root / L"images\\a.xci", makes_package(tale));
    // The destination's own closing separator is kept: the new path holds two in a row.
    run_result result = run_with(away.path() + L"\\");
    EXPECT_EQ(result.output, crlf(banner + renaming + renamed(nsp(quest), quest_name) + converting +
                                  renaming + renamed(nsp(tale), tale_name) + tally(1, {}, 2) +
                                  converted_and_organized(1, 2)));
    EXPECT_EQ(tree(away.path()), (std::vector<std::wstring>{tale_name, quest_name}));
    EXPECT_EQ(read_file(away / quest_name), bytes);
    EXPECT_EQ(tool_packages(), std::vector<std::wstring>{});
}

TEST_F(Organize, AFullVolumeLeavesThePackageInPlace) {
    if (small_drive().empty()) {
        GTEST_SKIP() << "no small volume mapped (it needs root)";
    }
    scratch_folder away(small_drive());
    const std::string bytes(std::size_t{3} * 1024 * 1024, 'p');
    wait(nsp(quest), bytes);
    wait(nsp(tale), "a small package");
    run_result result = run_with(away.path());
    EXPECT_EQ(result.output, crlf(banner + renaming + not_moved(nsp(quest), "VOLUME FULL") +
                                  renamed(nsp(tale), tale_name) + no_images +
                                  tally(0, {}, 1, {{1, "COULD NOT BE MOVED"}}) + processed(1)));
    EXPECT_EQ(tree(away.path()), std::vector<std::wstring>{tale_name});
    EXPECT_EQ(read_file(root / (L"tool\\" + nsp(quest))), bytes);
}

TEST_F(Organize, AnEmptyQualifierAndSeparatorsInTheSuffix) {
    write_titles({{quest, L"Sample Quest", L"", L"Eur"},
                  {tale, L"Other Tale", L"v2", L"Eur/Jpn"},
                  {short_id, L"Other Tale", L"v2", L"Eur\\Jpn"}});
    // Folders of those names would take the package, were it moved.
    make_folders(root / L"out\\Other Tale (v2) NX_Eur");
    wait(nsp(quest));
    wait(nsp(tale));
    wait(nsp(short_id));
    run_result result = run_library();
    expect_in_any_order(result.output, banner + renaming,
                        renamed(nsp(quest), L"Sample Quest () NX_Eur.nsp") +
                            not_moved(nsp(tale), "NAME NOT ALLOWED") +
                            not_moved(nsp(short_id), "NAME NOT ALLOWED"),
                        no_images + tally(0, {}, 1, {{2, "COULD NOT BE MOVED"}}) + processed(1));
    EXPECT_EQ(tree(root / L"out"), (std::vector<std::wstring>{L"Other Tale (v2) NX_Eur\\",
                                                              L"Sample Quest () NX_Eur.nsp"}));
    EXPECT_EQ(tool_packages(), (std::vector<std::wstring>{nsp(tale), nsp(short_id)}));
}

// The output is redirected here, so it holds the ANSI code page (1252 in the test bed).
TEST_F(Organize, ANameTheOutputCannotShowLeavesLaterLinesInPlace) {
    write_titles({{quest, L"Sample Quest", L"Rev 1", L"Eur \u3042"}, standard_rows[1]});
    wait(nsp(quest));
    wait(nsp(tale));
    run_result result = run_library();
    EXPECT_EQ(result.output,
              crlf(banner + renaming + renamed(nsp(quest), L"Sample Quest (Rev 1) NX_Eur ?.nsp") +
                   renamed(nsp(tale), tale_name) + no_images + tally(0, {}, 2) + processed(2)));
    EXPECT_EQ(tree(root / L"out"),
              (std::vector<std::wstring>{tale_name, L"Sample Quest (Rev 1) NX_Eur \u3042.nsp"}));
}

// The output is redirected here, so it holds code page 1252, which has no Cyrillic: such a name
// is shown with the replacement character, and the run goes on. The program can make one itself.
TEST_F(Organize, ANameTheCodePageCannotShowIsReportedAndTheRunGoesOn) {
    write_titles({{quest, L"\u0418\u0433\u0440\u0430 \u041e\u0434\u0438\u043d", L"", L""}});
    make_folders(root / L"tool\\out");
    wait(nsp(quest));
    wait(L"0100A5C00000100\u0416.nsp");
    write_file(root / L"images\\a.xci", "exit 0\n");

    run_result result = run_with(root / L"tool\\out");
    const std::string unshown = "\nERROR: TITLE IS NOT IN TITLES.dat: 0100A5C00000100?.nsp\n";
    EXPECT_EQ(result.output,
              crlf(banner + renaming + "\n\nRENAMED: " + ansi(nsp(quest)) +
                   " to ???? ???? () NX_.nsp\n\n" + unshown + converting + renaming + unshown +
                   "\nERROR: TITLE IS NOT IN TITLES.dat: ???? ???? () NX_.nsp\n" +
                   tally({1, {L"a.xci"}}, {}, 1, {{2, "NOT LISTED"}}) +
                   converted_and_organized(1, 2)));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(
        tree(root / L"tool\\out"),
        std::vector<std::wstring>{L"\u0418\u0433\u0440\u0430 \u041e\u0434\u0438\u043d () NX_.nsp"});
}

// A control character, ":" (a stream of another file on NTFS) or a character that Windows
// refuses in a name: nothing is made in the destination, whichever volume it is on, and each
// package that stays is named, as any other.
TEST_F(Organize, ANewNameThatWindowsWouldRefuseOrMisreadIsNotMoved) {
    const std::wstring suffixes[] = {std::wstring(L"Nul\0sfx", 7),
                                     L"Eur:Jpn",
                                     L"Eur*",
                                     L"Eur?",
                                     L"Eur\"",
                                     L"Eur<",
                                     L"Eur>",
                                     L"Eur|Jpn",
                                     L"Eur\tJpn",
                                     L"Eur\x1f"};
    std::vector<title_row> rows;
    std::vector<std::wstring> packages;
    std::string lines;
    for (const std::wstring& suffix : suffixes) {
        const std::wstring id = L"0100D00000000" + std::to_wstring(100 + rows.size());
        rows.push_back({id, L"Name", L"Q", suffix});
        packages.push_back(nsp(id));
        lines += not_moved(packages.back(), "NAME NOT ALLOWED");
        wait(packages.back());
    }
    write_titles(rows);
    const both_volumes destinations(root / L"out");
    for (const std::wstring& destination : destinations.paths()) {
        SCOPED_TRACE(utf8(destination));
        run_result result = run_with(destination);
        expect_in_any_order(result.output, banner + renaming, lines,
                            no_images + tally(0, {}, 0, {{10, "COULD NOT BE MOVED"}}) +
                                processed(0));
        EXPECT_TRUE(tree(destination).empty()) << utf8(destination);
        EXPECT_EQ(tool_packages(), packages) << utf8(destination);
    }
}

// The copy's temporary name is short: a name as long as a volume takes still moves across.
TEST_F(Organize, ANameOfTwoHundredAndFiftyCharactersMovesToAnotherVolume) {
    if (other_drive().empty()) {
        GTEST_SKIP() << "no other volume mapped";
    }
    scratch_folder away(other_drive());
    const std::wstring long_name = std::wstring(234, L'x') + L" (v1) NX_Eur.nsp";
    ASSERT_EQ(long_name.size(), 250u);
    write_titles({{quest, std::wstring(234, L'x'), L"v1", L"Eur"}});
    const std::string bytes(std::size_t{1024} * 1024 + 5, 'l');
    wait(nsp(quest), bytes);

    run_result result = run_with(away.path());
    EXPECT_EQ(result.output, crlf(banner + renaming + renamed(nsp(quest), long_name) + no_images +
                                  tally(0, {}, 1) + processed(1)));
    EXPECT_EQ(tree(away.path()), std::vector<std::wstring>{long_name});
    EXPECT_EQ(read_file(away / long_name), bytes);
    EXPECT_EQ(tool_packages(), std::vector<std::wstring>{});
}

struct name_length_case {
    std::size_t length; // of the new name
    bool moved;
};

// A file name holds 255 characters at most, on any volume; a longer new name is said to be too
// long, not that something was not found.
TEST_F(Organize, ANewNameTooLongForAFileNameIsNamedAsSuch) {
    const both_volumes destinations(root / L"out");
    const std::wstring rest = L" (v1) NX_Eur.nsp";
    const name_length_case cases[] = {{255, true}, {256, false}, {300, false}};
    for (const std::wstring& destination : destinations.paths()) {
        for (const name_length_case& c : cases) {
            SCOPED_TRACE(utf8(destination) + ", " + std::to_string(c.length));
            const std::wstring name = std::wstring(c.length - rest.size(), L'n');
            write_titles({{quest, name, L"v1", L"Eur"}});
            wait(nsp(quest));
            run_result result = run_with(destination);
            const std::string line =
                c.moved ? renamed(nsp(quest), name + rest) : not_moved(nsp(quest), "PATH TOO LONG");
            const std::string counts =
                c.moved ? tally(0, {}, 1) : tally(0, {}, 0, {{1, "COULD NOT BE MOVED"}});
            EXPECT_EQ(result.output, crlf(banner + renaming + line + no_images + counts +
                                          processed(c.moved ? 1 : 0)));
            EXPECT_EQ(tree(destination), c.moved ? std::vector<std::wstring>{name + rest}
                                                 : std::vector<std::wstring>{});
            EXPECT_EQ(tool_packages(), c.moved ? std::vector<std::wstring>{}
                                               : std::vector<std::wstring>{nsp(quest)});
            remove_tree(destination + L"\\" + name + rest);
            remove_tree(root / (L"tool\\" + nsp(quest)));
        }
    }
}

// Moving a link would move the file it leads to, from outside the three folders, into the
// destination, or delete it after the copy to another volume. It is passed over at every pass,
// named once, and neither it nor what it leads to changes.
TEST_F(Organize, AWaitingPackageThatIsALinkIsPassedOver) {
    write_file(root / L"elsewhere\\precious.nsp", "the user's own file");
    link_guard link(root / L"tool", nsp(quest), L"..\\elsewhere\\precious.nsp", false);
    if (!link.made()) {
        GTEST_SKIP() << "links cannot be made here";
    }
    write_file(root / L"images\\a.xci", "exit 0\n");
    const both_volumes destinations(root / L"out");
    for (const std::wstring& destination : destinations.paths()) {
        SCOPED_TRACE(utf8(destination));
        run_result result = run_with(destination);
        EXPECT_EQ(result.output,
                  crlf(banner + renaming + not_moved(nsp(quest), "A LINK") + converting + renaming +
                       tally({1, {L"a.xci"}}, {}, 0, {{1, "COULD NOT BE MOVED"}}) + converted(1)));
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(tree(destination).empty());
        EXPECT_EQ(tree(root / L"elsewhere"), std::vector<std::wstring>{L"precious.nsp"});
        EXPECT_EQ(read_file(root / L"elsewhere\\precious.nsp"), "the user's own file");
        EXPECT_EQ(tool_packages(), std::vector<std::wstring>{nsp(quest)});
    }
}

// Deleting it after the copy would be refused, so it is not copied at all, at any pass: nothing
// but the run's lock is ever made in the destination.
TEST_F(Organize, APackageThatCannotBeDeletedIsNeverCopiedToAnotherVolume) {
    if (other_drive().empty()) {
        GTEST_SKIP() << "no other volume mapped";
    }
    scratch_folder away(other_drive());
    const std::wstring package = root / (L"tool\\" + nsp(quest));
    const std::string bytes(std::size_t{1024} * 1024, 'r');
    wait(nsp(quest), bytes);
    set_read_only(package, true);
    write_file(root / L"images\\a.xci", "exit 0\n");
    write_file(root / L"images\\b.xci", "exit 0\n");

    folder_watch watch(away.path());
    run_result result = run_with(away.path());
    EXPECT_EQ(watch.end(), std::vector<std::wstring>{lock_file_name});
    set_read_only(package, false);
    EXPECT_EQ(result.output,
              crlf(banner + renaming + not_moved(nsp(quest), "ACCESS DENIED") + converting +
                   renaming + renaming +
                   tally({2, {L"a.xci", L"b.xci"}}, {}, 0, {{1, "COULD NOT BE MOVED"}}) +
                   converted(2)));
    EXPECT_TRUE(tree(away.path()).empty());
    EXPECT_EQ(read_file(package), bytes);
}

// The package is made read-only while its copy to another volume is under way, after the check
// that it could be deleted: once the copy is whole the deletion is refused, and the copy goes
// again, so that the package is still only at its old place.
TEST_F(Organize, APackageWhoseDeletionIsRefusedAfterItsCopyStaysOnlyAtItsOldPlace) {
    if (other_drive().empty()) {
        GTEST_SKIP() << "no other volume mapped";
    }
    scratch_folder away(other_drive());
    const std::wstring package = root / (L"tool\\" + nsp(quest));
    const std::string bytes(std::size_t{256} * 1024 * 1024, 'r');
    wait(nsp(quest), bytes);
    std::atomic<bool> ended{false};
    std::thread refuser([&] {
        while (!ended && !exists(away / L"quorvane-copy.partial")) {
            Sleep(1);
        }
        set_read_only(package, true);
    });
    run_result result = run_with(away.path());
    ended = true;
    refuser.join();
    set_read_only(package, false);
    EXPECT_EQ(result.output,
              crlf(banner + renaming + not_moved(nsp(quest), "ACCESS DENIED") + no_images +
                   tally(0, {}, 0, {{1, "COULD NOT BE MOVED"}}) + processed(0)));
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(tree(away.path()).empty());
    EXPECT_TRUE(read_file(package) == bytes) << "the package changed";
}

// Under Wine a read-only volume reports the deletion of a file that it keeps: the copy goes
// again, and the package stays only at its old place.
TEST_F(Organize, AVolumeThatKeepsADeletedPackageGetsNoCopy) {
    if (read_only_drive().empty()) {
        GTEST_SKIP() << "no read-only volume mapped (it needs root)";
    }
    scratch_folder contents(read_only_drive_contents());
    const std::wstring tool =
        read_only_drive() + contents.path().substr(read_only_drive_contents().size()) + L"\\tool";
    const std::string bytes(std::size_t{1024} * 1024 + 7, 'o');
    write_file(contents / L"tool\\4nxci.exe", "any file will do");
    write_file(contents / (L"tool\\" + nsp(quest)), bytes);

    run_result result = run_quorvane({root / L"images", root / L"out", tool + L"\\4nxci.exe"},
                                     {root.path(), "", {}});
    EXPECT_EQ(result.output,
              crlf(banner + renaming + not_moved(nsp(quest), "VOLUME READ-ONLY") + no_images +
                   tally(0, {}, 0, {{1, "COULD NOT BE MOVED"}}) + processed(0)));
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(tree(root / L"out").empty());
    EXPECT_TRUE(read_file(tool + L"\\" + nsp(quest)) == bytes) << "the package changed";
}

// The copy goes in blocks of 1 MiB. With 1.5 MiB free, the second and last block of a package
// of 1.75 MiB fits only in part: nothing takes the new name, and the package stays whole at its
// old place.
TEST_F(Organize, AVolumeThatFillsDuringTheLastBlockTakesNothing) {
    if (small_drive().empty()) {
        GTEST_SKIP() << "no small volume mapped (it needs root)";
    }
    scratch_folder away(small_drive());
    const std::uint64_t mebibyte = std::uint64_t{1024} * 1024;
    ULARGE_INTEGER free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(away.path().c_str(), &free, nullptr, nullptr));
    ASSERT_GE(free.QuadPart, 3 * mebibyte / 2);
    write_file(away / L"filler",
               std::string(static_cast<std::size_t>(free.QuadPart - 3 * mebibyte / 2), 'f'));
    const std::string bytes(static_cast<std::size_t>(7 * mebibyte / 4), 'p');
    wait(nsp(quest), bytes);

    run_result result = run_with(away.path());
    EXPECT_EQ(result.output,
              crlf(banner + renaming + not_moved(nsp(quest), "VOLUME FULL") + no_images +
                   tally(0, {}, 0, {{1, "COULD NOT BE MOVED"}}) + processed(0)));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(tree(away.path()), std::vector<std::wstring>{L"filler"});
    EXPECT_TRUE(read_file(root / (L"tool\\" + nsp(quest))) == bytes) << "the package changed";
}

} // namespace
