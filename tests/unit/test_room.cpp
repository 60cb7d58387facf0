// Whether the converter's volume has room for an image: the image's data size by its cartridge
// header, and the check before its conversion.
#include "room.hpp"

#include "faulty_system.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <system_error>

namespace {

// The 64-bit type matters: 4096 * mebibyte is 2^32, one more than 32 bits hold.
constexpr std::uint64_t mebibyte = std::uint64_t{1024} * 1024;
constexpr std::uint64_t page = 512;

// The first bytes of an image with a cartridge header whose last valid page is `last_page`,
// `length` bytes of them.
std::string with_header(std::uint32_t last_page, std::size_t length = 512) {
    // Builds the page in order: filler up to 0x100, the magic, filler up to 0x118, the four-byte
    // page number, filler up to 512. Each filler uses its own letter.
    std::string bytes(0x100, 's');
    bytes += "HEAD";
    bytes += std::string(0x118 - bytes.size(), 'h');
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first: 0x4FF is written as FF 04 00 00. The shift binds tighter than the
        // mask.
        bytes += static_cast<char>(last_page >> (8 * i) & 0xff);
    }
    bytes += std::string(512 - bytes.size(), 'x');
    // Cutting comes last, so a length of 0x11B keeps three of the number's four bytes and 0x11C
    // keeps them all.
    return bytes.substr(0, length);
}

struct size_case {
    const char* name;
    std::string first_bytes;
    // Given apart from the first bytes, since those are just the start of the file.
    std::uint64_t file_size;
    std::uint64_t data_size;
};

TEST(ImageDataSize, TheHeaderGivesTheEndOfTheValidDataNeverPastTheFile) {
    // The page number 1 stays in place, so taking this for a header would give 1024 bytes and not
    // the file's size.
    std::string header_elsewhere = with_header(1);
    header_elsewhere.replace(0x100, 4, "DAEH");
    header_elsewhere.replace(0x104, 4, "HEAD");
    // The number is the index of the last page, so the data is (number + 1) * 512 bytes: 0 gives
    // 512, and 0x4FF gives 655360. A file of 654849 bytes is smaller than that and its own size
    // counts. 0xFFFFFFFF + 1 would wrap to 0 in 32 bits; the result must be the file's 3 MiB.
    const size_case cases[] = {
        {"no header", std::string(512, 'x'), 40 * mebibyte, 40 * mebibyte},
        {"an empty image", "", 0, 0},
        {"a header's one page", with_header(0), 40 * mebibyte, 512},
        {"a trimmed image's valid data", with_header(0x4FF), 40 * mebibyte, 0x500 * page},
        {"valid data that ends with the file", with_header(0x4FF), 0x500 * page, 0x500 * page},
        {"a number past the file's end", with_header(0x4FF), 0x4FF * page + 1, 0x4FF * page + 1},
        {"the largest number, no overflow", with_header(0xFFFFFFFF), 3 * mebibyte, 3 * mebibyte},
        {"HEAD only elsewhere", header_elsewhere, 40 * mebibyte, 40 * mebibyte},
        {"a header cut short in its number", with_header(0, 0x11B), 40 * mebibyte, 40 * mebibyte},
        {"a header with its number whole", with_header(0, 0x11C), 40 * mebibyte, 512},
        {"a file that ends in its magic", with_header(0, 0x102), 0x102, 0x102},
    };
    for (const size_case& c : cases) {
        EXPECT_EQ(image_data_size(c.first_bytes, c.file_size), c.data_size) << c.name;
    }
}

// A folder with a system that answers the free space and the image's first bytes as a test
// says, and notes what was asked for.
class Room : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both handlers look at the fixture's members when called, so a test can change `free` or
        // `image` between two calls of lacking().
        system.on_free_space = [this](const std::wstring& folder) -> result<std::uint64_t> {
            asked_folder = folder;
            return free;
        };
        system.on_read_file_start = [this](const std::wstring& path,
                                           std::size_t limit) -> result<platform::file_start> {
            asked_limit = limit;
            if (!image) {
                return std::make_error_code(std::errc::permission_denied);
            }
            EXPECT_EQ(path, L"C:\\images\\a.xci");
            return *image;
        };
    }

    std::optional<room_shortfall> lacking() {
        return room_lacking(system, L"C:\\tool", L"C:\\images\\a.xci");
    }

    faulty_system system;
    // Holds either a number of bytes or an error, and is handed on as it is.
    result<std::uint64_t> free = std::uint64_t{0};
    // Left empty, it makes the read fail with permission_denied.
    std::optional<platform::file_start> image;
    std::wstring asked_folder;
    std::size_t asked_limit = 0;
};

TEST_F(Room, AnImageNeedsTwiceItsDataAndTheMargin) {
    // There is no header in these bytes, so all 10 MiB count as data and the need is 20 MiB plus
    // the margin.
    image = platform::file_start{std::string(512, 'x'), 10 * mebibyte};
    const std::uint64_t needed = 20 * mebibyte + room_margin;
    free = needed;
    EXPECT_FALSE(lacking()) << "exactly the room needed is enough";
    EXPECT_EQ(asked_folder, L"C:\\tool");
    EXPECT_EQ(asked_limit, 512u) << "only the header's page is read";

    free = needed - 1;
    const std::optional<room_shortfall> short_of = lacking();
    ASSERT_TRUE(short_of);
    EXPECT_EQ(short_of->free, needed - 1);
    EXPECT_EQ(short_of->needed, needed);
}

TEST_F(Room, AnUntrimmedImageNeedsTheRoomOfItsValidDataOnly) {
    // Last page 2047 means 2048 pages of 512 bytes, 1 MiB of data in a 4 GiB file. Twice that is 2
    // MiB, and one byte less than this plus the margin is a shortfall.
    image = platform::file_start{with_header(2047), 4096 * mebibyte};
    free = 2 * mebibyte + room_margin;
    EXPECT_FALSE(lacking());
    free = 2 * mebibyte + room_margin - 1;
    EXPECT_TRUE(lacking());
}

TEST_F(Room, WhatCannotBeToldStartsTheImageAsBefore) {
    image = platform::file_start{std::string(512, 'x'), 10 * mebibyte};
    free = std::make_error_code(std::errc::function_not_supported);
    EXPECT_FALSE(lacking()) << "a volume whose free space cannot be read";
    // With no free space a readable image would fall short, so the missing shortfall below comes
    // from the failed read alone.
    free = std::uint64_t{0};
    image.reset();
    EXPECT_FALSE(lacking()) << "an image that cannot be read, as the converter will fail on it";
}

TEST(RoomMargin, StaysWithinWhatAVolumeCanSpare) {
    // The tests above use the margin by name and would hold for other values too; its range is
    // fixed here.
    EXPECT_GT(room_margin, 0u);
    EXPECT_LE(room_margin, 64 * mebibyte);
}

} // namespace
