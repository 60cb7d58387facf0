// Whole runs whose converter lives on a volume with little more room than a conversion keeps
// free beyond its own files: an image starts only when the volume has room for its work folder
// and its package, each as large as its data.
#include "expected_messages.hpp"
#include "files.hpp"
#include "runner.hpp"
#include "stand_in.hpp"
#include "text.hpp"
#include "title_list.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

using namespace e2e;
using namespace support;

namespace {

const std::wstring alpha = L"0100000000001000";
const std::wstring beta = L"0100000000002000";
constexpr std::uint64_t mebibyte = std::uint64_t{1024} * 1024;

// A script for the stand-in, padded with blank lines to `size` bytes: a large image that the
// stand-in still reads as its script.
std::string padded_script(const std::string& script, std::uint64_t size) {
    return script + std::string(static_cast<std::size_t>(size) - script.size(), '\n');
}

// The converter in a folder of the small volume; the images, the destination and the title
// list on the tests' own.
class Room : public ::testing::Test {
  protected:
    void SetUp() override {
        if (margin_drive().empty()) {
            GTEST_SKIP() << "no margin volume mapped (it needs root)";
        }
        tool = std::make_unique<scratch_folder>(margin_drive());
        converter = install_stand_in(tool->path());
        make_folders(root / L"images");
        make_folders(root / L"out");
        write_title_list(root / L"titles.dat",
                         {{alpha, L"Alpha", L"Rev 1", L"Eur"}, {beta, L"Beta", L"Rev 2", L"Usa"}});
    }

    run_result run_library() {
        return run_quorvane({L"images", L"out", converter}, {root.path(), "", {}});
    }
    std::uint64_t free_mb() const {
        ULARGE_INTEGER free{};
        EXPECT_TRUE(GetDiskFreeSpaceExW(tool->path().c_str(), &free, nullptr, nullptr));
        return free.QuadPart / mebibyte;
    }
    static std::uint64_t needed_mb(std::uint64_t data_size) {
        return (2 * data_size + mebibyte - 1) / mebibyte + room_margin_mb;
    }

    scratch_folder root;
    std::unique_ptr<scratch_folder> tool;
    std::wstring converter;
};

// The first image's work folder and package would not fit; its converter does not start, and the
// smaller one after it converts.
TEST_F(Room, AnImageTooBigFailsAndASmallerOneAfterItConverts) {
    const std::uint64_t big = 12 * mebibyte;
    write_file(root / L"images\\a.xci", padded_script("package " + utf8(alpha) + ".nsp\n", big));
    write_file(root / L"images\\b.xci", "package " + utf8(beta) + ".nsp\n");
    const std::uint64_t free = free_mb();
    ASSERT_LT(free, needed_mb(big));
    ASSERT_GE(free, needed_mb(1)) << "the small image must fit";

    const run_result result = run_library();
    EXPECT_EQ(result.output, crlf(banner + converting + no_room(L"a.xci", free, needed_mb(big)) +
                                  renaming + renamed(beta + L".nsp", L"Beta (Rev 2) NX_Usa.nsp") +
                                  tally(1, {L"a.xci"}, 1) + converted(1)));
    EXPECT_EQ(result.status, 0);
    const std::vector<converter_run> runs = converter_log(tool->path());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].arguments, std::vector<std::wstring>{root / L"images\\b.xci"});
    EXPECT_EQ(tree(root / L"out"), std::vector<std::wstring>{L"Beta (Rev 2) NX_Usa.nsp"});
}

// An untrimmed image: its file is too big for the volume, but its cartridge header says where
// its valid data ends, and that fits. The stand-in reads the header's bytes as a line to print,
// and the rest of the image as blank lines.
TEST_F(Room, AnUntrimmedImageNeedsTheRoomOfItsValidDataOnly) {
    const std::uint64_t file_size = 12 * mebibyte;
    const std::uint32_t last_page = 2047; // 1 MiB of valid data
    std::string start = "package " + utf8(alpha) + ".nsp\n";
    start += std::string(0x100 - start.size() - 6, '\n') + "print ";
    start += "HEAD" + std::string(0x118 - 0x104, 'h');
    for (int i = 0; i < 4; ++i) {
        start += static_cast<char>(last_page >> (8 * i) & 0xff);
    }
    // The stand-in prints the line as text, up to the page number's first zero byte.
    const std::string header_line = start.substr(0x100, start.find('\0', 0x100) - 0x100) + "\n";
    const std::string image = padded_script(start + "\n", file_size);
    write_file(root / L"images\\a.xci", image);
    const std::uint64_t free = free_mb();
    ASSERT_LT(free, needed_mb(file_size));
    ASSERT_GE(free, needed_mb(mebibyte));

    const run_result result = run_library();
    EXPECT_EQ(result.output, crlf(banner + converting + header_line + renaming +
                                  renamed(alpha + L".nsp", L"Alpha (Rev 1) NX_Eur.nsp") +
                                  tally(1, {}, 1) + converted(1)));
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(read_file(root / L"images\\a.xci") == image) << "the image changed";
}

} // namespace
