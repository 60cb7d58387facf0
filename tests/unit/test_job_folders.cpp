// The folders in which converters run side by side: what each gets a copy of, and that removing
// one deletes nothing but the run's copies and the converter's leftovers.
#include "job_folders.hpp"

#include "faulty_system.hpp"
#include "files.hpp"
#include "platform/platform.hpp"
#include "text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace support;

namespace {

struct copy_case {
    const char* name;
    platform::folder_entry entry;
    std::uint64_t size;
    bool copied;
};

// What a converter may read beside itself goes into each job folder; what a conversion makes or
// takes from elsewhere, and the run's own files, would be found there a second time.
TEST(JobFolders, TakeTheFilesThatAConverterMayRead) {
    const copy_case cases[] = {
        {"keys", {L"keys.dat", false, false}, 4096, true},
        {"other keys", {L"prod.keys", false, false}, 4096, true},
        {"a DLL", {L"libcrypto.DLL", false, false}, 2000000, true},
        {"at the bound", {L"settings.ini", false, false}, job_copy_bound, true},
        {"over the bound", {L"big.bin", false, false}, job_copy_bound + 1, false},
        {"a package", {L"0100000000010000.nsp", false, false}, 16, false},
        {"a package in capitals", {L"GAME.NSP", false, false}, 16, false},
        {"an image", {L"game.Xci", false, false}, 16, false},
        {"set aside", {L"game.nsp.quorvane-failed", false, false}, 16, false},
        {"set aside again", {L"game.nsp.quorvane-failed-2", false, false}, 16, false},
        {"the lock", {L"quorvane.lock", false, false}, 0, false},
        {"the note", {L"Quorvane-Conversion.pending", false, false}, 100, false},
        {"the record", {L"quorvane-converted.txt", false, false}, 100, false},
        {"a folder", {L"4nxci_extracted_xci", true, false}, 0, false},
        {"a link", {L"keys.dat", false, true}, 4096, false},
    };
    for (const copy_case& c : cases) {
        EXPECT_EQ(copied_into_jobs(c.entry, c.size), c.copied) << c.name;
    }
}

// The converter's folder as a user keeps it, with a package waiting and a folder of its own.
class JobFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(converter, "the converter");
        write_file(tool + L"\\keys.dat", "keys");
        write_file(tool + L"\\waiting.nsp", "waiting");
        write_file(tool + L"\\game.xci", "an image");
        write_file(tool + L"\\mine\\notes.txt", "the user's");
        before = tree_contents(tool);
    }

    void make_job() {
        const result<path_list> copies = make_job_folder(system, converter, job);
        ASSERT_TRUE(copies) << copies.error().message();
    }

    faulty_system system;
    scratch_folder root;
    const std::wstring tool = root / L"tool";
    const std::wstring converter = tool + L"\\4nxci.exe";
    const std::wstring job = tool + L"\\quorvane-jobs\\1";
    std::vector<tree_entry> before;
};

TEST_F(JobFolder, HoldsACopyOfTheConverterAndItsKeys) {
    make_job();
    EXPECT_EQ(job_folder_of(tool, 1), job);
    EXPECT_EQ(tree(job), (std::vector<std::wstring>{L"4nxci.exe", L"keys.dat"}));
    EXPECT_EQ(read_file(job + L"\\4nxci.exe"), "the converter");
    EXPECT_EQ(read_file(job + L"\\keys.dat"), "keys");
}

// A converter is copied whatever its size, as no job runs without it.
TEST_F(JobFolder, HoldsAConverterOverTheBound) {
    write_file(converter, std::string(static_cast<std::size_t>(job_copy_bound) + 1, 'c'));
    make_job();
    EXPECT_EQ(tree(job), (std::vector<std::wstring>{L"4nxci.exe", L"keys.dat"}));
}

// What the converter left that no image's pass took is where a one-at-a-time run leaves it;
// its leftovers and the copies go, and so does the job folder.
TEST_F(JobFolder, IsRemovedWithWhatStaysMovedBesideTheConverter) {
    make_job();
    write_file(job + L"\\0100000000010000.nsp", "not listed");
    write_file(job + L"\\4nxci_extracted_xci\\a.nca", "leftover");
    write_file(job + L"\\4nxci_extracted_xci\\converter.log", "the converter's own");
    EXPECT_TRUE(remove_job_folder(system, tool, job));
    EXPECT_FALSE(exists(job));
    EXPECT_EQ(read_file(tool + L"\\0100000000010000.nsp"), "not listed");
    EXPECT_EQ(read_file(tool + L"\\4nxci_extracted_xci\\converter.log"), "the converter's own");
    EXPECT_FALSE(exists(tool + L"\\4nxci_extracted_xci\\a.nca"));
    EXPECT_TRUE(remove_job_folders(system, tool));
    EXPECT_FALSE(exists(tool + L"\\quorvane-jobs"));
    const std::vector<tree_entry> after = tree_contents(tool);
    for (const tree_entry& entry : before) {
        EXPECT_NE(std::find(after.begin(), after.end(), entry), after.end()) << utf8(entry.path);
    }
}

struct staying_case {
    const char* name;
    std::wstring in_job;    // below the job folder
    std::string bytes;      // what the job left there
    std::wstring kept_path; // below the converter's folder, whose bytes must not change
};

// A file whose place beside the converter is taken, a copy that the converter changed, and a
// pending note that the next run must honour all stay in the job folder, and so does the folder:
// nothing of the user's, nor of the job's, is lost with it.
TEST_F(JobFolder, KeepsWhatCannotBeMovedAndItsFolder) {
    const staying_case cases[] = {
        {"a name taken", L"waiting.nsp", "made by the job", L"waiting.nsp"},
        {"a changed copy", L"keys.dat", "changed by the converter", L"keys.dat"},
        {"a note", L"quorvane-conversion.pending", "a note", L"keys.dat"},
    };
    for (const staying_case& c : cases) {
        make_job();
        write_file(job + L"\\" + c.in_job, c.bytes);
        EXPECT_FALSE(remove_job_folder(system, tool, job)) << c.name;
        EXPECT_EQ(read_file(job + L"\\" + c.in_job), c.bytes) << c.name;
        remove_tree(tool + L"\\quorvane-jobs");
        EXPECT_EQ(tree_contents(tool), before) << c.name;
    }
}

// Each copy is made under a name of the run's own and then given its name, so that one that a
// kill cut short is not taken for a file of the user's: with the naming refused, only that part
// is there, and the folder goes with it.
TEST_F(JobFolder, RemovesACopyCutShort) {
    system.on_rename_within_volume = [](const std::wstring&, const std::wstring&) {
        return result<void>(std::make_error_code(std::errc::io_error));
    };
    EXPECT_FALSE(make_job_folder(system, converter, job));
    const std::vector<std::wstring> made = tree(job);
    ASSERT_EQ(made.size(), 1u);
    const std::wstring ending = copy_part_ending;
    ASSERT_GT(made[0].size(), ending.size());
    EXPECT_EQ(made[0].substr(made[0].size() - ending.size()), ending);
    write_file(job + L"\\" + made[0], "cut sh");
    system.on_rename_within_volume = nullptr;
    EXPECT_TRUE(remove_job_folders(system, tool));
    EXPECT_FALSE(exists(tool + L"\\quorvane-jobs"));
    EXPECT_EQ(tree_contents(tool), before);
}

// A move that the system refuses leaves the file, and the folder, where they are.
TEST_F(JobFolder, KeepsAFileThatCannotBeMoved) {
    make_job();
    write_file(job + L"\\0100000000010000.nsp", "not listed");
    system.on_rename_once_released = [](const std::wstring&, const std::wstring&) {
        return result<void>(std::make_error_code(std::errc::permission_denied));
    };
    EXPECT_FALSE(remove_job_folder(system, tool, job));
    EXPECT_EQ(read_file(job + L"\\0100000000010000.nsp"), "not listed");
    EXPECT_FALSE(remove_job_folders(system, tool));
    EXPECT_TRUE(exists(job));
}

} // namespace
