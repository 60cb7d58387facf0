#include "titles.hpp"

#include "capture.hpp"
#include "expected_messages.hpp"
#include "files.hpp"
#include "text.hpp"
#include "title_list.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>

using namespace support;

namespace {

// The mark is the character U+FEFF: low byte first it is stored as FF FE, high byte first as FE
// FF.
const std::string le_mark = "\xFF\xFE";
const std::string be_mark = "\xFE\xFF";

// Without a byte-order mark: the cases put the marks themselves.
std::string le(const std::wstring& text) {
    return utf16(text, byte_order::little_endian, false);
}

std::string be(const std::wstring& text) {
    return utf16(text, byte_order::big_endian, false);
}

using row = std::array<std::wstring, 4>;

// A row is spread over four parallel columns that share one index. The loop counts the keys alone,
// so it relies on the other three columns being as long.
std::vector<row> rows_of(const title_table& table) {
    std::vector<row> rows;
    for (std::size_t i = 0; i < table.keys().size(); ++i) {
        rows.push_back({std::wstring(table.keys()[i]), std::wstring(table.names()[i]),
                        std::wstring(table.qualifiers()[i]), std::wstring(table.suffixes()[i])});
    }
    return rows;
}

// The lines are copied into strings of their own because decoded_lines passes a temporary table,
// which is gone by the time the result is used.
std::vector<std::wstring> lines_of(const title_table& table) {
    std::vector<std::wstring> lines;
    for (std::size_t i = 0; i < table.raw_lines().size(); ++i) {
        lines.emplace_back(table.raw_lines()[i]);
    }
    return lines;
}

// The table that loading makes of a file of these bytes.
title_table decoded(const std::string& bytes) {
    platform::unit_buffer units;
    // Counted in two-byte units, so an odd last byte is dropped: a file holding just "A" gives no
    // unit at all.
    units.size = bytes.size() / 2;
    units.units = std::make_unique<wchar_t[]>(units.size);
    // The bytes are copied as they stand. For a big-endian file the units are therefore still
    // swapped, and putting them right is left to decode_title_lines.
    std::memcpy(units.units.get(), bytes.data(), 2 * units.size);
    title_table table;
    decode_title_lines(table, std::move(units));
    return table;
}

std::vector<std::wstring> decoded_lines(const std::string& bytes) {
    return lines_of(decoded(bytes));
}

// A table of these lines: a marked file that holds them, split.
title_table table_of(const std::vector<std::wstring>& lines) {
    std::wstring text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A line feed goes between lines and not after the last, since a final one would add an
        // empty line to the table.
        text += (i == 0 ? L"" : L"\n") + lines[i];
    }
    title_table table = decoded(le_mark + le(text));
    // Decoding alone leaves the columns empty; they are filled only by this call, which has to
    // come second.
    parse_title_lines(table);
    return table;
}

struct decode_case {
    const char* what;
    std::string bytes;
    std::vector<std::wstring> lines;
};

TEST(DecodeTitleLines, FollowsTheByteOrderMarkAndSplitsAtLineFeedsOnly) {
    // Text without a line feed is still one line, even when it is empty, and a final line feed
    // opens one more. A high surrogate without its partner ends the text there: what came before
    // it is kept, so "thr" stays as a shortened third line and "four" is lost. A lone low
    // surrogate ends nothing. One literal is split after D800 because the "ee" that follows would
    // be read as more hexadecimal digits.
    const decode_case cases[] = {
        {"empty file", "", {L""}},
        {"little-endian mark only", le_mark, {L""}},
        {"big-endian mark only", be_mark, {L""}},
        {"a single byte", "A", {L""}},
        {"a mark and a single byte", le_mark + "A", {L""}},
        {"no mark", le(L"| k"), {L"| k"}},
        {"little-endian mark", le_mark + le(L"| k"), {L"| k"}},
        {"big-endian mark", be_mark + be(L"| k"), {L"| k"}},
        {"final line feed", le(L"a\nb\n"), {L"a", L"b", L""}},
        {"only a line feed", le(L"\n"), {L"", L""}},
        {"carriage returns stay", le(L"a\r\nb\r\nc"), {L"a\r", L"b\r", L"c"}},
        {"a lone carriage return ends no line", le(L"a\rb"), {L"a\rb"}},
        {"a later mark is a character", le_mark + le(L"\uFEFFa"), {L"\uFEFFa"}},
        {"zero units are characters", le(std::wstring(L"a\0b", 3)), {std::wstring(L"a\0b", 3)}},
        {"odd byte at the end", le(L"ab") + "X", {L"ab"}},
        {"pair, little-endian", le(L"x\U0001D50Ay"), {L"x\U0001D50Ay"}},
        {"pair, big-endian", be_mark + be(L"x\U0001D50Ay"), {L"x\U0001D50Ay"}},
        {"lone low surrogate", le(L"x\xDC00y"), {L"x\xDC00y"}},
        {"malformed high surrogate in line 3",
         le(L"one\ntwo\nthr\xD800"
            L"ee\nfour"),
         {L"one", L"two", L"thr"}},
        {"malformed high surrogate before a line feed", le(L"a\xD800\nb"), {L"a"}},
        {"two high surrogates", le(L"a\xD800\xD800\xDC00"), {L"a"}},
        {"high surrogate in the last two bytes", le(L"a\n\xD800"), {L"a", L""}},
        {"high surrogate and an odd byte", le(L"ab\xD800") + "X", {L"ab"}},
        {"high surrogate, big-endian", be_mark + be(L"ab\xD800z\ny"), {L"ab"}},
    };
    for (const decode_case& c : cases) {
        EXPECT_EQ(decoded_lines(c.bytes), c.lines) << c.what;
    }
}

// Five raw lines but three rows: the heading counts as a row, the note does not, and the final
// line feed leaves an empty fifth line.
const std::wstring sample_text = L"| Title || Name || Version || Region || \n"
                                 L"| 0100A5C000001000 || Sample Quest: Part 2 || Rev. 1.0.2 || "
                                 L"Eur, Jpn || notes ||\n"
                                 L"a note that is no row\n"
                                 L"| 0100B00000002000 || Other  Game! || v2 || U.S.A. || \n";

// The key is lowered, the name and version lose their punctuation, so "Rev. 1.0.2" becomes "Rev
// 102", and the region is kept as written: "U.S.A." still has its full stops.
const std::vector<row> sample_rows = {
    {L"title", L"Name", L"Version", L"Region"},
    {L"0100a5c000001000", L"Sample Quest Part 2", L"Rev 102", L"Eur, Jpn"},
    {L"0100b00000002000", L"Other  Game", L"v2", L"U.S.A."},
};

TEST(TitleTable, EveryByteOrderGivesTheSameTableAndBigEndianWithoutAMarkNone) {
    for (const std::string& bytes :
         {le_mark + le(sample_text), le(sample_text), be_mark + be(sample_text)}) {
        title_table table = decoded(bytes);
        parse_title_lines(table);
        EXPECT_EQ(rows_of(table), sample_rows);
        EXPECT_EQ(table.raw_lines().size(), 5u);
    }
    // Without a mark the bytes are taken as little-endian, so the bar 007C turns into 7C00 and no
    // line has a marker. The table then has lines but no rows.
    title_table unmarked = decoded(be(sample_text));
    parse_title_lines(unmarked);
    EXPECT_TRUE(unmarked.keys().empty());
    EXPECT_FALSE(unmarked.raw_lines().empty());
}

TEST(TitleTable, CarriageReturnLineEndsGiveTheSameRows) {
    std::wstring text;
    for (wchar_t c : sample_text) {
        // Both branches have to be strings, because a line feed becomes two characters and every
        // other character stays one.
        text += c == L'\n' ? std::wstring(L"\r\n") : std::wstring(1, c);
    }
    title_table table = decoded(le_mark + le(text));
    parse_title_lines(table);
    EXPECT_EQ(rows_of(table), sample_rows);
    // The carriage return remains at the end of the raw line. In the rows it falls behind the last
    // separator, where it reaches no field.
    EXPECT_EQ(std::wstring(table.raw_lines()[2]), L"a note that is no row\r");
}

struct split_case {
    std::wstring line;
    std::vector<row> rows;
};

TEST(ParseTitleLines, TakesTheFourFieldsBetweenMarkerAndSeparators) {
    // The marker is the first bar followed by a space, wherever it stands, and a field ends at two
    // bars with a space on each side. In "|| || Sample" the first two bars have no space left
    // before them, so they belong to the name and cleaning reduces it to " Sample". With a tab
    // after the first bar the marker is found in the next separator instead; only A and B are left
    // after it, too few for a row.
    const split_case cases[] = {
        {L"| 0100A5C000001000 || Sample Quest: Part 2 || Rev. 1.0.2 || Eur, Jpn || notes ||",
         {{L"0100a5c000001000", L"Sample Quest Part 2", L"Rev 102", L"Eur, Jpn"}}},
        {L"row 7 | 0100A5C000001000 || A || B || C || ", {{L"0100a5c000001000", L"A", L"B", L"C"}}},
        {L"|| k || A || B || C || ", {{L"k", L"A", L"B", L"C"}}},
        {L"| 0100A5C000001000 || || Sample || Rev 1 || Eur || ",
         {{L"0100a5c000001000", L" Sample", L"Rev 1", L"Eur"}}},
        {L"|  || Name || Q || S || ", {{L"", L"Name", L"Q", L"S"}}},
        {L"| k ||  ||  ||  || ", {{L"k", L"", L"", L""}}},
        {L"|  0100A  ||  Two  Spaces || Q || S/x\\y || ",
         {{L" 0100a ", L" Two  Spaces", L"Q", L"S/x\\y"}}},
        {L"| k || A || B || C || tail\r", {{L"k", L"A", L"B", L"C"}}},
        {L"| k || A\r || B || C || ", {{L"k", L"A\r", L"B", L"C"}}},
        {L"| k || A ||\tB || C || D || ", {{L"k", L"A \tB", L"C", L"D"}}},
        {L"| k || Game \U0001D50A || Q || Eur \U0001D50A || ",
         {{L"k", L"Game ", L"Q", L"Eur \U0001D50A"}}},
        {L"| k || \u30bc\u30eb\u30c0\u3000\u4f1d\u8aac\u3001 || \u7b2c\u4e8c\u3000\u7248 || Jpn "
         L"|| ",
         {{L"k", L"\u30bc\u30eb\u30c0\u3000\u4f1d\u8aac", L"\u7b2c\u4e8c\u3000\u7248", L"Jpn"}}},
        // Not rows: the worked example without the space after its last bars, a missing
        // marker, and each missing separator.
        {L"| 0100A5C000001000 || Sample Quest || Rev 1 || Eur ||", {}},
        {L"| k || A || B || C ||\r", {}},
        {L"a line without bars", {}},
        {L"|\tk || A || B || ", {}},
        {L"| k", {}},
        {L"| k || A", {}},
        {L"| k || A || B", {}},
        {L"| k || A || B || C", {}},
        {L"| k || || || || ", {}},
        {L"", {}},
    };
    for (const split_case& c : cases) {
        // Each line is parsed in a table of its own, so the result is either one row or none.
        const title_table table = table_of({c.line});
        EXPECT_EQ(rows_of(table), c.rows) << c.line;
    }
}

TEST(ParseTitleLines, KeepsDuplicateKeysInFileOrderAndLinesWithoutRows) {
    // Lowering makes 0100A and 0100a the same key. Both rows stay, in file order, and the line
    // between them still counts among the raw lines.
    const title_table table = table_of(
        {L"| 0100A || First || v1 || Eur || ", L"no row", L"| 0100a || Second || v2 || Jpn || "});
    EXPECT_EQ(rows_of(table), (std::vector<row>{{L"0100a", L"First", L"v1", L"Eur"},
                                                {L"0100a", L"Second", L"v2", L"Jpn"}}));
    EXPECT_EQ(table.raw_lines().size(), 3u);
}

TEST(TitleTable, AMovedTableReadsAndAnswersAsBefore) {
    title_table table = decoded(le_mark + le(sample_text));
    parse_title_lines(table);
    title_table moved(std::move(table));
    title_table assigned;
    assigned = std::move(moved);
    EXPECT_EQ(rows_of(assigned), sample_rows);
    EXPECT_EQ(lines_of(assigned), decoded_lines(le_mark + le(sample_text)));
    EXPECT_EQ(find_title(assigned, L"0100B00000002000.nsp").row, 2u);
}

TEST(CleanField, KeepsLettersDigitsAndWhiteSpaceInOrder) {
    EXPECT_EQ(clean_field(L"Sample Quest: Part 2!"), L"Sample Quest Part 2");
    // The six ASCII white-space characters all stay, and runs of them are neither joined nor
    // trimmed at the ends.
    EXPECT_EQ(clean_field(L" a  b\t\r\n\v\fc "), L" a  b\t\r\n\v\fc ");
    // All of ASCII's punctuation and some control characters, which leaves an empty string and not
    // blanks in their place.
    EXPECT_EQ(clean_field(L"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~\x01\x1f\x7f"), L"");
    EXPECT_EQ(clean_field(L"AZaz09"), L"AZaz09");
    EXPECT_EQ(clean_field(L""), L"");
}

struct clean_case {
    std::wstring field;
    std::wstring kept;
};

// Beyond ASCII the runtime says what a letter, a digit or a blank is.
TEST(CleanField, KeepsLettersDigitsAndBlanksOfAnyScript) {
    // Accented, Cyrillic and Japanese letters stay, and so does the wide blank U+3000. Brackets,
    // the ideographic comma, inverted marks, guillemets and the dash go.
    const clean_case cases[] = {
        {L"Pok\u00e9mon \u00c9dition \u00df\u0416", L"Pok\u00e9mon \u00c9dition \u00df\u0416"},
        {L"\u30bc\u30eb\u30c0\u3000\u4f1d\u8aac", L"\u30bc\u30eb\u30c0\u3000\u4f1d\u8aac"},
        {L"\u3000\u3000", L"\u3000\u3000"},
        {L"\u3010Limited\u3011\u3001\u00bf\u00a1\u00ab\u00bb\u2014", L"Limited"},
    };
    for (const clean_case& c : cases) {
        EXPECT_EQ(clean_field(c.field), c.kept) << utf8(c.field);
    }
}

TEST(CleanField, DropsASurrogatePairWhole) {
    // Both pairs go, although the first one, U+1D50A, is a letter. Judging the halves one at a
    // time could leave half a character behind.
    EXPECT_EQ(clean_field(L"a\U0001D50Ab\U0001F600"), L"ab");
    // A lone low surrogate is a character of its own and never takes a neighbour with it. Both
    // answers are right for the unit itself: it stays when the runtime calls it a letter, and on a
    // code unit that is no character the runtimes need not agree (Wine's drops it); a file name
    // may hold it either way.
    const std::wstring kept = clean_field(L"a\xDC00z");
    EXPECT_TRUE(kept == L"az" || kept == L"a\xDC00z") << kept.size();
}

// Loading from the current directory, which each test makes a fresh folder.
class LoadTitleTable : public ::testing::Test {
  protected:
    static std::string load(title_table& table) {
        system_interface system;
        return captured_output([&] { load_title_table(system, table); });
    }

    scratch_folder folder;
    // Declared after the folder because members are built in that order and this one needs the
    // folder's path. It is also destroyed first, before the folder.
    const current_directory in_folder{folder.path()};
};

TEST_F(LoadTitleTable, ReadsTheFileOfTheCurrentDirectoryQuietly) {
    write_file(folder / L"titles.dat", le_mark + le(sample_text));
    title_table table;
    EXPECT_EQ(load(table), "");
    EXPECT_EQ(lines_of(table), decoded_lines(le_mark + le(sample_text)));
    // Loading only decodes. The keys stay empty until parse_title_lines is called.
    EXPECT_TRUE(table.keys().empty());
    parse_title_lines(table);
    EXPECT_EQ(rows_of(table), sample_rows);
}

TEST_F(LoadTitleTable, AnEmptyFileGivesOneEmptyLine) {
    for (const std::string& bytes : {std::string(), le_mark}) {
        write_file(folder / L"titles.dat", bytes);
        title_table table;
        EXPECT_EQ(load(table), "");
        // One empty line, and not none: this is how an empty file differs from a missing one,
        // which leaves the table without lines.
        EXPECT_EQ(lines_of(table), std::vector<std::wstring>{L""});
    }
}

TEST_F(LoadTitleTable, AMissingFileOrAFolderOfThatNameIsReported) {
    // A list in a subfolder must not be picked up, so the current directory still counts as having
    // none.
    write_file(folder / L"elsewhere/titles.dat", le(sample_text));
    title_table missing;
    EXPECT_EQ(load(missing), crlf(titles_missing));
    EXPECT_TRUE(missing.raw_lines().empty());

    // A folder called titles.dat gets the same message as no file at all, not the one for an
    // unreadable file.
    make_folders(folder / L"titles.dat");
    title_table folder_named;
    EXPECT_EQ(load(folder_named), crlf(titles_missing));
    EXPECT_TRUE(folder_named.raw_lines().empty());
}

// Another program holds the file without sharing it.
TEST_F(LoadTitleTable, AFileThatCannotBeReadLeavesTheTableEmptyAndSaysWhy) {
    write_file(folder / L"titles.dat", le(sample_text));
    // The share mode of 0 makes every other attempt to open the file fail until this handle is
    // closed, so the list is there but cannot be read.
    HANDLE held = CreateFileW((folder / L"titles.dat").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    title_table table;
    const std::string output = load(table);
    // Closed before the checks, since an open handle that does not share deletion would keep the
    // file from being removed with its folder.
    CloseHandle(held);
    EXPECT_EQ(output, crlf(titles_unreadable("FILE IN USE")));
    EXPECT_TRUE(table.raw_lines().empty());
}

struct lookup_case {
    std::wstring package_path;
    std::optional<std::size_t> row;
    bool identifier_length; // of a stem that is not listed
};

constexpr std::nullopt_t none = std::nullopt;

TEST(FindTitle, MatchesTheLoweredStemAndTellsOnlyIdentifierLengthStemsApart) {
    const title_table table = table_of({
        L"| Title || Name || Version || Region || ",
        L"| 0100B00000002000 || Other || v1 || Eur || ",
        L"| 0100 A || Spaced || v1 || Eur || ",
        L"| 0100A5C000001000 || Sample Quest || v1 || Eur || ",
        L"| 0100A5C000001000 || Duplicate || v2 || Jpn || ",
        L"| abc || Three || v || x || ",
        L"|  || Empty || v || x || ",
        L"| 0100A5C000001000X1 || Longer || v || x || ",
        L"| 0100A5C000001000X2 || Longest || v || x || ",
    });
    const lookup_case cases[] = {
        {L"C:\\conv\\0100A5C000001000.nsp", 3, false},
        {L"0100a5c000001000.NSP", 3, false},
        {L"C:\\conv\\sub\\0100A5C000009999.nsp", none, true},
        {L"C:\\conv\\0100A5C000001000 (1).nsp", none, false},
        {L"C:\\conv\\0100A5C000001000[1].nsp", none, false},
        {L"C:\\out\\Sample Quest Part 2 (Rev 102) NX_Eur, Jpn.nsp", none, false},
        {L"C:\\conv\\abc", 5, false},
        {L"C:\\conv\\abcd", 6, false},
        {L"C:\\conv\\.nsp", 6, false},
        {L"TITLE.nsp", 0, false},
        {L"0100A5C000001000x2.nsp", 8, false},
        {L"0100A5C000001000X1.nsp", 7, false},
        {L"0100A5C000001000X3.nsp", none, false},
        {L"0100 A.nsp", 2, false},
        {L"0100A.nsp", none, false},
        {L"0100  a.nsp", none, false},
        // A pair is one character of the name, so this name has four.
        {L"abc\U0001D50A", 6, false},
        {L"ab\U0001D50A", none, false},
        {L"C:\\conv\\0100A5C0000010\u014c\u3042.nsp", none, true},
        // So is it when the length of an identifier is told: fifteen and a pair are sixteen
        // characters in seventeen units, fourteen and a pair fifteen in sixteen.
        {L"C:\\conv\\0100A5C00000100\U0001D50A.nsp", none, true},
        {L"C:\\conv\\0100A5C0000010\U0001D50A.nsp", none, false},
    };
    for (const lookup_case& c : cases) {
        title_lookup found;
        // The lookup only answers: saying what it found is its caller's.
        EXPECT_EQ(captured_output([&] { found = find_title(table, c.package_path); }), "")
            << c.package_path;
        EXPECT_EQ(found.row, c.row) << c.package_path;
        EXPECT_EQ(found.identifier_length, c.identifier_length) << c.package_path;
    }
}

TEST(FindTitle, TellsApartKeysThatShareTheirFirstSixteenCharacters) {
    std::vector<std::wstring> lines;
    lines.reserve(3000);
    for (int n = 0; n < 3000; ++n) {
        lines.push_back(L"| 0100A5C000001000-" + std::to_wstring(10000 + n) +
                        L" || N || v || x || ");
    }
    const title_table table = table_of(lines);
    ASSERT_EQ(table.keys().size(), 3000u);
    for (std::size_t n = 0; n < 3000; ++n) {
        EXPECT_EQ(find_title(table, std::wstring(table.keys()[n]) + L".nsp").row, n);
    }
}

// Every letter from A to Z is lowered, in a row's key and in a package's name alike.
TEST(FindTitle, AStemFindsItsKeyWhateverTheCaseOfEachLetter) {
    const std::wstring spellings[] = {L"ABCDEFGHIJKLMNOPQRSTUVWXYZ", L"abcdefghijklmnopqrstuvwxyz",
                                      L"aBcDeFgHiJkLmNoPqRsTuVwXyZ", L"AbCdEfGhIjKlMnOpQrStUvWxYz"};
    for (const std::wstring& key : spellings) {
        const title_table table = table_of(
            {L"| 0100 || Other || v1 || Eur || ", L"| " + key + L" || Letters || v1 || Eur || "});
        for (const std::wstring& stem : spellings) {
            EXPECT_EQ(find_title(table, L"C:\\conv\\" + stem + L".nsp").row,
                      std::optional<std::size_t>(1))
                << utf8(key) << " for " << utf8(stem);
        }
    }
}

TEST(FindTitle, WithoutATitleListEveryIdentifierLengthStemIsTold) {
    const title_table empty;
    for (const wchar_t* name : {L"0100A5C000001000.nsp", L"0100a5c000002000.xyz"}) {
        const title_lookup found = find_title(empty, name);
        EXPECT_FALSE(found.row) << name;
        EXPECT_TRUE(found.identifier_length) << name;
    }
    EXPECT_FALSE(find_title(empty, L"0100a5c00000200.xyz").identifier_length);
}

} // namespace
