// The record of conversions: entries written, cut, damaged and read back.
#include "record.hpp"

#include "files.hpp"
#include "text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace support;

namespace {

// Compares field by field, stamp members included. Argument-dependent lookup does not reach an
// unnamed namespace from inside gtest's templates, so the tests write EXPECT_TRUE(a == b) for
// whole entries and keep EXPECT_EQ for strings and vectors.
bool operator==(const conversion_entry& a, const conversion_entry& b) {
    return a.image == b.image && a.stamp.size == b.stamp.size &&
           a.stamp.last_write == b.stamp.last_write && a.packages == b.packages;
}

// The images come out in the record's own order, sorted by image and not by place in the text. On
// the way each key is checked against the image inside its entry; a mismatch fails the test but
// the walk goes on.
std::vector<std::wstring> images_of(const conversion_record& record) {
    std::vector<std::wstring> images;
    for (const auto& [image, entry] : record) {
        EXPECT_EQ(image, entry.image);
        images.push_back(image);
    }
    return images;
}

// The size is above 2147483647, so a signed 32-bit field on the way would spoil it. Two names make
// the count field matter.
const conversion_entry game{L"C:\\Images\\Game.xci",
                            {4000000000, 133512345678900000},
                            {L"Game (v0) NX_Eur.nsp", L"Game [Update] (v1) NX_Eur.nsp"}};
// Characters of three UTF-8 bytes in both image and name. Size 1 and last write 2 differ, so
// swapping the two fields would show.
const conversion_entry zelda{L"C:\\Images\\\u30bc\u30eb\u30c0\u306e\u4f1d\u8aac.xci",
                             {1, 2},
                             {L"\u30bc\u30eb\u30c0 (v0) NX_Jpn.nsp"}};
// The smallest entry: both numbers zero and a count of 0, with the checksum directly after the
// count.
const conversion_entry nothing_filed{L"C:\\Images\\Empty.xci", {0, 0}, {}};
// U+1F3AE lies past U+FFFF and takes a surrogate pair in UTF-16 and four bytes in UTF-8. Both
// numbers are the largest that 64 bits hold.
const conversion_entry astral{L"Q:\\\U0001F3AE caf\u00e9\\a.xci",
                              {UINT64_MAX, UINT64_MAX},
                              {L"\U0001F3AE.nsp", L"caf\u00e9.nsp", L"plain.nsp"}};

// An entry without a line is reported as a failure here, and the empty string lets the calling
// test go on.
std::string line_of(const conversion_entry& entry) {
    const std::optional<std::string> line = entry_line(entry);
    EXPECT_TRUE(line) << utf8(entry.image);
    return line.value_or("");
}

TEST(Record, EveryEntryComesBackAsItWasWritten) {
    for (const conversion_entry& entry : {game, zelda, nothing_filed, astral}) {
        const conversion_record record = parse_record(line_of(entry));
        // Stops the test on an empty record, since the next line dereferences begin().
        ASSERT_EQ(record.size(), 1u) << utf8(entry.image);
        EXPECT_TRUE(record.begin()->second == entry) << utf8(entry.image);
    }
}

// Written by this version and read by every later one: the form the README gives.
TEST(Record, AnEntryIsALineOfTabSeparatedUtf8FieldsAndItsChecksum) {
    // The fields are a star, the image, the size, the last write, the count of names, the names,
    // then the checksum. The last 9 characters, eight hex digits and the line feed, are taken from
    // the line itself, so this comparison fixes everything but the checksum's value.
    EXPECT_EQ(line_of(zelda), "*\tC:\\Images\\\xe3\x82\xbc\xe3\x83\xab\xe3\x83\x80\xe3\x81\xae"
                              "\xe4\xbc\x9d\xe8\xaa\xac.xci\t1\t2\t1\t\xe3\x82\xbc\xe3\x83\xab"
                              "\xe3\x83\x80 (v0) NX_Jpn.nsp\t" +
                                  line_of(zelda).substr(line_of(zelda).size() - 9));
    // The checksum is spelled out here. A change of the algorithm made in writer and reader alike
    // would still pass the round trips, but this line would no longer be read.
    const std::string made_elsewhere =
        "*\tC:\\Images\\Zelda \xe3\x82\xbc\xe3\x83\xab\xe3\x83\x80.xci\t123456789\t"
        "133512345678900000\t2\tZelda (v0) NX_Eur.nsp\tZelda [Update] (v1) NX_Eur.nsp\t"
        "EE51DF75\n";
    const conversion_record record = parse_record(made_elsewhere);
    const conversion_entry expected{L"C:\\Images\\Zelda \u30bc\u30eb\u30c0.xci",
                                    {123456789, 133512345678900000},
                                    {L"Zelda (v0) NX_Eur.nsp", L"Zelda [Update] (v1) NX_Eur.nsp"}};
    ASSERT_EQ(record.size(), 1u);
    EXPECT_TRUE(record.begin()->second == expected);
}

struct code_point_case {
    std::wstring character; // one code point, as UTF-16 holds it
    std::string utf8;
};

// Each code point at the edges of UTF-8's lengths is written in the fewest bytes, and read back:
// a longer form is no entry, and its image would be converted again on every run.
TEST(Record, ACharacterAtEachEdgeOfUtf8sLengthsIsWrittenShortestAndReadBack) {
    // The pairs sit on both sides of each change of length: 7F/80 from one byte to two, 7FF/800 to
    // three, FFFF/10000 to four, then the last code point there is. U+0080, for example, splits
    // into the bits 00010 and 000000, which gives C2 80.
    const code_point_case cases[] = {
        {L"\u007F", "\x7f"},
        {L"\u0080", "\xc2\x80"},
        {L"\u07FF", "\xdf\xbf"},
        {L"\u0800", "\xe0\xa0\x80"},
        {L"\uFFFF", "\xef\xbf\xbf"},
        {L"\U00010000", "\xf0\x90\x80\x80"},
        {L"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
    };
    for (const code_point_case& c : cases) {
        // The character goes into the image and into a name, so both kinds of text field are
        // encoded and decoded.
        const conversion_entry entry{L"C:\\" + c.character + L".xci", {1, 2}, {c.character}};
        const std::string line = line_of(entry);
        // Leaves out the eight checksum digits and the line feed; the tab before the checksum
        // stays in the comparison.
        EXPECT_EQ(line.substr(0, line.size() - 9),
                  "*\tC:\\" + c.utf8 + ".xci\t1\t2\t1\t" + c.utf8 + "\t")
            << utf8(c.character);
        const conversion_record record = parse_record(line);
        ASSERT_EQ(record.size(), 1u) << utf8(c.character);
        EXPECT_TRUE(record.begin()->second == entry) << utf8(c.character);
    }
}

struct line_case {
    const char* name;
    std::string line;
    bool entry;
};

// Each line's checksum holds, so only the form of its fields can refuse it.
TEST(Record, ALineNotOfTheFormIsNoEntry) {
    // The first two lines carry the same checksum, so a carriage return before the line feed is
    // not part of what is summed. 18446744073709551615 is the largest 64-bit number, and the third
    // case is one more. Byte FF occurs nowhere in UTF-8, and C0 AF is a two-byte spelling of the
    // slash, which one byte holds.
    const line_case cases[] = {
        {"whole", "*\tC:\\a.xci\t18446744073709551615\t2\t0\t95B8D355\n", true},
        {"made CR LF by an editor", "*\tC:\\a.xci\t18446744073709551615\t2\t0\t95B8D355\r\n", true},
        {"size past 64 bits", "*\tC:\\a.xci\t18446744073709551616\t2\t0\t132CA1FB\n", false},
        {"size not a number", "*\tC:\\a.xci\t1x\t2\t0\t4C491FB5\n", false},
        {"fewer names than counted", "*\tC:\\a.xci\t1\t2\t2\tone.nsp\tB2FB20FC\n", false},
        {"not UTF-8", "*\tC:\\Images\\\xff.xci\t1\t2\t0\tEF78F685\n", false},
        {"UTF-8 longer than it must be", "*\tC:\\Images\\\xc0\xaf.xci\t1\t2\t0\t4048CFDF\n", false},
        {"checksum in lower case", "*\tC:\\a.xci\t18446744073709551615\t2\t0\t95b8d355\n", false},
        {"no line break", "*\tC:\\a.xci\t18446744073709551615\t2\t0\t95B8D355", false},
        {"blank", "\n", false},
        {"text", "converted everything\n", false},
    };
    for (const line_case& c : cases) {
        EXPECT_EQ(parse_record(c.line).size(), c.entry ? 1u : 0u) << c.name;
    }
}

// A kill while an entry is written leaves it cut at any length; the next run appends after it.
TEST(Record, AnEntryCutAtAnyLengthIsNoEntryAndTheNextOneIsRead) {
    const std::string before = line_of(game) + line_of(zelda);
    const std::string cut = line_of(astral);
    const std::string after = line_of(nothing_filed);
    // Runs from nothing written to everything but the line feed; the whole entry is checked after
    // the loop.
    for (std::size_t length = 0; length < cut.size(); ++length) {
        const std::string left = before + cut.substr(0, length);
        EXPECT_EQ(images_of(parse_record(left)), images_of(parse_record(before))) << length;
        // The cut text has no line break, so the next entry starts in the middle of a line and
        // must still be found there. A star is refused inside names, which leaves it free to mark
        // a start. The expected images are in sorted order, so the entry appended last comes
        // first.
        EXPECT_EQ(images_of(parse_record(left + after)),
                  (std::vector<std::wstring>{nothing_filed.image, game.image, zelda.image}))
            << length;
    }
    EXPECT_EQ(parse_record(before + cut).size(), 3u);
}

// Any byte of an entry changed, its line break included, loses that entry alone.
TEST(Record, ADamagedEntryAmongGoodOnesIsNoEntry) {
    const std::string first = line_of(game);
    const std::string damaged = line_of(zelda);
    const std::string last = line_of(astral);
    for (std::size_t at = 0; at < damaged.size(); ++at) {
        std::string changed = damaged;
        // Flipping the lowest bit gives a different byte each time: the star 2A becomes 2B, the
        // line feed 0A becomes 0B. In that last case the following entry shares the damaged one's
        // line and must still be read.
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        EXPECT_EQ(images_of(parse_record(first + changed + last)),
                  (std::vector<std::wstring>{game.image, astral.image}))
            << at;
    }
}

TEST(Record, TheLatestWholeEntryOfAnImageCounts) {
    // Same image, but a later stamp and one name in place of two, so a merge of old and new names
    // would show. Another image's entry stands between the two in the text.
    conversion_entry again = game;
    again.stamp.last_write += 1;
    again.packages = {L"Game (v2) NX_Eur.nsp"};
    const conversion_record record = parse_record(line_of(game) + line_of(zelda) + line_of(again));
    ASSERT_EQ(record.count(game.image), 1u);
    EXPECT_TRUE(record.at(game.image) == again);
}

struct refused_case {
    const char* name;
    conversion_entry entry;
};

// Such an entry could not be read back as written; it is not recorded, and its image is converted
// again next time.
TEST(Record, AnEntryWhoseTextALineCannotHoldHasNoLine) {
    // Tab, line feed and star each have a part in the line's form, and a carriage return may stand
    // before the line feed. A surrogate without its partner has no UTF-8 form; at the end of the
    // text there is not even a next unit to look at. The star is in the second name, so names
    // after the first must be checked too.
    const refused_case cases[] = {
        {"tab in the image", {L"C:\\a\tb.xci", {1, 2}, {}}},
        {"line break in a name", {L"C:\\a.xci", {1, 2}, {L"a\nb.nsp"}}},
        {"carriage return in a name", {L"C:\\a.xci", {1, 2}, {L"a\rb.nsp"}}},
        {"star in a name", {L"C:\\a.xci", {1, 2}, {L"ok.nsp", L"a*.nsp"}}},
        {"lone high surrogate", {L"C:\\a\xD83C.xci", {1, 2}, {}}},
        {"lone high surrogate at the end", {L"C:\\a\xD83C", {1, 2}, {}}},
        {"lone low surrogate", {L"C:\\a.xci", {1, 2}, {L"\xDF2E.nsp"}}},
    };
    for (const refused_case& c : cases) {
        EXPECT_FALSE(entry_line(c.entry)) << c.name;
    }
}

TEST(RecordFile, EntriesAreAppendedToTheRecordInTheDestinationAndReadBack) {
    system_interface system;
    scratch_folder destination;
    // A folder with no record file yet reads as an empty record, not as an error.
    EXPECT_TRUE(read_record(system, destination.path()).empty());
    for (const conversion_entry& entry : {game, zelda, astral}) {
        const result<void> appended = append_entry(system, destination.path(), entry);
        EXPECT_TRUE(appended) << utf8(entry.image) << appended.error().message();
    }
    // The file is exactly the lines one after another, with nothing before or between them.
    EXPECT_EQ(read_file(destination / L"quorvane-converted.txt"),
              line_of(game) + line_of(zelda) + line_of(astral));
    const conversion_record record = read_record(system, destination.path());
    ASSERT_EQ(images_of(record),
              (std::vector<std::wstring>{game.image, zelda.image, astral.image}));
    EXPECT_TRUE(record.at(zelda.image) == zelda);

    // An entry without a line is refused with invalid_argument, and the three entries already
    // there remain.
    const result<void> refused =
        append_entry(system, destination.path(), {L"C:\\a\tb.xci", {1, 2}, {}});
    EXPECT_EQ(refused.error(), std::errc::invalid_argument);
    EXPECT_EQ(read_record(system, destination.path()).size(), 3u);
}

TEST(RecordFile, ARecordThatCannotBeReadHoldsNoEntry) {
    system_interface system;
    scratch_folder destination;
    // A folder takes the record file's name, so the path exists but cannot be opened as a file.
    // Reading then yields an empty record, while appending reports its failure.
    make_folders(destination / L"quorvane-converted.txt");
    EXPECT_TRUE(read_record(system, destination.path()).empty());
    EXPECT_FALSE(append_entry(system, destination.path(), game));
}

} // namespace
