// The faithful stand-in converter started directly: the tests of the real converter's ways trust
// it to behave as that converter does, and the tests' own PFS0 packages to be what they claim.
#include "converted.hpp"
#include "files.hpp"
#include "pfs0.hpp"
#include "runner.hpp"
#include "stand_in.hpp"
#include "text.hpp"

#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>

using namespace e2e;
using namespace support;

namespace {

const std::string game = "0100A5C000001000";
const std::string update = "0100A5C000001800";
const std::string extra = "0100A5C000002001";

constexpr std::int32_t script_failure = 97;

// Read by hand rather than with the support library's reader, so that a fault shared by the
// writer and the reader still shows.
std::uint64_t le(const std::string& bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    }
    return value;
}

struct inner_file {
    std::string name;
    std::string data;
};

// The files of a whole PFS0 archive; fails the test where the layout is wrong.
std::vector<inner_file> unpack(const std::string& package) {
    EXPECT_EQ(package.substr(0, 4), "PFS0");
    const std::size_t count = le(package, 4, 4);
    const std::size_t names_size = le(package, 8, 4);
    EXPECT_EQ(le(package, 12, 4), 0u);
    const std::size_t names_start = 16 + 24 * count;
    const std::size_t data_start = names_start + names_size;
    const std::string names = package.substr(names_start, names_size);
    std::vector<inner_file> files;
    std::uint64_t next = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 16 + 24 * i;
        const std::uint64_t offset = le(package, entry, 8);
        const std::uint64_t size = le(package, entry + 8, 8);
        const std::size_t name_at = le(package, entry + 16, 4);
        EXPECT_EQ(le(package, entry + 20, 4), 0u);
        // One after another from the end of the string table, in the order of the entries.
        EXPECT_EQ(offset, next) << i;
        next = offset + size;
        files.push_back({names.substr(name_at, names.find('\0', name_at) - name_at),
                         package.substr(data_start + offset, size)});
    }
    EXPECT_EQ(data_start + next, package.size());
    return files;
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The converter installed in a folder of its own and started from another, which holds its keys.
class Faithful : public ::testing::Test {
  protected:
    void SetUp() override {
        make_folders(here);
        write_keyset(here);
    }

    // A new image for each run: under Wine the run before may still hold its image for a moment
    // after its end is reported.
    run_result run_script(const std::string& script) {
        const std::wstring next = root / (L"images/image " + std::to_wstring(++images) + L".xci");
        write_file(next, script);
        return run(converter, {next}, {here, "", {}});
    }
    std::wstring package(const std::string& title_id) const {
        return here + L"\\" + from_utf8(title_id) + L".nsp";
    }

    scratch_folder root;
    const std::wstring converter = install_faithful_converter(root / L"tool", keyset::none);
    const std::wstring here = root / L"library";
    const std::wstring work = here + L"\\4nxci_extracted_xci";
    const std::wstring image = root / L"images\\game.xci";
    int images = 0;
};

TEST_F(Faithful, EachTitleOfAnImageGetsAPfs0PackageWhoseFilesStayInTheWorkFolder) {
    struct title_case {
        std::string title_id;
        std::uint64_t size;
        std::vector<std::string> extensions;
        std::string metadata; // in its .cnmt.xml
    };
    const title_case cases[] = {
        {game,
         10000,
         {".nca", ".cnmt.nca", ".cnmt.xml"},
         "<Type>Application</Type>\n  <Id>0x0100a5c000001000</Id>"},
        {update,
         20000,
         {".nca", ".cnmt.nca", ".cnmt.xml", ".tik", ".cert"},
         "<Type>Patch</Type>\n  <Id>0x0100a5c000001800</Id>"},
        {extra,
         3 * 1024 * 1024 + 7,
         {".nca", ".cnmt.nca", ".cnmt.xml"},
         "<Type>AddOnContent</Type>\n  <Id>0x0100a5c000002001</Id>"},
    };
    std::string script;
    for (const title_case& c : cases) {
        script += "package " + c.title_id + " " + std::to_string(c.size) + "\n";
    }
    const run_result result = run_script(script);
    ASSERT_EQ(result.status, 0) << result.errors;

    std::vector<std::wstring> left;
    for (const title_case& c : cases) {
        const std::string bytes = read_file(package(c.title_id));
        EXPECT_EQ(bytes.size(), c.size) << c.title_id;
        const std::vector<inner_file> files = unpack(bytes);
        ASSERT_EQ(files.size(), c.extensions.size()) << c.title_id;
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_TRUE(ends_with(files[i].name, c.extensions[i])) << files[i].name;
            // The work folder keeps what went into the package.
            EXPECT_TRUE(read_file(work + L"\\" + from_utf8(files[i].name)) == files[i].data)
                << files[i].name;
            left.push_back(from_utf8(files[i].name));
        }
        EXPECT_NE(files[2].data.find(c.metadata), std::string::npos) << files[2].data;
        // As the kill test recomputes it, and names it.
        EXPECT_TRUE(bytes == converted_package_bytes({c.title_id, c.size, no_failed_run}))
            << c.title_id;
        const std::optional<converted_title> named = converted_title_of(bytes.substr(0, 4096));
        ASSERT_TRUE(named.has_value()) << c.title_id;
        EXPECT_EQ(named->title_id, c.title_id);
        EXPECT_EQ(named->size, c.size);
        EXPECT_EQ(named->failed_run, no_failed_run);
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(tree(work), left);
}

// Its keys, its work folder and its packages are where it is started, whatever folder it lies in.
TEST_F(Faithful, EverythingItFindsAndMakesIsRelativeToItsCurrentDirectory) {
    const std::wstring other = root / L"other place";
    write_keyset(other);
    write_file(image, "package " + game + " 5000\n");
    for (const std::wstring& folder : {here, other}) {
        const run_result result = run(converter, {image}, {folder, "", {}});
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(read_file(folder + L"\\" + from_utf8(game) + L".nsp").size(), 5000u);
        EXPECT_EQ(tree(folder + L"\\4nxci_extracted_xci").size(), 3u);
    }
    // Beside its executable only its log, which tells where each run was started.
    EXPECT_EQ(tree(root / L"tool"), (std::vector<std::wstring>{L"4nxci.exe", L"stand_in.log"}));
    const std::vector<converter_run> runs = converter_log(root / L"tool");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].working_directory, here);
    EXPECT_EQ(runs[1].working_directory, other);
    EXPECT_EQ(runs[1].arguments, std::vector<std::wstring>{image});
}

// The user's layout that does not work: keys.dat beside 4nxci.exe, started from another folder.
TEST_F(Faithful, WithoutKeysetInItsCurrentDirectoryItSaysSoAndMakesNothing) {
    remove_tree(here + L"\\keys.dat");
    write_keyset(root / L"tool");
    const run_result result = run_script("package " + game + " 5000\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, crlf("Unable to open keyset\n"));
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(tree(here).empty());
    EXPECT_EQ(converter_log(root / L"tool").size(), 1u);
}

TEST_F(Faithful, TheWorkFolderIsEmptiedWhenItStartsAndNotBeforeItsScriptIsChecked) {
    const std::vector<std::wstring> before = {L"deep\\", L"deep\\old.xml", L"keep.txt", L"old.nca"};
    for (const std::wstring& file : before) {
        if (file.back() != L'\\') {
            write_file(work + L"\\" + file, "from an earlier run");
        }
    }
    // A script it cannot follow touches nothing.
    EXPECT_EQ(run_script("package " + game + " 5000\npackage 0100 5000\n").status, script_failure);
    EXPECT_EQ(tree(work), before);

    EXPECT_EQ(run_script("print nothing to extract\n").status, 0);
    EXPECT_TRUE(tree(work).empty());
    const std::vector<converter_run> runs = converter_log(root / L"tool");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(runs[0].work_folder_had_leftovers);
    EXPECT_TRUE(runs[1].work_folder_had_leftovers);

    EXPECT_EQ(run_script("exit 0\n").status, 0);
    EXPECT_FALSE(converter_log(root / L"tool").back().work_folder_had_leftovers);
}

// A full volume: the tables were written first with the final sizes, the data that did not fit
// is gone, and the converter did not notice.
TEST_F(Faithful, WritesPastAFullVolumeAreLostAndTheRunStillSucceeds) {
    struct full_case {
        std::uint64_t limit;
        std::uint64_t game_kept;
        std::uint64_t extra_kept;
    };
    const full_case cases[] = {
        {0, 0, 0},         {10, 10, 0},          {4321, 4321, 0},
        {10000, 10000, 0}, {12000, 10000, 2000}, {50000, 10000, 8000},
    };
    for (const full_case& c : cases) {
        const run_result result =
            run_script("volume-full-after " + std::to_string(c.limit) + "\npackage " + game +
                       " 10000\npackage " + extra + " 8000\nprint done\n");
        EXPECT_EQ(result.status, 0) << c.limit;
        EXPECT_EQ(result.output, crlf("done\n")) << c.limit;
        EXPECT_TRUE(read_file(package(game)) ==
                    converted_package_bytes({game, 10000, no_failed_run}).substr(0, c.game_kept))
            << c.limit;
        EXPECT_TRUE(read_file(package(extra)) ==
                    converted_package_bytes({extra, 8000, no_failed_run}).substr(0, c.extra_kept))
            << c.limit;
        // What the extraction wrote before the package is whole.
        EXPECT_EQ(tree(work).size(), 6u) << c.limit;
    }
}

TEST_F(Faithful, AStopEndsTheRunHalfWayThroughAPackageWithStatusOne) {
    for (const std::uint64_t limit : {0u, 5000u, 10000u}) {
        remove_tree(package(game));
        const run_result result =
            run_script("stop-after " + std::to_string(limit) + "\npackage " + game +
                       " 10000\npackage " + extra + " 8000\nprint not reached\n");
        EXPECT_EQ(result.status, 1) << limit;
        EXPECT_EQ(result.errors, crlf("Failed to write " + game + ".nsp\n")) << limit;
        EXPECT_EQ(result.output, "") << limit;
        EXPECT_TRUE(read_file(package(game)) ==
                    converted_package_bytes({game, 10000, no_failed_run}).substr(0, limit))
            << limit;
        EXPECT_FALSE(exists(package(extra))) << limit;
    }
}

// The processes that run `program` now.
std::vector<HANDLE> processes_of(const std::wstring& program) {
    std::vector<HANDLE> out;
    HANDLE processes = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(processes, &entry); more != FALSE;
         more = Process32NextW(processes, &entry)) {
        HANDLE process =
            OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                        entry.th32ProcessID);
        wchar_t path[MAX_PATH];
        DWORD size = MAX_PATH;
        if (process != nullptr && QueryFullProcessImageNameW(process, 0, path, &size) &&
            _wcsicmp(path, program.c_str()) == 0 &&
            WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
            out.push_back(process);
        } else if (process != nullptr) {
            CloseHandle(process);
        }
    }
    CloseHandle(processes);
    return out;
}

// A converter that leaves a process behind, which goes on writing its package after it exits.
TEST_F(Faithful, ACopyOfItWritesTheRestOfAPackageAfterItHasEnded) {
    const std::string whole = converted_package_bytes({game, 100000, no_failed_run});
    // Long before the copy goes on: the converter has ended, its package is cut short.
    run_result result =
        run_script("hand-over-after 3000 600000\npackage " + game + " 100000\nprint done\n");
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, crlf("done\n"));
    std::vector<HANDLE> left = processes_of(converter);
    EXPECT_EQ(left.size(), 1u);
    EXPECT_TRUE(read_file(package(game)) == whole.substr(0, 3000));
    for (HANDLE process : left) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, INFINITE);
        CloseHandle(process);
    }
    // Once the copy has ended, the package is whole; and it is not counted as a start.
    result = run_script("hand-over-after 3000 0\npackage " + game + " 100000\n");
    EXPECT_EQ(result.status, 0) << result.errors;
    for (HANDLE process : processes_of(converter)) {
        EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0);
        CloseHandle(process);
    }
    EXPECT_TRUE(read_file(package(game)) == whole);
    EXPECT_EQ(converter_log(root / L"tool").size(), 2u);
}

// The path reaches its narrow main through the ANSI code page (1252 here): a name that the code
// page cannot hold arrives changed and cannot be opened; the short name of the same file can.
TEST_F(Faithful, AnImagePathTheCodePageCannotHoldCannotBeOpened) {
    const std::wstring held = root / L"images\\Caf\u00e9.xci";
    const std::wstring lost = root / L"images\\\u30bc\u30eb\u30c0\u306e\u4f1d\u8aac.xci";
    for (const std::wstring& path : {held, lost}) {
        write_file(path, "package " + game + " 5000\n");
    }
    wchar_t short_path[MAX_PATH];
    const DWORD length = GetShortPathNameW(lost.c_str(), short_path, MAX_PATH);
    const std::wstring shortened(short_path, length);

    struct path_case {
        std::wstring path;
        bool opens;
    };
    const path_case cases[] = {{held, true}, {lost, false}, {shortened, true}};
    for (const path_case& c : cases) {
        remove_tree(package(game));
        remove_tree(converter_log_path(root / L"tool"));
        const run_result result = run(converter, {c.path}, {here, "", {}});
        const std::vector<converter_run> runs = converter_log(root / L"tool");
        ASSERT_EQ(runs.size(), 1u) << utf8(c.path);
        ASSERT_EQ(runs[0].arguments.size(), 1u) << utf8(c.path);
        EXPECT_EQ(runs[0].arguments[0] == c.path, c.opens) << utf8(runs[0].arguments[0]);
        EXPECT_EQ(result.status, c.opens ? 0 : 1) << utf8(c.path);
        EXPECT_EQ(exists(package(game)), c.opens) << utf8(c.path);
        EXPECT_EQ(result.errors.rfind("Failed to open ", 0) == 0, !c.opens) << result.errors;
    }
    EXPECT_NE(shortened, lost);
}

// For the kill test: a failed run's package is left out, cut short or whole, and names the run.
TEST_F(Faithful, ARunThatFailsMarksItsPackagesWithItsNumber) {
    bool seen[4] = {};
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        remove_tree(package(game));
        remove_tree(converter_log_path(root / L"tool"));
        const run_result result = run_script("fail-sometimes 100 " + std::to_string(seed) +
                                             "\npackage " + game + " 10000\n");
        EXPECT_EQ(result.status, 1) << seed;
        const run_fate fate = fate_of(seed, 0, 100);
        seen[static_cast<int>(fate)] = true;
        const std::string whole = converted_package_bytes({game, 10000, 0});
        switch (fate) {
        case run_fate::succeeds:
            ADD_FAILURE() << "a certain failure succeeded";
            break;
        case run_fate::fails_without_package:
            EXPECT_FALSE(exists(package(game))) << seed;
            break;
        case run_fate::fails_with_part:
            EXPECT_TRUE(read_file(package(game)) == whole.substr(0, cut_of(seed, 0, 10000)))
                << seed;
            break;
        case run_fate::fails_with_whole:
            EXPECT_TRUE(read_file(package(game)) == whole) << seed;
            EXPECT_EQ(converted_title_of(whole)->failed_run, 0);
            break;
        }
    }
    EXPECT_TRUE(seen[1] && seen[2] && seen[3]) << "the seeds do not reach every fate";
    EXPECT_EQ(run_script("fail-sometimes 0 5\npackage " + game + " 10000\n").status, 0);
    EXPECT_TRUE(read_file(package(game)) == converted_package_bytes({game, 10000, no_failed_run}));
}

TEST_F(Faithful, ALineNoVerbTakesFailsTheRunBeforeItDoesAnything) {
    struct bad_line {
        std::string line;
        std::string reason;
    };
    const bad_line cases[] = {
        {"package 0100A5C00000100 5000",
         "not a title id of 16 hexadecimal digits: 0100A5C00000100"},
        {"package 0100A5C00000100G 5000",
         "not a title id of 16 hexadecimal digits: 0100A5C00000100G"},
        {"package " + game, "too few arguments"},
        {"package " + game + " 100", "a package of " + game + " needs at least " +
                                         std::to_string(smallest_converted_size(game)) + " bytes"},
        {"volume-full-after", "too few arguments"},
        {"stop-after x", "not a number of 0 or more: x"},
        {"hand-over-after 100", "too few arguments"},
        {"leftover a.nca", "unknown verb"},
        {"known a.nsp 10", "unknown verb"},
    };
    for (const bad_line& c : cases) {
        const run_result result = run_script("package " + game + " 5000\n" + c.line + "\n");
        EXPECT_EQ(result.status, script_failure) << c.line;
        EXPECT_EQ(result.errors,
                  crlf("faithful converter: line 2: " + c.reason + ": " + c.line + "\n"));
        EXPECT_FALSE(exists(package(game))) << c.line;
    }
    // The smallest package there is.
    const std::uint64_t smallest = smallest_converted_size(update);
    EXPECT_EQ(run_script("package " + update + " " + std::to_string(smallest) + "\n").status, 0);
    EXPECT_EQ(read_file(package(update)).size(), smallest);
}

// The tests' own packages: whole, or with tables that reach just past the end of the file (by one
// entry or one byte), or far past it.
TEST(TestPackages, BrokenTablesReachPastTheEndOfTheFileAndNoFurtherThanAsked) {
    const std::vector<pfs0_entry> files = {{"a.nca", 1000}, {"b.cnmt.xml", 30}, {"c.tik", 0}};
    const std::string whole = pfs0_package(files);
    EXPECT_EQ(whole.size(), pfs0_size(files));
    const std::vector<inner_file> unpacked = unpack(whole);
    ASSERT_EQ(unpacked.size(), 3u);
    EXPECT_EQ(unpacked[1].name, "b.cnmt.xml");
    EXPECT_EQ(unpacked[1].data.size(), 30u);

    // What the tables declare: 16 bytes, 24 for each file, and the string table.
    auto tables_end = [](const std::string& package) {
        return 16 + 24 * le(package, 4, 4) + le(package, 8, 4);
    };
    struct fault_case {
        pfs0_fault fault;
        std::size_t field; // its offset in the header
        std::uint64_t step_back;
    };
    const fault_case cases[] = {
        {pfs0_fault::file_count_past_end, 4, 24},
        {pfs0_fault::string_table_past_end, 8, 1},
    };
    for (const fault_case& c : cases) {
        const std::string broken = pfs0_package(files, c.fault);
        EXPECT_EQ(broken.size(), whole.size());
        EXPECT_GT(tables_end(broken), broken.size());
        EXPECT_LE(tables_end(broken) - c.step_back, broken.size());
        EXPECT_EQ(broken.substr(16), whole.substr(16));
    }
    EXPECT_EQ(le(pfs0_package(files, pfs0_fault::file_count_huge), 4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(le(pfs0_package(files, pfs0_fault::string_table_huge), 8, 4), 0xFFFFFFFFu);

    scratch_folder root;
    write_pfs0_package_cut(root / L"cut.nsp", files, 100);
    EXPECT_EQ(read_file(root / L"cut.nsp"), whole.substr(0, 100));
}

} // namespace
