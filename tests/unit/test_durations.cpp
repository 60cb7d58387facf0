// Spans of time as the run shows them, and the time left at the pace so far.
#include "durations.hpp"
#include "pace.hpp"

#include "text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace support;

namespace {

constexpr std::uint64_t second = 1000;
constexpr std::uint64_t minute = 60 * second;
constexpr std::uint64_t hour = 60 * minute;

struct text_case {
    std::uint64_t milliseconds;
    std::wstring text;
};

TEST(DurationText, LargerUnitsOnlyWhenNeededTheRestInTwoDigits) {
    const text_case cases[] = {
        {0, L"0 S"},
        {499, L"0 S"},
        {500, L"1 S"},
        {5 * second, L"5 S"},
        {59 * second + 499, L"59 S"},
        {59 * second + 500, L"1 MIN 00 S"},
        {3 * minute + 5 * second, L"3 MIN 05 S"},
        {59 * minute + 59 * second, L"59 MIN 59 S"},
        {hour, L"1 H 00 MIN 00 S"},
        {hour + 2 * minute + 5 * second, L"1 H 02 MIN 05 S"},
        {100 * hour + 10 * minute + 10 * second, L"100 H 10 MIN 10 S"},
    };
    for (const text_case& c : cases) {
        EXPECT_EQ(duration_text(c.milliseconds), c.text) << c.milliseconds;
    }
}

TEST(TimeLeftText, WholeMinutesRoundedUpNeverNone) {
    const text_case cases[] = {
        {0, L"about 1 min left"},
        {1, L"about 1 min left"},
        {minute, L"about 1 min left"},
        {minute + 1, L"about 2 min left"},
        {59 * minute, L"about 59 min left"},
        {59 * minute + 1, L"about 1 h left"},
        {hour, L"about 1 h left"},
        {2 * hour + 10 * minute, L"about 2 h 10 min left"},
        {2 * hour + 9 * minute + 1, L"about 2 h 10 min left"},
        {30 * hour, L"about 30 h left"},
    };
    for (const text_case& c : cases) {
        EXPECT_EQ(time_left_text(c.milliseconds), c.text) << c.milliseconds;
    }
}

TEST(MillisecondsLeft, TheImagesLeftAtThePaceOfThoseConverted) {
    run_pace pace;
    pace.sizes = {100, 300, 0, 200};
    EXPECT_FALSE(milliseconds_left(pace, 1)) << "nothing converted yet";

    note_converted(pace, 0, 1000);
    EXPECT_EQ(milliseconds_left(pace, 1), std::optional<std::uint64_t>(5000));
    EXPECT_EQ(milliseconds_left(pace, 3), std::optional<std::uint64_t>(2000));
    EXPECT_FALSE(milliseconds_left(pace, 4)) << "past the last image";

    // Two images together: 400 bytes in 5 s.
    note_converted(pace, 1, 4000);
    EXPECT_EQ(milliseconds_left(pace, 3), std::optional<std::uint64_t>(2500));
}

// Side by side, images overlap and end out of turn: the pace is that of the run as a whole, and
// what is left is every image not yet ended, wherever it stands among the images.
TEST(MillisecondsLeft, SideBySideTheImagesNotEndedAtThePaceOfTheWholeRun) {
    run_pace pace;
    pace.sizes = {100, 300, 200, 400};
    EXPECT_FALSE(milliseconds_left_side_by_side(pace)) << "nothing converted yet";

    // The second image ends first: 300 bytes in the 3 s since converting began.
    note_ended_side_by_side(pace, 1, true, 3000);
    EXPECT_EQ(milliseconds_left_side_by_side(pace), std::optional<std::uint64_t>(7000));

    // A failed or skipped image leaves what is left and does not change the pace.
    note_ended_side_by_side(pace, 0, false, 3500);
    EXPECT_EQ(milliseconds_left_side_by_side(pace), std::optional<std::uint64_t>(6000));

    // 700 bytes in 4 s, 200 left.
    note_ended_side_by_side(pace, 3, true, 4000);
    EXPECT_EQ(milliseconds_left_side_by_side(pace), std::optional<std::uint64_t>(1142));

    note_ended_side_by_side(pace, 2, true, 5000);
    EXPECT_FALSE(milliseconds_left_side_by_side(pace)) << "every image has ended";
}

TEST(MillisecondsLeft, ImagesWithoutBytesGiveNoPace) {
    run_pace pace;
    pace.sizes = {0, 300};
    note_converted(pace, 0, 1000);
    EXPECT_FALSE(milliseconds_left(pace, 1));
}

// A library of terabytes at a pace of days: bytes times milliseconds would pass 64 bits.
TEST(MillisecondsLeft, ALargeLibraryDoesNotOverflow) {
    const std::uint64_t gigabyte = std::uint64_t{1} << 30;
    run_pace pace;
    pace.sizes = {8 * gigabyte, 4096 * gigabyte};
    note_converted(pace, 0, 10 * hour);
    EXPECT_EQ(milliseconds_left(pace, 1), std::optional<std::uint64_t>(5120 * hour));
}

} // namespace
