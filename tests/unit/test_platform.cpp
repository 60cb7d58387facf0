// The operating system's seam: what the rest of the program relies on from each call.
#include "platform/platform.hpp"

#include "files.hpp"
#include "stand_in.hpp"
#include "text.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace support;

namespace {

TEST(RunProcess, EveryArgumentArrivesUnchangedAndTheExitCodeComesBack) {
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
    const platform::outcome<platform::process_result> run = platform::run_process(line);
    ASSERT_EQ(run.result.end, platform::process_end::exited);
    EXPECT_EQ(run.result.exit_code, 7u);
    EXPECT_FALSE(run.error);
    const std::vector<converter_run> runs = converter_log(root / L"my t\u00e9ol");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].arguments, arguments);
}

bool copy_all(std::uint64_t /*copied*/, std::uint64_t /*size*/) {
    return true;
}

std::error_code system_reason(DWORD code) {
    return std::error_code(static_cast<int>(code), std::system_category());
}

// A scratch folder with a plain file, a read-only file and a folder in it.
class SystemReason : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(file, "plain");
        write_file(read_only, "read-only");
        set_read_only(read_only, true);
        make_folders(folder);
    }

    scratch_folder root;
    const std::wstring file = root / L"file";
    const std::wstring read_only = root / L"read-only";
    const std::wstring folder = root / L"folder";
    const std::wstring gone = root / L"gone";
};

struct delete_case {
    std::wstring path;
    platform::delete_result result;
    DWORD error;
};

TEST_F(SystemReason, ADeleteSaysWhyItDidNothing) {
    const delete_case cases[] = {
        {read_only, platform::delete_result::refused, ERROR_ACCESS_DENIED},
        {gone, platform::delete_result::missing, ERROR_FILE_NOT_FOUND},
        {root / L"gone\\file", platform::delete_result::missing, ERROR_PATH_NOT_FOUND},
        {file, platform::delete_result::deleted, ERROR_SUCCESS},
    };
    for (const delete_case& c : cases) {
        const platform::outcome<platform::delete_result> deleted = platform::delete_file(c.path);
        EXPECT_EQ(deleted.result, c.result) << utf8(c.path);
        EXPECT_EQ(deleted.error, c.error ? system_reason(c.error) : std::error_code())
            << utf8(c.path);
    }
    EXPECT_TRUE(exists(read_only));
    EXPECT_FALSE(exists(file));
}

struct move_case {
    std::wstring from;
    std::wstring to;
    platform::move_result result;
    DWORD error;
};

TEST_F(SystemReason, AMoveSaysWhyItDidNothing) {
    const move_case cases[] = {
        {file, read_only, platform::move_result::failed, ERROR_ALREADY_EXISTS},
        {file, folder, platform::move_result::failed, ERROR_ALREADY_EXISTS},
        {gone, root / L"elsewhere", platform::move_result::failed, ERROR_FILE_NOT_FOUND},
        {file, root / L"moved", platform::move_result::moved, ERROR_SUCCESS},
    };
    for (const move_case& c : cases) {
        const platform::outcome<platform::move_result> moved = platform::move_file(c.from, c.to);
        EXPECT_EQ(moved.result, c.result) << utf8(c.from) << " to " << utf8(c.to);
        EXPECT_EQ(moved.error, c.error ? system_reason(c.error) : std::error_code())
            << utf8(c.from) << " to " << utf8(c.to);
    }
    EXPECT_EQ(read_file(read_only), "read-only");
    EXPECT_EQ(read_file(root / L"moved"), "plain");

    const std::wstring other = other_drive();
    if (!other.empty()) {
        scratch_folder away(other);
        const platform::outcome<platform::move_result> moved =
            platform::move_file(root / L"moved", away / L"moved");
        EXPECT_EQ(moved.result, platform::move_result::other_volume);
        EXPECT_EQ(moved.error, system_reason(ERROR_NOT_SAME_DEVICE));
    }
}

TEST_F(SystemReason, MakingAFolderOrACopySaysWhyItDidNot) {
    platform::outcome<bool> made = platform::make_folder(file);
    EXPECT_FALSE(made.result);
    EXPECT_EQ(made.error, system_reason(ERROR_ALREADY_EXISTS));
    made = platform::make_folder(root / L"gone\\deeper");
    EXPECT_FALSE(made.result);
    EXPECT_EQ(made.error, system_reason(ERROR_PATH_NOT_FOUND));
    made = platform::make_folder(folder);
    EXPECT_TRUE(made.result);
    EXPECT_FALSE(made.error);

    platform::outcome<bool> copied = platform::copy_file_flushed(file, read_only, copy_all);
    EXPECT_FALSE(copied.result);
    EXPECT_EQ(copied.error, system_reason(ERROR_FILE_EXISTS));
    copied = platform::copy_file_flushed(gone, root / L"copy", copy_all);
    EXPECT_FALSE(copied.result);
    EXPECT_EQ(copied.error, system_reason(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(exists(root / L"copy"));
    EXPECT_EQ(read_file(read_only), "read-only");
}

TEST_F(SystemReason, ReadingAFileOrStartingAProgramSaysWhyItDidNot) {
    const platform::outcome<std::optional<std::string>> read = platform::read_whole_file(gone);
    EXPECT_FALSE(read.result);
    EXPECT_EQ(read.error, system_reason(ERROR_FILE_NOT_FOUND));
    const platform::outcome<std::optional<std::string>> whole = platform::read_whole_file(file);
    EXPECT_EQ(whole.result, std::optional<std::string>("plain"));
    EXPECT_FALSE(whole.error);

    const platform::outcome<std::optional<platform::unit_buffer>> no_units =
        platform::read_file_units(gone);
    EXPECT_FALSE(no_units.result);
    EXPECT_EQ(no_units.error, system_reason(ERROR_FILE_NOT_FOUND));
    // Two bytes make a unit, the first the lower; the fifth byte makes none.
    const platform::outcome<std::optional<platform::unit_buffer>> units =
        platform::read_file_units(file);
    ASSERT_TRUE(units.result);
    EXPECT_FALSE(units.error);
    EXPECT_EQ(std::wstring(units.result->units.get(), units.result->size), L"\x6C70\x6961");

    platform::outcome<platform::process_result> run = platform::run_process({gone, L"x"});
    EXPECT_EQ(run.result.end, platform::process_end::not_started);
    EXPECT_EQ(run.error, system_reason(ERROR_FILE_NOT_FOUND));
    run = platform::run_process({});
    EXPECT_EQ(run.result.end, platform::process_end::not_started);
    EXPECT_EQ(run.error, system_reason(ERROR_INVALID_PARAMETER));
}

// Under Wine long paths work in any form, so only the form itself shows whether Windows would
// take them.
struct system_path_case {
    std::wstring held;
    std::wstring given;
};

TEST(SystemPath, ALongPathGoesInItsUnlimitedFormResolvedAndAShortOneAsHeld) {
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
    while (deep.size() < 240) {
        deep += L"\\" + std::wstring(std::min<std::size_t>(240 - deep.size() - 1, 60), L'd');
    }
    ASSERT_EQ(deep.size(), 240u);
    make_folders(deep);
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
        const platform::outcome<bool> copied =
            platform::copy_file_flushed(root / L"package.nsp", root / L"copy", progress);
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.front(), 0u);
        EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end())) << allowed;
        if (allowed == 2) {
            EXPECT_FALSE(copied.result);
            EXPECT_EQ(copied.error, std::errc::operation_canceled);
            EXPECT_EQ(heard.size(), 2u);
            EXPECT_FALSE(exists(root / L"copy"));
        } else {
            EXPECT_TRUE(copied.result);
            EXPECT_EQ(heard.back(), bytes.size());
            EXPECT_TRUE(read_file(root / L"copy") == bytes);
            remove_tree(root / L"copy");
        }
        EXPECT_TRUE(read_file(root / L"package.nsp") == bytes);
    }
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
        EXPECT_EQ(platform::is_link(c.path), c.link) << utf8(c.path);
    }
}

} // namespace
