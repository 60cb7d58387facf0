// Moving one file into place, and the wide console stream that announces it.
#include "capture.hpp"
#include "console_report.hpp"
#include "expected_messages.hpp"
#include "faulty_system.hpp"
#include "files.hpp"
#include "organize.hpp"
#include "pfs0.hpp"
#include "platform/platform.hpp"
#include "recording_reporter.hpp"
#include "text.hpp"
#include "title_list.hpp"
#include "titles.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <thread>

using namespace support;

namespace {

system_interface system;
// The moves tell only their progress, which these tests do not follow.
recording_reporter report;

// Where a copy to another volume lies until it is whole, beside its new name.
const std::wstring partial_copy = L"quorvane-copy.partial";

// A package's worth of bytes that a truncated copy cannot pass for.
std::string package_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    }
    return bytes;
}

struct move_case {
    std::string name;
    std::wstring base; // empty: the temporary folder, on the same volume as the package
};

std::vector<move_case> destinations() {
    std::vector<move_case> cases = {{"same volume", L""}};
    if (!other_drive().empty()) {
        cases.push_back({"other volume", other_drive()});
    }
    return cases;
}

TEST(MoveFile, MovesTheWholeFileIntoAnotherFolder) {
    scratch_folder source;
    for (const move_case& c : destinations()) {
        scratch_folder destination(c.base);
        const std::string bytes = package_bytes(3 * 1024 * 1024 + 17);
        write_file(source / L"0100A5C000001000.nsp", bytes);

        const result<void> moved =
            move_file(system, source / L"0100A5C000001000.nsp", destination / L"Quest.nsp", report);
        EXPECT_TRUE(moved) << c.name;
        EXPECT_FALSE(moved.error()) << c.name;
        EXPECT_FALSE(exists(source / L"0100A5C000001000.nsp")) << c.name;
        EXPECT_EQ(tree(destination.path()), std::vector<std::wstring>{L"Quest.nsp"}) << c.name;
        EXPECT_EQ(read_file(destination / L"Quest.nsp"), bytes) << c.name;
    }
}

TEST(MoveFile, NeverReplacesAFileOfTheNewName) {
    scratch_folder source;
    for (const move_case& c : destinations()) {
        scratch_folder destination(c.base);
        write_file(source / L"package.nsp", "the package");
        write_file(destination / L"Quest.nsp", "already there");

        const result<void> moved =
            move_file(system, source / L"package.nsp", destination / L"Quest.nsp", report);
        EXPECT_FALSE(moved) << c.name;
        EXPECT_EQ(moved.error(), std::errc::file_exists) << c.name;
        EXPECT_EQ(read_file(source / L"package.nsp"), "the package") << c.name;
        EXPECT_EQ(tree(destination.path()), std::vector<std::wstring>{L"Quest.nsp"}) << c.name;
        EXPECT_EQ(read_file(destination / L"Quest.nsp"), "already there") << c.name;
    }
}

TEST(MoveFile, AMissingDestinationFolderLeavesTheFileInPlace) {
    scratch_folder source;
    for (const move_case& c : destinations()) {
        scratch_folder destination(c.base);
        write_file(source / L"package.nsp", "the package");

        const result<void> moved =
            move_file(system, source / L"package.nsp", destination / L"gone\\Quest.nsp", report);
        EXPECT_FALSE(moved) << c.name;
        EXPECT_EQ(moved.error(), std::errc::no_such_file_or_directory) << c.name;
        EXPECT_EQ(read_file(source / L"package.nsp"), "the package") << c.name;
        EXPECT_TRUE(tree(destination.path()).empty()) << c.name;
    }
}

// A copy that an interrupted run left on the other volume must not keep the package out.
TEST(MoveFile, ALeftOverPartialCopyIsReplacedByTheWholeFile) {
    if (other_drive().empty()) {
        GTEST_SKIP() << "no other volume mapped";
    }
    scratch_folder source;
    scratch_folder destination(other_drive());
    const std::string bytes = package_bytes(100000);
    write_file(source / L"package.nsp", bytes);
    write_file(destination / partial_copy, "the first half of a copy");

    EXPECT_TRUE(move_file(system, source / L"package.nsp", destination / L"Quest.nsp", report));
    EXPECT_EQ(tree(destination.path()), std::vector<std::wstring>{L"Quest.nsp"});
    EXPECT_EQ(read_file(destination / L"Quest.nsp"), bytes);
    EXPECT_FALSE(exists(source / L"package.nsp"));
}

// Across volumes the source is deleted last; when that is refused, the copy goes again, so that
// the package exists once.
TEST(MoveFile, ASourceThatCannotBeDeletedStaysTheOnlyCopy) {
    if (other_drive().empty()) {
        GTEST_SKIP() << "no other volume mapped";
    }
    scratch_folder source;
    scratch_folder destination(other_drive());
    write_file(source / L"package.nsp", "the package");
    set_read_only(source / L"package.nsp", true);

    const result<void> moved =
        move_file(system, source / L"package.nsp", destination / L"Quest.nsp", report);
    EXPECT_FALSE(moved);
    EXPECT_EQ(moved.error(), std::errc::permission_denied);
    set_read_only(source / L"package.nsp", false);
    EXPECT_EQ(read_file(source / L"package.nsp"), "the package");
    EXPECT_TRUE(tree(destination.path()).empty());
}

// The package's own time, not that of the move, whether the move renames it or copies it.
TEST(MoveFile, KeepsWhenThePackageWasLastWritten) {
    constexpr std::uint64_t long_ago = 126256467060000000; // 2001-02-03 04:05:06 UTC
    scratch_folder source;
    for (const move_case& c : destinations()) {
        scratch_folder destination(c.base);
        write_file(source / L"package.nsp", package_bytes(100000));
        set_last_written(source / L"package.nsp", long_ago);

        ASSERT_TRUE(move_file(system, source / L"package.nsp", destination / L"Quest.nsp", report))
            << c.name;
        EXPECT_EQ(last_written(destination / L"Quest.nsp"), long_ago) << c.name;
    }
}

// Takes a file's name in a folder as soon as anything else appears there: a move's copy on its
// way, which then cannot be renamed into place.
class name_taker {
  public:
    name_taker(const std::wstring& folder, const std::wstring& name)
        : watcher_([this, folder, name] { watch(folder, name); }) {}
    ~name_taker() {
        stop();
    }
    name_taker(const name_taker&) = delete;
    name_taker& operator=(const name_taker&) = delete;

    // Whether the name was taken while the copy lay beside it.
    bool stop() {
        stopped_ = true;
        if (watcher_.joinable()) {
            watcher_.join();
        }
        return taken_;
    }

  private:
    void watch(const std::wstring& folder, const std::wstring& name) {
        while (!stopped_) {
            for (const std::wstring& entry : tree(folder)) {
                if (entry != name) {
                    taken_ = take(folder + L"\\" + name);
                    return;
                }
            }
        }
    }

    // Fails when the copy has reached the name first.
    static bool take(const std::wstring& path) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return false;
        }
        DWORD written = 0;
        WriteFile(file, "taken", 5, &written, nullptr);
        CloseHandle(file);
        return true;
    }

    std::atomic<bool> stopped_{false};
    std::atomic<bool> taken_{false};
    std::thread watcher_;
};

// Only a name taken during the copy to another volume makes the last rename fail; the copy must
// not stay behind. A copy large enough to outlast the watcher's reaction sets the race up; when
// the copy still wins every time, the test is skipped rather than passed.
TEST(MoveFile, ACopyThatCannotTakeItsNameIsRemoved) {
    if (other_drive().empty()) {
        GTEST_SKIP() << "no other volume mapped";
    }
    scratch_folder source;
    const std::wstring package = source / L"0100A5C000001000.nsp";
    const std::string bytes = package_bytes(std::size_t{64} * 1024 * 1024);
    for (int attempt = 0; attempt < 3; ++attempt) {
        scratch_folder destination(other_drive());
        write_file(package, bytes);
        name_taker taker(destination.path(), L"Quest.nsp");
        const result<void> moved = move_file(system, package, destination / L"Quest.nsp", report);
        if (!taker.stop()) {
            ASSERT_TRUE(moved) << "nothing took the name, yet the move failed";
            continue;
        }
        EXPECT_FALSE(moved);
        EXPECT_EQ(moved.error(), std::errc::file_exists);
        EXPECT_EQ(tree(destination.path()), std::vector<std::wstring>{L"Quest.nsp"});
        EXPECT_EQ(read_file(destination / L"Quest.nsp"), "taken");
        EXPECT_TRUE(read_file(package) == bytes) << "the package changed";
        return;
    }
    GTEST_SKIP() << "every copy was complete before its name could be taken";
}

// The title list as the program reads it from the current directory.
title_table table_from(const std::vector<title_row>& rows) {
    scratch_folder folder;
    write_title_list(folder / L"titles.dat", rows);
    const current_directory in_folder(folder.path());
    title_table table;
    load_title_table(system, table);
    parse_title_lines(table);
    return table;
}

// A destination removed during the run (its drive unplugged, or the folder moved away) takes
// nothing. Each package says so, in place of the system's reason for whichever step of the move
// failed first (the rename, or the copy to another volume); a later pass offers it again without
// a word, and the tally counts it among those that could not be moved.
TEST(FilePackage, ADestinationRemovedDuringTheRunTakesNothingAndEachPackageSaysWhy) {
    const title_table table = table_from({{L"0100A5C000001000", L"Quest", L"Rev 1", L"Eur"}});
    for (const move_case& c : destinations()) {
        SCOPED_TRACE(c.name);
        run_state state;
        console_reporter console;
        scratch_folder root;
        scratch_folder volume(c.base);
        const std::wstring package = root / L"tool\\0100A5C000001000.nsp";
        const std::wstring out = volume / L"out";
        write_file(package, "the package");
        make_folders(out);
        ASSERT_EQ(captured_output([&] {
                      EXPECT_TRUE(file_package(system, package, out, table, state, console));
                  }),
                  crlf(renamed(L"0100A5C000001000.nsp", L"Quest (Rev 1) NX_Eur.nsp")));

        write_file(package, "the next package");
        remove_tree(out);
        for (const std::string& said :
             {crlf(not_moved(L"0100A5C000001000.nsp", "DESTINATION GONE")), std::string()}) {
            EXPECT_EQ(captured_output([&] {
                          EXPECT_FALSE(file_package(system, package, out, table, state, console));
                      }),
                      said);
        }
        EXPECT_EQ(read_file(package), "the next package");
        EXPECT_FALSE(exists(out));
        EXPECT_EQ(console.tally().packages_filed, 1u);
        EXPECT_EQ(
            console.tally().packages_staying,
            (std::map<std::wstring, staying_reason>{{package, staying_reason::destination_gone}}));
        EXPECT_EQ(state.stopped_at, L"");
    }
}

// Two packages whose titles give one new name: in a dry run the first would take it and the
// second would find it taken (or, when skipping duplicates, the same bytes as the first), in
// whichever order the folder gives them. Nothing is touched.
TEST(PreviewPackages, ANameThatAPackageBeforeWouldTakeCountsAsTaken) {
    const title_table table = table_from({{L"0100000000001000", L"Same", L"v1", L"Eur"},
                                          {L"0100000000002000", L"Same", L"v1", L"Eur"}});
    scratch_folder root;
    const std::wstring tool = root / L"tool";
    write_file(tool + L"\\4nxci.exe", "");
    make_folders(root / L"out");
    const run_paths paths{root / L"images",      true, root / L"out",
                          tool + L"\\4nxci.exe", tool, tool + L"\\4nxci_extracted_xci"};
    struct preview_case {
        std::string second_bytes;
        bool skip_duplicates;
        std::string second_line;
    };
    const preview_case cases[] = {
        {"the same bytes", false, "WOULD STAY (NAME TAKEN): "},
        {"other bytes", true, "WOULD STAY (NAME TAKEN): "},
        {"the same bytes", true, "DUPLICATE WOULD BE REMOVED: "},
    };
    for (const preview_case& c : cases) {
        write_file(tool + L"\\0100000000001000.nsp", "the same bytes");
        write_file(tool + L"\\sub\\0100000000002000.nsp", c.second_bytes);
        const std::vector<std::wstring> before = tree(root.path());
        run_state state;
        const std::string out = captured_output([&] {
            dry_run_reporter dry;
            preview_packages(system, paths, table, c.skip_duplicates, {}, state, dry);
            dry.run_ends();
        });
        const std::string summary = crlf(dry_run_summary(1, 0));
        ASSERT_GE(out.size(), summary.size()) << out;
        EXPECT_EQ(out.substr(out.size() - summary.size()), summary) << c.second_line;
        EXPECT_EQ(tree(root.path()), before);
        const std::size_t renamed_at = out.find("WOULD BE RENAMED: ");
        const std::size_t second_at = out.find(c.second_line);
        ASSERT_NE(renamed_at, std::string::npos) << out;
        ASSERT_NE(second_at, std::string::npos) << out;
        // Each line names the other package, and the two are all that is said before the
        // summary.
        const std::string first_name = out.substr(renamed_at + 18, 20);
        const std::string second_name = out.substr(second_at + c.second_line.size(), 20);
        EXPECT_NE(first_name, second_name);
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2 + 3) << out;
    }
}

struct judgement_case {
    std::string name;
    std::wstring title; // the package's title identifier
    std::string bytes;  // the package's
    bool link;          // the system takes it for a link
    std::optional<std::errc> header_refused;
    bool name_held; // its new name is there in the destination already
    std::optional<staying_reason> stays;
    std::string told; // what both runs tell of it
};

// One judgement of a package for the run and the dry run: each reason that it stays, in the
// order in which they are checked (a package with an unusable, overlong name that is also a link
// is judged by its name), and the run tells of it what the dry run says it would.
TEST(DecideFiling, TheRunAndTheDryRunJudgeEachPackageAlike) {
    const std::wstring listed = L"0100000000001000";
    const std::wstring forbidden = L"0100000000002000";
    const std::wstring overlong = L"0100000000003000";
    const std::wstring unlisted = L"0100000000009000";
    const title_table table = table_from({{listed, L"Alpha", L"Rev 1", L"Eur"},
                                          {forbidden, L"Beta", L"v1", L"Eur?"},
                                          {overlong, std::wstring(250, L'c'), L"v1", L"Eur"}});
    const std::string whole = "not a PFS0 package, so never judged by its header";
    const std::string cut = pfs0_package({{"a.nca", 3000}}).substr(0, 1000);
    const std::string alpha = "0100000000001000.nsp";
    const judgement_case cases[] = {
        {"not listed", unlisted, whole, false, std::nullopt, false, staying_reason::not_listed,
         "stays 0100000000009000.nsp NOT LISTED"},
        {"name not allowed", forbidden, whole, true, std::nullopt, false,
         staying_reason::name_not_allowed, "stays 0100000000002000.nsp NAME NOT ALLOWED"},
        {"too long", overlong, whole, true, std::nullopt, false, staying_reason::too_long,
         "stays 0100000000003000.nsp TOO LONG (PATH TOO LONG)"},
        {"a link", listed, cut, true, std::nullopt, true, staying_reason::link,
         "stays " + alpha + " A LINK"},
        {"its header unreadable", listed, whole, false, std::errc::permission_denied, true,
         staying_reason::not_moved, "stays " + alpha + " NOT MOVED (ACCESS DENIED)"},
        {"cut short", listed, cut, false, std::nullopt, true, staying_reason::cut_short,
         "cut short " + alpha},
        {"name taken", listed, whole, false, std::nullopt, true, staying_reason::name_taken,
         "stays " + alpha + " NAME TAKEN (NAME TAKEN)"},
        {"filed", listed, whole, false, std::nullopt, false, std::nullopt,
         "filed " + alpha + " as Alpha (Rev 1) NX_Eur.nsp"},
    };
    scratch_folder root;
    const std::wstring tool = root / L"tool";
    const run_paths paths{root / L"images",      true, root / L"out",
                          tool + L"\\4nxci.exe", tool, tool + L"\\4nxci_extracted_xci"};
    write_file(paths.converter, "");
    for (const judgement_case& c : cases) {
        remove_tree(paths.destination);
        make_folders(paths.destination);
        const std::wstring package = tool + L"\\" + c.title + L".nsp";
        write_file(package, c.bytes);
        if (c.name_held) {
            write_file(paths.destination + L"\\Alpha (Rev 1) NX_Eur.nsp", "held");
        }
        faulty_system faulty;
        faulty.on_is_link = [&](const std::wstring& path) {
            return c.link || faulty.real.is_link(path);
        };
        faulty.on_read_file_start = [&](const std::wstring& path, std::size_t limit) {
            return c.header_refused
                       ? result<platform::file_start>(std::make_error_code(*c.header_refused))
                       : faulty.real.read_file_start(path, limit);
        };
        const filing_decision decision =
            decide_filing(faulty, package, table, paths.destination, {});
        EXPECT_EQ(decision.stays, c.stays) << c.name;

        recording_reporter dry;
        run_state previewed;
        preview_packages(faulty, paths, table, false, {}, previewed, dry);
        EXPECT_EQ(dry.events, std::vector<std::string>{c.told}) << c.name;
        recording_reporter real;
        run_state state;
        static_cast<void>(organize_packages(faulty, paths, table, state, real));
        EXPECT_EQ(real.events, (std::vector<std::string>{"renaming", c.told})) << c.name;
        remove_tree(package);
        remove_tree(package + L".quorvane-failed");
    }
}

// Ctrl+C abandons the comparison of a package with the file that holds its new name: the run
// stops at that package, which stays where it is without a line of its own and without a place
// in the tally (it was neither taken for a duplicate nor found to differ), in the real pass as
// in a dry run.
TEST(Duplicates, ACtrlCDuringTheComparisonStopsTheRunAtThatPackage) {
    const title_table table = table_from({{L"0100000000001000", L"Same", L"v1", L"Eur"}});
    scratch_folder root;
    const std::wstring tool = root / L"tool";
    const std::wstring package = tool + L"\\0100000000001000.nsp";
    write_file(tool + L"\\4nxci.exe", "");
    write_file(package, "the same bytes");
    write_file(root / L"out\\Same (v1) NX_Eur.nsp", "the same bytes");
    const run_paths paths{root / L"images",      true, root / L"out",
                          tool + L"\\4nxci.exe", tool, tool + L"\\4nxci_extracted_xci"};
    faulty_system faulty;
    faulty.on_same_content = [](const std::wstring&, const std::wstring&) {
        return result<bool>(std::make_error_code(std::errc::operation_canceled));
    };
    const std::vector<std::wstring> before = tree(root.path());

    run_state state;
    state.skip_converted = true;
    console_reporter told;
    EXPECT_EQ(captured_output([&] {
                  EXPECT_FALSE(
                      file_package(faulty, package, paths.destination, table, state, told));
              }),
              "");
    EXPECT_EQ(state.stopped_at, package);
    EXPECT_TRUE(told.tally().packages_staying.empty());
    EXPECT_EQ(told.tally().duplicates_removed, 0u);

    run_state preview;
    recording_reporter dry;
    EXPECT_EQ(
        captured_output([&] { preview_packages(faulty, paths, table, true, {}, preview, dry); }),
        "");
    EXPECT_EQ(dry.events, std::vector<std::string>{"stopped at 0100000000001000.nsp"});
    EXPECT_EQ(preview.stopped_at, package);
    EXPECT_EQ(tree(root.path()), before);
}

// A redirected output holds the ANSI code page (1252 here).
TEST(WideOutput, ACharacterTheCodePageLacksIsReplacedAndLaterTextStillAppears) {
    const std::string out = captured_output([] {
        platform::write_wide(L"one \u3042 \xe9\n");
        platform::write_narrow("narrow\n");
        platform::write_wide(L"lone \xd800 half\n");
        platform::write_wide(L"two\n");
        platform::write_narrow("end\n");
    });
    EXPECT_EQ(out, "one ? \xe9\r\nnarrow\r\nlone ? half\r\ntwo\r\nend\r\n");
}

// A run killed outright keeps all it has said: nothing waits in the program for a later write.
TEST(Output, EveryMessageIsInTheRedirectedOutputAsSoonAsItIsWritten) {
    std::vector<DWORD> sizes;
    const std::string out = captured_output([&] {
        HANDLE sink = GetStdHandle(STD_OUTPUT_HANDLE);
        platform::write_narrow("\nRenaming NSP Files:\n");
        sizes.push_back(GetFileSize(sink, nullptr));
        platform::write_wide(L"\n\nRENAMED: a.nsp to b.nsp\n\n");
        sizes.push_back(GetFileSize(sink, nullptr));
    });
    EXPECT_EQ(sizes, (std::vector<DWORD>{23, 54}));
    EXPECT_EQ(out, "\r\nRenaming NSP Files:\r\n\r\n\r\nRENAMED: a.nsp to b.nsp\r\n\r\n");
}

} // namespace
