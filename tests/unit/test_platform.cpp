// The operating system's seam: what the rest of the program relies on from each call.
#include "platform/platform.hpp"

#include "converted.hpp"
#include "files.hpp"
#include "stand_in.hpp"
#include "text.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <memory>

using namespace support;

namespace {

system_interface system;
// Waits for what a program leaves running as long as the run does, and says nothing.
const platform::left_running_wait quiet_wait{5000, 30000, {}};

TEST(RunProcess, EveryArgumentArrivesUnchangedInTheFolderGivenAndTheExitCodeComesBack) {
    scratch_folder root;
    // The stand-in converter follows the script named by its first argument.
    const std::wstring script = root / L"exit with 7.xci";
    write_file(script, "exit 7\n");
    const std::vector<std::wstring> arguments = {
        script,          L"plain",  L"",       L"C:\\my games\\a b.xci",  L"C:\\folder\\",
        L"say \"hi\"",   L"a\\\"b", L"a\\\\b", L"a%PATH%b & echo ^x!|<>", L"tab\there",
        L"\u3042\u00e9", L"\\",
    };
    // The stand-in logs the arguments its C runtime parsed from its command line; its own path
    // holds a blank and a character outside ASCII.
    const std::wstring converter = install_stand_in(root / L"my t\u00e9ol");
    std::vector<std::wstring> line = {converter};
    line.insert(line.end(), arguments.begin(), arguments.end());
    // Neither this process's current directory nor the program's own folder.
    const std::wstring elsewhere = root / L"somewhere \u00e9lse";
    make_folders(elsewhere);
    const result<platform::process_exit> run = system.run_process(line, elsewhere, quiet_wait);
    ASSERT_TRUE(run) << run.error().message();
    ASSERT_TRUE(*run) << run->error().message();
    EXPECT_EQ(**run, 7u);
    const std::vector<converter_run> runs = converter_log(root / L"my t\u00e9ol");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].arguments, arguments);
    EXPECT_EQ(runs[0].working_directory, elsewhere);
}

// A program that exits 0 and leaves a copy of itself writing the rest of its package.
struct left_running_case {
    const char* name;
    std::uint32_t child_writes_after; // milliseconds after the program has exited
    std::uint32_t bound;              // milliseconds
    bool ended;                       // the copy was ended, and its package is cut short
};

// The wait goes on until the copy has written its package, or ends it once the bound has passed:
// the run may judge what is left, as nothing writes on. The copy that is ended has been told of.
TEST(RunProcess, WhatTheProgramLeavesRunningIsWaitedForUntilTheBoundAndThenEnded) {
    const std::string game = "0100A5C000001000";
    const left_running_case cases[] = {
        {"ends within the bound", 300, 30000, false},
        {"would run past it", 600000, 500, true},
    };
    for (const left_running_case& c : cases) {
        scratch_folder root;
        const std::wstring converter = install_faithful_converter(root.path(), keyset::beside_it);
        const std::wstring image = root / L"image.xci";
        write_file(image, "hand-over-after 3000 " + std::to_string(c.child_writes_after) +
                              "\npackage " + game + " 100000\n");
        int told = 0;
        const platform::left_running_wait wait{100, c.bound, [&told] { ++told; }};
        const result<platform::process_exit> run =
            system.run_process({converter, image}, root.path(), wait);
        ASSERT_TRUE(run) << c.name << ": " << run.error().message();
        const std::string whole = converted_package_bytes({game, 100000, no_failed_run});
        if (c.ended) {
            EXPECT_FALSE(*run) << c.name;
            EXPECT_EQ(run->error(), std::errc::timed_out) << c.name;
            EXPECT_EQ(told, 1) << c.name;
        } else {
            ASSERT_TRUE(*run) << c.name << ": " << run->error().message();
            EXPECT_EQ(**run, 0u) << c.name;
        }
        EXPECT_TRUE(read_file(root / (from_utf8(game) + L".nsp")) ==
                    (c.ended ? whole.substr(0, 3000) : whole))
            << c.name;
    }
}

// Each program's end leaves a message in the port that the job's wait reads; one that ended with
// nothing left is not waited for, and its message is still there when the next program's wait
// begins. That message must not end the wait while the next program's copy still writes.
TEST(RunProcess, AnEarlierProgramsEndDoesNotEndTheWaitForTheNextOnesLeftovers) {
    scratch_folder root;
    const std::string game = "0100A5C000001000";
    const std::wstring converter = install_faithful_converter(root.path(), keyset::beside_it);
    write_file(root / L"alone.xci", "exit 0\n");
    write_file(root / L"handing over.xci",
               "hand-over-after 3000 1500\npackage " + game + " 100000\n");
    for (const wchar_t* image : {L"alone.xci", L"handing over.xci"}) {
        const result<platform::process_exit> run =
            system.run_process({converter, root / image}, root.path(), quiet_wait);
        ASSERT_TRUE(run && *run) << utf8(image);
        EXPECT_EQ(**run, 0u) << utf8(image);
    }
    EXPECT_TRUE(read_file(root / (from_utf8(game) + L".nsp")) ==
                converted_package_bytes({game, 100000, no_failed_run}));
}

// Returning true tells the copy to go on, so this progress lets it run to its end.
bool copy_all(std::uint64_t /*copied*/, std::uint64_t /*size*/) {
    return true;
}

// Compares the exact Windows code, which is stricter than a condition such as
// std::errc::file_exists, to which several system codes can map.
std::error_code system_reason(DWORD code) {
    return std::error_code(static_cast<int>(code), std::system_category());
}

// A scratch folder with a plain file, a read-only file and a folder in it.
class SystemReason : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so a test may delete, rename or extend these
    // files without disturbing the next.
    void SetUp() override {
        write_file(file, "plain");
        write_file(read_only, "read-only");
        set_read_only(read_only, true);
        make_folders(folder);
    }

    // Must stay the first member: members are initialised in the order of declaration, and the
    // paths below are built from it.
    scratch_folder root;
    const std::wstring file = root / L"file";
    const std::wstring read_only = root / L"read-only";
    const std::wstring folder = root / L"folder";
    // Only a name, which SetUp leaves unmade, so that a call given it meets a missing path.
    const std::wstring gone = root / L"gone";
};

struct delete_case {
    std::wstring path;
    std::optional<platform::deletion> done; // nothing: refused
    DWORD error;
};

TEST_F(SystemReason, ADeleteSaysWhyItDidNothing) {
    const delete_case cases[] = {
        {read_only, std::nullopt, ERROR_ACCESS_DENIED},
        {gone, platform::deletion::was_missing, ERROR_SUCCESS},
        {root / L"gone\\file", platform::deletion::was_missing, ERROR_SUCCESS},
        {file, platform::deletion::deleted, ERROR_SUCCESS},
    };
    for (const delete_case& c : cases) {
        const result<platform::deletion> deleted = system.delete_file(c.path);
        EXPECT_EQ(deleted.has_value(), c.done.has_value()) << utf8(c.path);
        if (deleted && c.done) {
            EXPECT_EQ(*deleted, *c.done) << utf8(c.path);
        }
        EXPECT_EQ(deleted.error(), c.error ? system_reason(c.error) : std::error_code())
            << utf8(c.path);
    }
    EXPECT_TRUE(exists(read_only));
    EXPECT_FALSE(exists(file));
}

struct rename_case {
    std::wstring from;
    std::wstring to;
    DWORD error;
};

TEST_F(SystemReason, ARenameSaysWhyItDidNothing) {
    const rename_case cases[] = {
        {file, read_only, ERROR_ALREADY_EXISTS},
        {file, folder, ERROR_ALREADY_EXISTS},
        {gone, root / L"elsewhere", ERROR_FILE_NOT_FOUND},
        {file, root / L"moved", ERROR_SUCCESS},
    };
    for (const rename_case& c : cases) {
        const result<void> renamed = system.rename_within_volume(c.from, c.to);
        EXPECT_EQ(renamed.has_value(), c.error == ERROR_SUCCESS)
            << utf8(c.from) << " to " << utf8(c.to);
        EXPECT_EQ(renamed.error(), c.error ? system_reason(c.error) : std::error_code())
            << utf8(c.from) << " to " << utf8(c.to);
    }
    EXPECT_EQ(read_file(read_only), "read-only");
    EXPECT_EQ(read_file(root / L"moved"), "plain");

    const std::wstring other = other_drive();
    if (!other.empty()) {
        scratch_folder away(other);
        const result<void> renamed = system.rename_within_volume(root / L"moved", away / L"moved");
        EXPECT_EQ(renamed.error(), std::errc::cross_device_link);
        EXPECT_EQ(read_file(root / L"moved"), "plain");
    }
}

TEST_F(SystemReason, MakingAFolderOrACopySaysWhyItDidNot) {
    result<void> made = system.make_folder(file);
    EXPECT_FALSE(made);
    EXPECT_EQ(made.error(), system_reason(ERROR_ALREADY_EXISTS));
    made = system.make_folder(root / L"gone\\deeper");
    EXPECT_FALSE(made);
    EXPECT_EQ(made.error(), system_reason(ERROR_PATH_NOT_FOUND));
    made = system.make_folder(folder);
    EXPECT_TRUE(made);
    EXPECT_FALSE(made.error());

    result<void> copied = system.copy_file_flushed(file, read_only, copy_all);
    EXPECT_FALSE(copied);
    EXPECT_EQ(copied.error(), system_reason(ERROR_FILE_EXISTS));
    copied = system.copy_file_flushed(gone, root / L"copy", copy_all);
    EXPECT_FALSE(copied);
    EXPECT_EQ(copied.error(), system_reason(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(exists(root / L"copy"));
    EXPECT_EQ(read_file(read_only), "read-only");
}

TEST_F(SystemReason, ReadingAFileOrStartingAProgramSaysWhyItDidNot) {
    const result<std::string> read = system.read_whole_file(gone);
    EXPECT_FALSE(read);
    EXPECT_EQ(read.error(), system_reason(ERROR_FILE_NOT_FOUND));
    const result<std::string> whole = system.read_whole_file(file);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, "plain");
    EXPECT_FALSE(whole.error());

    const result<platform::unit_buffer> no_units = system.read_file_units(gone);
    EXPECT_FALSE(no_units);
    EXPECT_EQ(no_units.error(), system_reason(ERROR_FILE_NOT_FOUND));
    // Two bytes make a unit, the first the lower; the fifth byte makes none.
    const result<platform::unit_buffer> units = system.read_file_units(file);
    ASSERT_TRUE(units);
    EXPECT_FALSE(units.error());
    EXPECT_EQ(std::wstring(units->units.get(), units->size), L"\x6C70\x6961");

    result<platform::process_exit> run = system.run_process({gone, L"x"}, root.path(), quiet_wait);
    EXPECT_FALSE(run);
    EXPECT_EQ(run.error(), system_reason(ERROR_FILE_NOT_FOUND));
    run = system.run_process({}, root.path(), quiet_wait);
    EXPECT_FALSE(run);
    EXPECT_EQ(run.error(), system_reason(ERROR_INVALID_PARAMETER));
}

// Under Wine long paths work in any form, so only the form itself shows whether Windows would
// take them.
struct system_path_case {
    std::wstring held;
    std::wstring given;
};

TEST(SystemPath, ALongPathGoesInItsUnlimitedFormResolvedAndAShortOneAsHeld) {
    // Five names of 60 characters and four backslashes make 304 characters, which is long whatever
    // a row puts before them.
    const std::wstring deep = std::wstring(60, L'd') + L"\\" + std::wstring(60, L'e') + L"\\" +
                              std::wstring(60, L'f') + L"\\" + std::wstring(60, L'g') + L"\\" +
                              std::wstring(60, L'h');
    const system_path_case cases[] = {
        {L"C:\\games\\..\\games\\a.nsp", L"C:\\games\\..\\games\\a.nsp"},
        {L"titles.dat", L"titles.dat"},
        {L"C:\\" + deep, L"\\\\?\\C:\\" + deep},
        {L"C:\\x\\..\\" + deep + L"\\.\\a.nsp", L"\\\\?\\C:\\" + deep + L"\\a.nsp"},
        {L"C:/" + deep + L"/a.nsp", L"\\\\?\\C:\\" + deep + L"\\a.nsp"},
        {L"\\\\server\\share\\" + deep, L"\\\\?\\UNC\\server\\share\\" + deep},
        {L"\\\\?\\C:\\" + deep + L"\\..", L"\\\\?\\C:\\" + deep + L"\\.."},
    };
    for (const system_path_case& c : cases) {
        EXPECT_EQ(platform::system_path(c.held), c.given) << utf8(c.held);
    }
}

// From 248 characters on, where a folder's path reaches the system's limit; a relative path is
// as long as its full path, "." and ".." resolved.
TEST(SystemPath, APathOf248CharactersIsLongAndOneOf247IsNot) {
    scratch_folder root;
    std::wstring deep = root.path();
    // Adds names of up to 60 characters until the path has 240. From a root of 50 characters the
    // length goes to 111, 172 and 233, and a last name of 6 with its backslash makes 240.
    while (deep.size() < 240) {
        deep += L"\\" + std::wstring(std::min<std::size_t>(240 - deep.size() - 1, 60), L'd');
    }
    // The rows build on this exact length: "\ab.nsp" adds 7 characters and gives 247, "\abc.nsp"
    // adds 8 and gives 248.
    ASSERT_EQ(deep.size(), 240u);
    make_folders(deep);
    // The relative rows are measured from here, so "ab.nsp" stands for a path of 247 characters
    // and "abc.nsp" for one of 248.
    const current_directory in_deep(deep);
    const std::wstring long_form = L"\\\\?\\" + deep + L"\\abc.nsp";
    const system_path_case cases[] = {
        {deep + L"\\ab.nsp", deep + L"\\ab.nsp"},
        {deep + L"\\abc.nsp", long_form},
        {L"ab.nsp", L"ab.nsp"},
        {L"abc.nsp", long_form},
        {L"sub\\..\\ab.nsp", L"sub\\..\\ab.nsp"},
        {L"sub\\..\\abc.nsp", long_form},
        {L".\\abc.nsp", long_form},
    };
    for (const system_path_case& c : cases) {
        EXPECT_EQ(platform::system_path(c.held), c.given) << utf8(c.held);
    }
}

// The copy to another volume reports between its blocks, and stops there when told to.
TEST(CopyFlushed, TheProgressHearsEveryBlockAndCanAbandonTheCopy) {
    scratch_folder root;
    const std::string bytes(3 * 1024 * 1024 + 5, 'p');
    write_file(root / L"package.nsp", bytes);
    for (const std::size_t allowed : {std::size_t{100}, std::size_t{2}}) {
        std::vector<std::uint64_t> heard;
        const auto progress = [&](std::uint64_t copied, std::uint64_t size) {
            EXPECT_EQ(size, bytes.size());
            heard.push_back(copied);
            return heard.size() < allowed;
        };
        const result<void> copied =
            system.copy_file_flushed(root / L"package.nsp", root / L"copy", progress);
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.front(), 0u);
        EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end())) << allowed;
        if (allowed == 2) {
            EXPECT_FALSE(copied);
            EXPECT_EQ(copied.error(), std::errc::operation_canceled);
            EXPECT_EQ(heard.size(), 2u);
            EXPECT_FALSE(exists(root / L"copy"));
        } else {
            EXPECT_TRUE(copied);
            EXPECT_EQ(heard.back(), bytes.size());
            EXPECT_TRUE(read_file(root / L"copy") == bytes);
            remove_tree(root / L"copy");
        }
        EXPECT_TRUE(read_file(root / L"package.nsp") == bytes);
    }
}

struct content_case {
    const char* name;
    std::string first;
    std::string second;
    bool same;
};

// Two files compared block by block: a difference in the last byte of a later block counts as
// much as one in the first, and so does a file cut short.
// The platform compares a mebibyte at a time.
constexpr std::size_t block = std::size_t{1024} * 1024;

TEST(SameContent, TellsTheSameBytesFromAnyOthers) {
    scratch_folder root;
    const std::string blocks(2 * block + 3, 'p');
    std::string last_differs = blocks;
    last_differs.back() = 'q';
    std::string first_differs = blocks;
    first_differs.front() = 'q';
    const content_case cases[] = {
        {"the same blocks", blocks, blocks, true},
        {"the last byte differs", blocks, last_differs, false},
        {"the first byte differs", blocks, first_differs, false},
        {"one is cut short", blocks, blocks.substr(0, block), false},
        {"one is longer", "package", "package.", false},
        {"both empty", "", "", true},
    };
    for (const content_case& c : cases) {
        write_file(root / L"first", c.first);
        write_file(root / L"second", c.second);
        const auto any = [](std::uint64_t, std::uint64_t) { return true; };
        const result<bool> same = system.same_content(root / L"first", root / L"second", any);
        ASSERT_TRUE(same) << c.name;
        EXPECT_EQ(*same, c.same) << c.name;
        EXPECT_EQ(*system.same_content(root / L"second", root / L"first", any), c.same) << c.name;
    }
}

TEST(SameContent, SaysWhyItCannotCompareAndStopsWhenTold) {
    scratch_folder root;
    const std::string bytes(3 * block, 'p');
    write_file(root / L"first", bytes);
    write_file(root / L"second", bytes);
    const auto any = [](std::uint64_t, std::uint64_t) { return true; };
    for (const auto& [a, b] : {std::pair(root / L"gone", root / L"second"),
                               std::pair(root / L"first", root / L"gone")}) {
        const result<bool> same = system.same_content(a, b, any);
        ASSERT_FALSE(same);
        EXPECT_EQ(same.error(), std::errc::no_such_file_or_directory);
    }
    std::vector<std::uint64_t> heard;
    const result<bool> stopped = system.same_content(
        root / L"first", root / L"second", [&](std::uint64_t compared, std::uint64_t size) {
            EXPECT_EQ(size, bytes.size());
            heard.push_back(compared);
            return heard.size() < 2;
        });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), std::errc::operation_canceled);
    EXPECT_EQ(heard, (std::vector<std::uint64_t>{0, block}));
}

struct link_case {
    std::wstring path;
    bool link;
};

// Under Wine a file link looks like the file it leads to; it must still be told apart, and
// a file reached through a folder link is no link itself.
TEST(IsLink, TellsLinksFromTheFilesTheyLeadTo) {
    scratch_folder root;
    write_file(root / L"folder\\file.nca", "");
    link_guard file_link(root.path(), L"file link.nca", L"folder\\file.nca", false);
    link_guard folder_link(root.path(), L"folder link", L"folder", true);
    if (!file_link.made() || !folder_link.made()) {
        GTEST_SKIP() << "links cannot be made here";
    }
    const link_case cases[] = {
        {root / L"folder\\file.nca", false},
        {root / L"FOLDER\\File.nca", false},
        {root / L"folder link\\file.nca", false},
        {root / L"file link.nca", true},
        {root / L"folder link", true},
        {root / L"gone.nca", true},
    };
    for (const link_case& c : cases) {
        EXPECT_EQ(system.is_link(c.path), c.link) << utf8(c.path);
    }
}

// A deep library: the folder's path is longer than the old limit, where Wine tells no final path.
TEST(IsLink, TellsLinksInAFolderOfAnyLength) {
    scratch_folder root;
    std::wstring deep = root.path();
    while (deep.size() < 300) {
        deep += L"\\a folder of a library that lies deep";
    }
    write_file(L"\\\\?\\" + deep + L"\\file.nca", "");
    // Made where a link can be made, then moved into the deep folder, where its target is too;
    // made from the root, so that nothing works in the folder that moves.
    write_file(root / L"file.nca", "");
    make_folders(root / L"links");
    link_guard file_link(root.path(), L"links/file link.nca", L"..\\file.nca", false);
    if (!file_link.made()) {
        GTEST_SKIP() << "links cannot be made here";
    }
    ASSERT_TRUE(MoveFileW((root / L"links").c_str(), (L"\\\\?\\" + deep + L"\\links").c_str()));
    const link_case cases[] = {
        {deep + L"\\file.nca", false},
        {deep + L"\\links\\file link.nca", true},
    };
    for (const link_case& c : cases) {
        EXPECT_EQ(system.is_link(c.path), c.link) << utf8(c.path);
    }
    // Back where the guard removes it: deleted as a file, it would leave itself and take its
    // target.
    EXPECT_TRUE(MoveFileW((L"\\\\?\\" + deep + L"\\links").c_str(), (root / L"links").c_str()));
}

} // namespace

namespace {

// CreateFileW reports failure with INVALID_HANDLE_VALUE, which is not null, so unique_ptr calls
// its deleter for it too and the check belongs here. For a null handle the deleter is not called
// at all.
struct handle_closer {
    void operator()(HANDLE handle) const {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
};
using owned_file = std::unique_ptr<void, handle_closer>;

struct start_case {
    std::size_t limit;
    std::string bytes;
};

// A converter may still hold its package open for writing while the run reads its tables.
TEST(ReadFileStart, GivesAtMostTheLimitAndTheWholeSizeOfAFileHeldForWriting) {
    scratch_folder root;
    const std::wstring path = root / L"package.nsp";
    write_file(path, "0123456789");
    const owned_file writer(CreateFileW(path.c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(writer.get(), INVALID_HANDLE_VALUE);
    const start_case cases[] = {{4, "0123"}, {10, "0123456789"}, {64, "0123456789"}, {0, ""}};
    for (const start_case& c : cases) {
        const result<platform::file_start> start = system.read_file_start(path, c.limit);
        ASSERT_TRUE(start) << c.limit;
        EXPECT_EQ(start->bytes, c.bytes) << c.limit;
        EXPECT_EQ(start->size, 10u) << c.limit;
    }
    const result<platform::file_start> gone = system.read_file_start(root / L"gone.nsp", 4);
    EXPECT_EQ(gone.error(), system_reason(ERROR_FILE_NOT_FOUND));
}

TEST_F(SystemReason, AnAppendLandsAfterWhatIsThereAndMakesAMissingFile) {
    for (const char* const part : {"one\n", "two\n"}) {
        const result<void> appended = system.append_flushed(file, part);
        EXPECT_TRUE(appended) << part;
    }
    EXPECT_EQ(read_file(file), "plainone\ntwo\n");
    EXPECT_TRUE(system.append_flushed(gone, "new"));
    EXPECT_EQ(read_file(gone), "new");

    EXPECT_EQ(system.append_flushed(root / L"gone\\file", "more").error(),
              system_reason(ERROR_PATH_NOT_FOUND));
}

// Appended through a link, or to a file that has another name too, the bytes would land in a file
// that the caller never named: both are refused, and what they lead to is left as it was.
TEST(AppendFlushed, NeitherALinkNorAFileWithAnotherNameIsAppendedTo) {
    scratch_folder root;
    const std::wstring precious = root / L"precious.txt";
    write_file(precious, "the user's own");
    const std::wstring hard = root / L"second name.txt";
    const bool hard_made = CreateHardLinkW(hard.c_str(), precious.c_str(), nullptr) != FALSE;
    link_guard link(root.path(), L"link.txt", L"precious.txt", false);
    if (link.made()) {
        EXPECT_EQ(system.append_flushed(root / L"link.txt", "more").error(),
                  std::errc::file_exists);
    }
    if (hard_made) {
        EXPECT_EQ(system.append_flushed(hard, "more").error(), std::errc::file_exists);
    }
    EXPECT_TRUE(link.made() || hard_made) << "neither kind of link could be made here";
    EXPECT_EQ(read_file(precious), "the user's own");
}

TEST(ShortPath, ANameTheCodePageLacksHasAShortFormThatReachesTheSameFile) {
    scratch_folder root;
    const std::wstring image = root / L"\u30bc\u30eb\u30c0\u306e\u4f1d\u8aac.xci";
    write_file(image, "image");
    const std::optional<std::wstring> short_image = system.short_path(image);
    ASSERT_TRUE(short_image);
    EXPECT_NE(*short_image, image);
    EXPECT_TRUE(platform::narrow(*short_image)) << utf8(*short_image);
    EXPECT_EQ(read_file(*short_image), "image");

    write_file(root / L"GAME.XCI", "8.3 already");
    const std::optional<std::wstring> short_game = system.short_path(root / L"GAME.XCI");
    ASSERT_TRUE(short_game);
    EXPECT_EQ(short_game->substr(short_game->rfind(L'\\')), L"\\GAME.XCI");
    EXPECT_FALSE(system.short_path(root / L"gone.xci"));
}

// Another process that holds folders locked until it is ended.
class lock_holder {
  public:
    // Starts the helper program with the event's name as its first argument and the folders after
    // it. A failed start throws nothing: process_ stays empty and holding() answers false.
    explicit lock_holder(const std::vector<std::wstring>& folders) {
        static unsigned counter = 0;
        // Named events are shared between processes, so the process id and the counter keep two
        // test runs, or two holders in one run, from receiving each other's signal.
        const std::wstring event = L"quorvane-test-lock-" + std::to_wstring(GetCurrentProcessId()) +
                                   L"-" + std::to_wstring(counter++);
        // Manual reset and not yet signalled: once set, the event stays set, so holding() can be
        // asked again and gives the same answer while the event lives.
        held_.reset(CreateEventW(nullptr, TRUE, FALSE, event.c_str()));
        const std::wstring program = built_program(L"lock_holder.exe");
        std::wstring line = L"\"" + program + L"\" \"" + event + L"\"";
        // The quotes keep a folder with blanks in one piece. Pass folders without a final
        // backslash, which would escape the closing quote under the C runtime's rules.
        for (const std::wstring& folder : folders) {
            line += L" \"" + folder + L"\"";
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        // CreateProcessW may write into the command line, so it gets the string's own buffer
        // through data() and not a constant one.
        if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           nullptr, &startup, &started)) {
            process_.reset(started.hProcess);
            CloseHandle(started.hThread);
        }
    }
    // Runs as well when a failed assertion leaves the test early, so no helper outlives it. After
    // an explicit end_outright(), TerminateProcess merely fails a second time and the wait returns
    // at once.
    ~lock_holder() {
        if (process_) {
            end_outright();
        }
    }
    lock_holder(const lock_holder&) = delete;
    lock_holder& operator=(const lock_holder&) = delete;

    // Waits until it holds them; false when it ended without.
    bool holding() const {
        // The wait ends with whichever comes first: index 0 means the folders are held, index 1
        // that the process ended without holding them. If either handle is null, the conditions
        // below stop before the wait, which would otherwise fail on it.
        HANDLE events[] = {held_.get(), process_.get()};
        return held_ && process_ &&
               WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0;
    }
    // As a kill from outside ends it, before it could let go of anything itself.
    void end_outright() const {
        // TerminateProcess returns before the process is gone, so the wait has to follow; without
        // it the next attempt to lock could still find the folder held.
        TerminateProcess(process_.get(), 9);
        WaitForSingleObject(process_.get(), INFINITE);
    }

  private:
    // These are an event and a process, not files, but both handles are closed with CloseHandle
    // too, so the same owner fits.
    owned_file held_{nullptr};
    owned_file process_{nullptr};
};

constexpr platform::folder_reach itself = platform::folder_reach::itself;
constexpr platform::folder_reach and_below = platform::folder_reach::and_below;

TEST(LockFolders, AnotherProcessIsRefusedUntilTheHolderEndsHoweverItEnds) {
    scratch_folder root;
    const std::wstring held = root / L"held";
    const std::wstring free = root / L"free";
    make_folders(held);
    make_folders(free);
    const lock_holder other({held});
    ASSERT_TRUE(other.holding());

    platform::folder_lock lock;
    EXPECT_TRUE(system.lock_folder(lock, free, itself));
    EXPECT_EQ(system.lock_folder(lock, held, itself).error(), std::errc::device_or_resource_busy);
    // Let go, the folders held before the refusal are free again.
    lock.hold.reset();
    platform::folder_lock again;
    EXPECT_TRUE(system.lock_folder(again, free, itself));
    again.hold.reset();

    other.end_outright();
    EXPECT_TRUE(system.lock_folder(lock, held, itself));
    EXPECT_TRUE(system.lock_folder(lock, free, itself));
    lock.hold.reset();
    EXPECT_EQ(tree(root.path()), (std::vector<std::wstring>{L"free\\", L"held\\"}));
}

TEST(LockFolders, AFolderNamedTwiceIsHeldOnceUntilTheLastCopyOfTheHoldGoes) {
    scratch_folder root;
    const std::wstring folder = root / L"Folder";
    make_folders(folder);
    std::wstring upper = folder;
    std::transform(upper.begin(), upper.end(), upper.begin(), towupper);
    platform::folder_lock lock;
    for (const std::wstring& spelling : {folder, folder + L"\\", upper}) {
        EXPECT_TRUE(system.lock_folder(lock, spelling, itself)) << utf8(spelling);
    }
    EXPECT_TRUE(exists(folder + L"\\quorvane.lock"));

    std::shared_ptr<void> copy = lock.hold;
    lock.hold.reset();
    platform::folder_lock again;
    EXPECT_EQ(system.lock_folder(again, folder, itself).error(),
              std::errc::device_or_resource_busy);
    again.hold.reset();
    copy.reset();
    EXPECT_TRUE(system.lock_folder(again, folder, itself));
    again.hold.reset();
    EXPECT_TRUE(tree(folder).empty());

    // A power cut leaves the lock behind, held by nobody: as an earlier version made it, empty,
    // or as this one does.
    for (const std::string& left : {std::string(), lock_file_content}) {
        write_file(folder + L"\\quorvane.lock", left);
        EXPECT_TRUE(system.lock_folder(again, folder, itself));
        again.hold.reset();
        EXPECT_TRUE(tree(folder).empty());
    }

    EXPECT_EQ(system.lock_folder(again, root / L"gone", itself).error(),
              system_reason(ERROR_PATH_NOT_FOUND));
}

// Another process holds "held" with everything below it, as a run holds its converter's folder.
// A hold that reaches into that tree, or that would take it in, is refused in every spelling of
// the folder; one beside it, or on a folder above it that takes only that folder, is not.
TEST(LockFolders, AHoldWithEverythingBelowRefusesTheFoldersAboveAndBelowIt) {
    scratch_folder root;
    make_folders(root / L"held\\below\\deeper");
    make_folders(root / L"beside");
    const lock_holder other({root / L"held"});
    ASSERT_TRUE(other.holding());
    link_guard alias(root.path(), L"alias", L"held", true);

    struct hold_case {
        std::wstring folder;
        platform::folder_reach reach;
        bool refused;
    };
    std::vector<hold_case> cases = {
        {root / L"held", itself, true},        {root / L"HELD", and_below, true},
        {root / L"held\\below", itself, true}, {root / L"held\\below\\deeper", and_below, true},
        {root.path(), and_below, true},        {root.path(), itself, false},
        {root / L"beside", and_below, false},
    };
    if (alias.made()) {
        cases.push_back({root / L"alias\\below", itself, true});
    }
    for (const hold_case& c : cases) {
        SCOPED_TRACE(utf8(c.folder) + (c.reach == and_below ? " and below" : ""));
        EXPECT_EQ(system.folder_free(c.folder, c.reach).error() ==
                      std::errc::device_or_resource_busy,
                  c.refused);
        platform::folder_lock lock;
        const result<void> held = system.lock_folder(lock, c.folder, c.reach);
        EXPECT_EQ(!held && held.error() == std::errc::device_or_resource_busy, c.refused);
    }
    // What this process holds itself, below its own hold or above it, it holds.
    platform::folder_lock lock;
    EXPECT_TRUE(system.lock_folder(lock, root / L"beside", and_below));
    EXPECT_TRUE(system.lock_folder(lock, root / L"BESIDE", itself));
    EXPECT_TRUE(system.lock_folder(lock, root / L"beside", itself));

    lock.hold.reset();
    other.end_outright();
    platform::folder_lock after;
    EXPECT_TRUE(system.lock_folder(after, root.path(), and_below));
}

// A lock file's name taken by anything that no run left is left as it is, and refuses the hold.
TEST(LockFolders, WhatNoRunLeftUnderTheLockFilesNameRefusesTheHold) {
    scratch_folder root;
    write_file(root / L"precious.txt", "the user's own");
    make_folders(root / L"file");
    write_file(root / L"file\\quorvane.lock", "the user's notes");
    make_folders(root / L"folder\\quorvane.lock");
    make_folders(root / L"link");
    link_guard link(root / L"link", L"quorvane.lock", L"..\\precious.txt", false);
    const std::vector<tree_entry> before = tree_contents(root.path());
    for (const wchar_t* folder : {L"file", L"folder", L"link"}) {
        SCOPED_TRACE(utf8(folder));
        if (std::wstring(folder) == L"link" && !link.made()) {
            continue;
        }
        EXPECT_EQ(system.folder_free(root / folder, itself).error(), std::errc::file_exists);
        platform::folder_lock lock;
        EXPECT_EQ(system.lock_folder(lock, root / folder, itself).error(), std::errc::file_exists);
    }
    EXPECT_EQ(tree_contents(root.path()), before);
}

} // namespace
