// Random and mutated title lists: whatever the bytes, loading and splitting end, the columns
// stay in step, and the index answers as a scan of the keys would.
#include "titles.hpp"

#include "capture.hpp"
#include "title_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// splitmix64: the same sequence with every compiler and library.
class generator {
  public:
    explicit generator(std::uint64_t seed) : state_(seed) {}

    // The state only ever advances by the fixed step, and the mixing works on a copy, so each
    // number depends on the seed and on how many were drawn before it. Adding or removing one draw
    // anywhere therefore changes every input generated after it.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // The bound must not be zero, since the remainder would be undefined. The result runs from 0
    // to bound - 1.
    std::size_t below(std::size_t bound) {
        return static_cast<std::size_t>(next() % bound);
    }

  private:
    std::uint64_t state_;
};

// The order and the mark as the generator picks them: each nonzero or zero.
std::string encoded(const std::wstring& text, bool big_endian, bool marked) {
    using support::byte_order;
    return support::utf16(text, big_endian ? byte_order::big_endian : byte_order::little_endian,
                          marked);
}

// Pieces that rows are made of, and those that break them.
const std::vector<std::wstring> pieces = {
    L"| ",         L" || ",
    L"||",         L"|",
    L" ",          L"  ",
    L"0100A5C0",   L"abc",
    L"AF",         L"\r",
    L"\n",         L"\r\n",
    L"\t",         L":.!",
    L"\xE9",       L"\xC9",
    L"\x3A9",      L"\xDF",
    L"\xA0",       L"\x3000",
    L"\U0001D50A", L"\xD800",
    L"\xDC00",     L"\xDBFF",
    L"\xFEFF",     std::wstring(1, L'\0'),
    L"\\/",
};

// The bound is exclusive: with most_pieces of 3 the text joins 0, 1 or 2 pieces. Pieces are drawn
// independently, so a lone high half may land next to a low one and form a valid pair.
std::wstring random_text(generator& random, std::size_t most_pieces) {
    std::wstring text;
    const std::size_t count = random.below(most_pieces);
    for (std::size_t i = 0; i < count; ++i) {
        text += pieces[random.below(pieces.size())];
    }
    return text;
}

// Lines in row form around random fields, which may hold markers, separators and line ends.
std::wstring random_rows(generator& random) {
    std::wstring text;
    const std::size_t count = random.below(8);
    for (std::size_t i = 0; i < count; ++i) {
        // The leading text is empty about one time in three, which gives a line that starts with
        // the bar as the sample rows do.
        text += random_text(random, 3) + L"| " + random_text(random, 4);
        for (int field = 0; field < 4; ++field) {
            text += L" || " + random_text(random, 4);
        }
        text += random.below(2) ? L"\r\n" : L"\n";
    }
    return text;
}

std::string random_bytes(generator& random) {
    static const unsigned char interesting[] = {0x00, 0x0A, 0x0D, 0x20, 0x7C, 0xD8,
                                                0xDB, 0xDC, 0xFE, 0xFF, 0x41, 0x61};
    // Lengths run from 0 to 399, so empty files and files with half a unit at the end both occur.
    std::string bytes(random.below(400), '\0');
    for (char& byte : bytes) {
        // About half the bytes come from the short table, so its values turn up far more often
        // than the one time in 256 that even draws would give.
        byte = static_cast<char>(random.below(2) ? interesting[random.below(sizeof interesting)]
                                                 : random.below(256));
    }
    return bytes;
}

// Takes the bytes by value, so the caller's seed stays intact for later rounds.
std::string mutated(generator& random, std::string bytes) {
    const std::size_t mutations = 1 + random.below(8);
    for (std::size_t i = 0; i < mutations; ++i) {
        // The position may equal the size. Inserting, erasing, resizing and substr all accept
        // that, and only the overwrite below has to check for it.
        const std::size_t at = bytes.empty() ? 0 : random.below(bytes.size() + 1);
        switch (random.below(5)) {
        case 0:
            if (at < bytes.size()) {
                bytes[at] = static_cast<char>(random.below(256));
            }
            break;
        case 1:
            // The position may be odd, in which case the piece straddles two units instead of
            // adding whole ones.
            bytes.insert(at,
                         encoded(pieces[random.below(pieces.size())], random.below(2) == 1, false));
            break;
        case 2:
            // Removes 0 to 7 bytes, or fewer near the end. An odd count shifts the pairing of all
            // the bytes behind it, so the rest of the file reads as different units.
            bytes.erase(at, random.below(8));
            break;
        case 3:
            bytes.resize(at);
            break;
        default:
            // substr makes a separate copy first, so the string is not inserted into itself while
            // it moves. At most 39 bytes are repeated.
            bytes.insert(at, bytes.substr(at, random.below(40)));
            break;
        }
    }
    return bytes;
}

// The first and last keys differ only in letter case. Once their letters are lowered they are
// duplicates, so a lookup has to settle on the earlier row.
const std::wstring sample_rows =
    L"| Title || Name || Version || Region || \r\n"
    L"| 0100A5C000001000 || Sample Quest: Part 2 || Rev. 1.0.2 || "
    L"Eur, Jpn || notes ||\r\n"
    L"| 0100B00000002000 || Other \U0001D50A Game || v2 || U.S.A. || \n"
    L"| 0100a5c000001000 || Again || v3 || Jpn || \n";

// The table that loading makes of a file of these bytes, and its lines.
title_table decoded(const std::string& bytes) {
    platform::unit_buffer units;
    // Integer division drops an odd last byte: 5 bytes make 2 units. units_of leaves out the same
    // byte.
    units.size = bytes.size() / 2;
    units.units = std::make_unique<wchar_t[]>(units.size);
    // Copies the bytes as they are, with any byte order mark and in the file's own order, so both
    // are left to decode_title_lines. The count relies on wchar_t being two bytes wide.
    std::memcpy(units.units.get(), bytes.data(), 2 * units.size);
    title_table table;
    decode_title_lines(table, std::move(units));
    return table;
}

// Returns owned strings rather than views, so check can still measure the lines after parsing has
// worked on the table.
std::vector<std::wstring> lines_of(const title_table& table) {
    std::vector<std::wstring> lines;
    for (std::size_t i = 0; i < table.raw_lines().size(); ++i) {
        lines.emplace_back(table.raw_lines()[i]);
    }
    return lines;
}

// The units that the bytes hold, read the plain way.
std::wstring units_of(const std::string& bytes) {
    // The cast to unsigned char keeps bytes from 0x80 up from turning negative when they are
    // shifted and combined below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const bool big_endian = bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF;
    // Without a mark the bytes are read as little endian from the first one. The bytes FE FF 00 41
    // give the single unit 0x0041, and so do 41 00.
    const bool marked = big_endian || (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE);
    std::wstring units;
    for (std::size_t i = marked ? 2 : 0; i + 1 < bytes.size(); i += 2) {
        units += static_cast<wchar_t>(big_endian ? byte(i) << 8 | byte(i + 1)
                                                 : byte(i + 1) << 8 | byte(i));
    }
    return units;
}

bool is_high(wchar_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool is_low(wchar_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The lines, put back together, are the file's text up to where its decoding had to stop.
void expect_lines_are_the_decodable_text(const std::string& bytes,
                                         const std::vector<std::wstring>& lines) {
    // Even an empty file must yield one line, because lines[0] is read next.
    ASSERT_FALSE(lines.empty());
    std::wstring joined = lines[0];
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Only the line feed is put back, so a carriage return must still be at the end of its
        // line: "a\r\nb" has to come as "a\r" and "b".
        joined += L'\n' + lines[i];
    }
    const std::wstring units = units_of(bytes);
    ASSERT_LE(joined.size(), units.size());
    EXPECT_EQ(joined, units.substr(0, joined.size()));
    for (std::size_t i = 0; i < joined.size(); ++i) {
        // Each high half must be followed by its low half, and the pair is stepped over as one. A
        // low half on its own is accepted here.
        if (is_high(joined[i])) {
            ASSERT_TRUE(i + 1 < joined.size() && is_low(joined[i + 1])) << "unit " << i;
            ++i;
        }
    }
    if (joined.size() < units.size()) {
        const std::size_t stop = joined.size();
        // Stopping early is allowed only at a high half with no low half after it. For the units
        // 0x61, 0xD800, 0x62 the joined text is "a", stop is 1, and the test passes. A stray low
        // half is no excuse to stop.
        EXPECT_TRUE(is_high(units[stop]) && (stop + 1 == units.size() || !is_low(units[stop + 1])))
            << "stopped at unit " << stop << " of " << units.size();
    }
}

// An empty field passes. The character classes follow the C locale in force.
bool holds_only_kept_characters(std::wstring_view field) {
    return std::all_of(field.begin(), field.end(),
                       [](wchar_t c) { return std::iswalnum(c) != 0 || std::iswspace(c) != 0; });
}

void expect_a_sound_table(const title_table& table) {
    // The sizes are asserted, not just expected, because the loop below indexes the other columns
    // by the key's row.
    ASSERT_EQ(table.names().size(), table.keys().size());
    ASSERT_EQ(table.qualifiers().size(), table.keys().size());
    ASSERT_EQ(table.suffixes().size(), table.keys().size());
    EXPECT_LE(table.keys().size(), table.raw_lines().size());
    for (std::size_t i = 0; i < table.keys().size(); ++i) {
        const std::wstring_view key = table.keys()[i];
        EXPECT_TRUE(holds_only_kept_characters(key)) << "row " << i;
        EXPECT_TRUE(holds_only_kept_characters(table.names()[i])) << "row " << i;
        EXPECT_TRUE(holds_only_kept_characters(table.qualifiers()[i])) << "row " << i;
        for (wchar_t c : key) {
            EXPECT_FALSE(c >= L'A' && c <= L'Z') << "row " << i;
        }
        EXPECT_EQ(table.suffixes()[i].find(L" || "), std::wstring::npos) << "row " << i;
    }
}

// The earliest of several equal keys wins, and -1 means none. The comparison is exact, so a stem
// with ASCII capitals is expected to miss in a table whose keys have none.
std::int64_t first_row_by_scan(const title_table& table, const std::wstring& stem) {
    for (std::size_t i = 0; i < table.keys().size(); ++i) {
        if (table.keys()[i] == stem) {
            return static_cast<std::int64_t>(i);
        }
    }
    return -1;
}

std::int64_t row_of(const title_table& table, const std::wstring& package_path) {
    const std::optional<std::size_t> row = find_title(table, package_path).row;
    return row ? static_cast<std::int64_t>(*row) : -1;
}

void expect_lookups_as_a_scan(const title_table& table, generator& random) {
    std::vector<std::wstring> stems;
    for (std::size_t i = 0; i < table.keys().size(); ++i) {
        stems.emplace_back(table.keys()[i]);
    }
    // Added even when the table has no rows, so an empty index is queried too.
    stems.push_back(random_text(random, 20));
    for (std::size_t i = 0; i < table.keys().size(); ++i) {
        // A near miss that shares a whole key as its prefix. It may happen to be another row's
        // key, which is why the scan decides the expected answer.
        stems.push_back(std::wstring(table.keys()[i]) + L"0");
    }
    for (const std::wstring& stem : stems) {
        // Such a stem would be split as part of the path: "a\\b" would be looked up as "b", while
        // the scan would search for the whole text.
        if (stem.find_first_of(L"\\/:") != std::wstring::npos) {
            continue;
        }
        EXPECT_EQ(row_of(table, L"C:\\conv\\" + stem + L".nsp"), first_row_by_scan(table, stem))
            << "stem of " << stem.size() << " units";
    }
}

// What the cases reached, so that a generator that stopped making rows or bad sequences shows.
struct coverage {
    std::size_t rows = 0;
    std::size_t cut_files = 0;
};

void check(const std::string& bytes, generator& random, coverage& reached) {
    title_table table = decoded(bytes);
    const std::vector<std::wstring> lines = lines_of(table);
    expect_lines_are_the_decodable_text(bytes, lines);
    // The lines are taken before this step and the rows checked after it, so a fault in decoding
    // is reported apart from one in parsing.
    parse_title_lines(table);
    expect_a_sound_table(table);
    expect_lookups_as_a_scan(table, random);
    reached.rows += table.keys().size();
    // Counts the line feeds between lines, then adds the lines themselves: lengths 3, 0 and 2 give
    // 2 + 5 = 7 units. The mark is in neither count, as units_of skips it.
    std::size_t decoded = lines.size() - 1;
    for (const std::wstring& line : lines) {
        decoded += line.size();
    }
    reached.cut_files += decoded < units_of(bytes).size() ? 1u : 0u;
}

TEST(TitleListFuzz, AnyBytesLoadIntoASoundTable) {
    generator random(20240603);
    const std::string seeds[] = {encoded(sample_rows, false, true),
                                 encoded(sample_rows, false, false),
                                 encoded(sample_rows, true, true)};
    coverage reached;
    captured_output([&] {
        for (int round = 0; round < 1000; ++round) {
            check(random_bytes(random), random, reached);
            check(mutated(random, seeds[random.below(3)]), random, reached);
            const std::wstring text =
                random.below(2) ? random_text(random, 60) : random_rows(random);
            // Big endian text without a mark is among the cases. It is read as little endian, so
            // 0x0061 becomes 0x6100, and the table must still be sound.
            check(encoded(text, random.below(2) == 1, random.below(2) == 1), random, reached);
            if (::testing::Test::HasFailure()) {
                // Leaves only the lambda, at the first round with any failure, so the totals below
                // are still printed and checked.
                FAIL() << "round " << round;
            }
        }
    });
    std::printf("%zu rows, %zu files cut short\n", reached.rows, reached.cut_files);
    // Out of 3000 files, these floors ask for more than 1000 rows and more than one file in ten
    // cut short.
    EXPECT_GT(reached.rows, 1000u);
    EXPECT_GT(reached.cut_files, 300u);
}

TEST(TitleListFuzz, LargePathologicalFilesEnd) {
    std::wstring bars;
    std::wstring separators = L"| ";
    // No line feed is added, so each of these two texts is one huge line, of 400000 and 800002
    // units.
    for (int i = 0; i < 200000; ++i) {
        bars += L"| ";
        separators += L" || ";
    }
    generator random(7);
    std::string noise;
    for (int i = 0; i < 1 << 20; ++i) {
        noise += static_cast<char>(random.below(256));
    }
    const std::string files[] = {encoded(bars, false, true), encoded(separators, false, true),
                                 encoded(std::wstring(1 << 19, L'\n'), false, false), noise};
    // There is no time limit here: a loader that never ends shows as a test that never finishes.
    // Lookups are left out, and their scans would grow with the square of the row count.
    for (const std::string& bytes : files) {
        title_table table = decoded(bytes);
        expect_lines_are_the_decodable_text(bytes, lines_of(table));
        parse_title_lines(table);
        expect_a_sound_table(table);
    }
}

} // namespace
