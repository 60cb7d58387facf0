#include "titles.hpp"

#include "messages.hpp"
#include "paths.hpp"
#include "utf16.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <cwctype>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <utility>

namespace {

constexpr std::wstring_view opening_marker = L"| ";
constexpr std::wstring_view separator = L" || ";
constexpr std::size_t extension_length = 4;
// The length of a title identifier: a stem of this length that has no row is reported.
constexpr std::size_t identifier_length = 16;
// The most units a table can hold: its positions, and the text's end plus one, fit in 32 bits.
constexpr std::size_t most_units = UINT32_MAX - 1;
// The units FF FE and FE FF at the start of the file, read little-endian.
constexpr wchar_t byte_order_mark = 0xFEFF;
constexpr wchar_t swapped_byte_order_mark = 0xFFFE;

// The first unit beyond ASCII.
constexpr wchar_t ascii_end = 0x80;

bool pair_begins_at(const wchar_t* at, const wchar_t* end) {
    return is_high_surrogate(at[0]) && at + 1 != end && is_low_surrogate(at[1]);
}

std::uint32_t position(std::size_t at) {
    return static_cast<std::uint32_t>(at);
}

void swap_bytes(wchar_t* first, const wchar_t* last) {
    for (wchar_t* at = first; at != last; ++at) {
        const auto unit = static_cast<std::uint16_t>(*at);
        *at = static_cast<wchar_t>(static_cast<std::uint16_t>(unit << CHAR_BIT | unit >> CHAR_BIT));
    }
}

// Whether any of the four 16-bit units packed in `word` is a line feed or a high surrogate: a
// unit that is zero after the matching mask and exclusive or sets its lane's top bit below. This
// is SWAR (SIMD within a register): the "has a zero byte" test of Bit Twiddling Hacks, on
// 16-bit lanes.
bool holds_line_feed_or_high_surrogate(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0001000100010001;
    constexpr std::uint64_t tops = 0x8000800080008000;
    const std::uint64_t feeds = word ^ (ones * L'\n');
    const std::uint64_t highs = (word & (ones * 0xFC00)) ^ (ones * 0xD800);
    return ((((feeds - ones) & ~feeds) | ((highs - ones) & ~highs)) & tops) != 0;
}

// Where each line of text[start, size) starts, and after the last one the end of the text plus
// one. The text ends at the end of the units, or just before a high surrogate that no low
// surrogate follows. Word-at-a-time scanning: four units, one 64-bit word, are passed over at
// once while none of them is of interest.
std::vector<std::uint32_t> line_starts(const wchar_t* text, std::size_t start, std::size_t size) {
    std::vector<std::uint32_t> starts{position(start)};
    std::size_t at = start;
    while (at < size) {
        std::uint64_t word = 0;
        if (size - at >= 4 && (std::memcpy(&word, text + at, sizeof word),
                               !holds_line_feed_or_high_surrogate(word))) {
            at += 4;
        } else if (text[at] == L'\n') {
            starts.push_back(position(++at));
        } else if (!is_high_surrogate(text[at])) {
            ++at;
        } else if (at + 1 < size && is_low_surrogate(text[at + 1])) {
            at += 2;
        } else {
            break;
        }
    }
    starts.push_back(position(at + 1));
    return starts;
}

// The classification of ASCII is fixed: letters, digits, and space, tab, line feed, vertical
// tab, form feed and carriage return. It is answered here, and the runtime only about the rest.
constexpr std::array<bool, ascii_end> kept_ascii() {
    std::array<bool, ascii_end> kept{};
    for (std::size_t c = 0; c < kept.size(); ++c) {
        kept[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == ' ' || (c >= '\t' && c <= '\r');
    }
    return kept;
}

constexpr std::array<bool, ascii_end> is_kept_ascii = kept_ascii();

// The halves of a pair are left as they are: the runtime would see them apart.
wchar_t lowered(wchar_t c) {
    if (c < ascii_end) {
        return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    }
    return is_surrogate(c) ? c : static_cast<wchar_t>(std::towlower(c));
}

std::wstring lowered(std::wstring text) {
    for (wchar_t& c : text) {
        c = lowered(c);
    }
    return text;
}

wchar_t unchanged(wchar_t c) {
    return c;
}

// Cleaning takes one character at `at` and writes it at `out` when it is alphanumeric or white
// space, through `convert`; both move on past it. The runtime classifies one 16-bit unit at a
// time and cannot tell what a surrogate pair stands for, so a pair is dropped whole. An ASCII
// character is written whether kept or not, and then kept or overwritten (a branchless
// conditional store: the output advances by the table's 0 or 1), which spares a branch that
// punctuation would make hard to foresee: `out` never runs ahead of the text it reads, so the
// room for the text is room enough.
template <wchar_t (*convert)(wchar_t)>
void clean_one(const wchar_t*& at, const wchar_t* end, wchar_t*& out) {
    const wchar_t c = *at;
    if (c < ascii_end) {
        *out = convert(c);
        out += is_kept_ascii[static_cast<std::size_t>(c)];
    } else if (pair_begins_at(at, end)) {
        ++at;
    } else if (std::iswalnum(c) != 0 || std::iswspace(c) != 0) {
        *out++ = convert(c);
    }
    ++at;
}

// Where `pattern` first begins at or after `from`; npos when it does not. Both the marker and
// the separator hold a bar, and a line holds far fewer bars than spaces: the search goes from
// bar to bar (a rare-character skip search), and compares the whole pattern only there.
std::size_t find_from(std::wstring_view line, std::wstring_view pattern, std::size_t from) {
    const std::size_t bar = pattern.find(L'|');
    if (line.size() < pattern.size() || from > line.size() - pattern.size()) {
        return std::wstring_view::npos;
    }
    const wchar_t* const last = line.data() + line.size() - pattern.size() + bar + 1;
    for (const wchar_t* at = std::find(line.data() + from + bar, last, L'|'); at != last;
         at = std::find(at + 1, last, L'|')) {
        if (std::equal(pattern.begin(), pattern.end(), at - bar)) {
            return static_cast<std::size_t>(at - bar - line.data());
        }
    }
    return std::wstring_view::npos;
}

// Cleans the field that starts at `start` into `out`, up to the first separator that begins at
// or after `start`, in one pass: the separator is known by its first bar, and the space before
// that bar, written with the field, is taken back. Gives where the separator begins (npos when
// the line has none) and the end of what was written.
template <wchar_t (*convert)(wchar_t)>
std::pair<std::size_t, wchar_t*> clean_to_separator(std::wstring_view line, std::size_t start,
                                                    wchar_t* out) {
    const wchar_t* const first = line.data() + start;
    const wchar_t* const end = line.data() + line.size();
    for (const wchar_t* at = first; at != end;) {
        if (*at == L'|' && at != first && at[-1] == L' ' && end - at >= 3 && at[1] == L'|' &&
            at[2] == L' ') {
            return {static_cast<std::size_t>(at - 1 - line.data()), out - 1};
        }
        clean_one<convert>(at, end, out);
    }
    return {std::wstring_view::npos, out};
}

// What splitting a line wrote, and where its suffix starts in the line.
struct split_row {
    // The end of the cleaned key, closed by a U+0000.
    wchar_t* key_end;
    // The end of the cleaned name and qualifier; the name is closed by a U+0000.
    wchar_t* fields_end;
    std::size_t suffix;
};

// Splits a line, writing its cleaned key at `key` and its cleaned name and qualifier at `fields`;
// nothing when the line lacks the marker or one of the four separators, and what was written
// then belongs to no row. Each separator is searched for from the start of the field that it
// closes.
std::optional<split_row> split_line(std::wstring_view line, wchar_t* key, wchar_t* fields) {
    std::size_t start = find_from(line, opening_marker, 0);
    if (start == std::wstring_view::npos) {
        return std::nullopt;
    }
    start += opening_marker.size();
    const auto [name, key_end] = clean_to_separator<lowered>(line, start, key);
    if (name == std::wstring_view::npos) {
        return std::nullopt;
    }
    const auto [qualifier, name_end] =
        clean_to_separator<unchanged>(line, name + separator.size(), fields);
    if (qualifier == std::wstring_view::npos) {
        return std::nullopt;
    }
    const auto [suffix, qualifier_end] =
        clean_to_separator<unchanged>(line, qualifier + separator.size(), name_end + 1);
    if (suffix == std::wstring_view::npos ||
        find_from(line, separator, suffix + separator.size()) == std::wstring_view::npos) {
        return std::nullopt;
    }
    *key_end = L'\0';
    *name_end = L'\0';
    return split_row{key_end + 1, qualifier_end, suffix + separator.size()};
}

// Each row is at least its marker and four separators long.
constexpr std::size_t shortest_row = opening_marker.size() + 4 * separator.size();

// A cleaned field in its block, up to the U+0000 that closes it: a sentinel, so that a field's
// end is found without a length stored beside it.
std::wstring_view closed_field(const wchar_t* start) {
    const wchar_t* end = start;
    while (*end != L'\0') {
        ++end;
    }
    return {start, static_cast<std::size_t>(end - start)};
}

std::uint32_t hash_of(std::wstring_view key) {
    const auto hash = static_cast<std::uint64_t>(std::hash<std::wstring_view>()(key));
    return static_cast<std::uint32_t>(hash ^ hash >> std::numeric_limits<std::uint32_t>::digits);
}

std::size_t character_count(const std::wstring& text) {
    std::size_t count = 0;
    const wchar_t* end = text.data() + text.size();
    for (const wchar_t* at = text.data(); at != end; ++at) {
        if (pair_begins_at(at, end)) {
            ++at;
        }
        ++count;
    }
    return count;
}

// The name without its extension's four characters, whatever they are; a shorter name whole.
// A surrogate pair counts as one character and is never cut in two.
std::wstring without_extension(const std::wstring& name) {
    if (character_count(name) < extension_length) {
        return name;
    }
    std::size_t end = name.size();
    for (std::size_t dropped = 0; dropped < extension_length; ++dropped) {
        --end;
        if (end > 0 && is_low_surrogate(name[end]) && is_high_surrogate(name[end - 1])) {
            --end;
        }
    }
    return name.substr(0, end);
}

// Each key in the keys block is led by its link in the index of keys and its row's number, two
// units each, so that the index reaches a key and tells its row with one read.
constexpr std::size_t key_header = 4;
constexpr std::size_t row_number_at = 2;
static_assert(sizeof(std::uint32_t) == 2 * sizeof(wchar_t), "units are 16 bits");

std::uint32_t number_at(const wchar_t* at) {
    std::uint32_t number = 0;
    std::memcpy(&number, at, sizeof number);
    return number;
}

void put_number(wchar_t* at, std::uint32_t number) {
    std::memcpy(at, &number, sizeof number);
}

std::wstring_view key_after_header(const wchar_t* entry) {
    return closed_field(entry + key_header);
}

} // namespace

// A row: where its key starts in the keys block, where its name starts in the fields block, and
// where its suffix starts in the text (the suffix ends at the first separator from there, as it
// did when the line was split).
struct title_table::row_place {
    std::uint32_t key;
    std::uint32_t name;
    std::uint32_t suffix;
};

// A hash table by separate chaining, its chains kept in an array: the rows of each key are
// chained in file order from a head that the key's hash picks among as many heads as there are
// rows, and the link before each key (an intrusive link, in the keys block itself) leads to the
// next key of its chain. The keys lie close together in a block of their own, apart from the
// longer names, so that a run of lookups reads few pages of memory. The blocks are passed in,
// never held, so that the table can move.
class title_table::key_index {
  public:
    // Until the rows are chained, each key's link holds the key's hash. The rows go in from the
    // last to the first, each in front of the chain that it then heads, so that every chain runs
    // in file order. Only the heads are written out of order, and they are few enough for the
    // processor's cache.
    key_index(wchar_t* keys, const std::vector<row_place>& rows) : heads_(rows.size(), no_key) {
        for (std::size_t row = rows.size(); row-- > 0;) {
            wchar_t* const key = keys + rows[row].key;
            std::uint32_t& head = heads_[head_of(number_at(key))];
            put_number(key, head);
            head = rows[row].key;
        }
    }

    std::optional<std::size_t> first_row(const wchar_t* keys, std::wstring_view key) const {
        if (heads_.empty()) {
            return std::nullopt;
        }
        for (std::uint32_t at = heads_[head_of(hash_of(key))]; at != no_key;
             at = number_at(keys + at)) {
            if (key_after_header(keys + at) == key) {
                return number_at(keys + at + row_number_at);
            }
        }
        return std::nullopt;
    }

  private:
    static constexpr std::uint32_t no_key = UINT32_MAX;

    // Multiply-shift range reduction (Lemire's): the hash's share of 2^32, scaled to the heads,
    // in place of a division.
    [[nodiscard]] std::size_t head_of(std::uint32_t hash) const {
        return static_cast<std::size_t>(std::uint64_t{hash} * heads_.size() >>
                                        std::numeric_limits<std::uint32_t>::digits);
    }

    std::vector<std::uint32_t> heads_;
};

title_table::title_table() = default;
title_table::~title_table() = default;
title_table::title_table(title_table&& other) noexcept = default;
title_table& title_table::operator=(title_table&& other) noexcept = default;

std::wstring_view title_table::line_of(const title_table& table, std::size_t line) {
    const std::uint32_t start = table.line_starts_[line];
    return {table.text_.get() + start, table.line_starts_[line + 1] - 1 - start};
}

std::wstring_view title_table::key_of(const title_table& table, std::size_t row) {
    return key_after_header(table.keys_.get() + table.rows_[row].key);
}

std::wstring_view title_table::name_of(const title_table& table, std::size_t row) {
    return closed_field(table.fields_.get() + table.rows_[row].name);
}

std::wstring_view title_table::qualifier_of(const title_table& table, std::size_t row) {
    const std::wstring_view name = name_of(table, row);
    const wchar_t* const qualifier = name.data() + name.size() + 1;
    const std::size_t end =
        row + 1 < table.rows_.size() ? table.rows_[row + 1].name : table.fields_size_;
    return {qualifier, static_cast<std::size_t>(table.fields_.get() + end - qualifier)};
}

std::wstring_view title_table::suffix_of(const title_table& table, std::size_t row) {
    const std::size_t start = table.rows_[row].suffix;
    const std::wstring_view rest(table.text_.get() + start, table.line_starts_.back() - 1 - start);
    return rest.substr(0, rest.find(separator));
}

title_table::column title_table::keys() const {
    return column(*this, rows_.size(), key_of);
}

title_table::column title_table::names() const {
    return column(*this, rows_.size(), name_of);
}

title_table::column title_table::qualifiers() const {
    return column(*this, rows_.size(), qualifier_of);
}

title_table::column title_table::suffixes() const {
    return column(*this, rows_.size(), suffix_of);
}

title_table::column title_table::raw_lines() const {
    return column(*this, line_starts_.empty() ? 0 : line_starts_.size() - 1, line_of);
}

void decode_title_lines(title_table& table, platform::unit_buffer&& units) {
    if (units.size > most_units) {
        throw std::bad_alloc();
    }
    wchar_t* const text = units.units.get();
    std::size_t start = 0;
    if (units.size > 0 && (text[0] == byte_order_mark || text[0] == swapped_byte_order_mark)) {
        if (text[0] == swapped_byte_order_mark) {
            swap_bytes(text + 1, text + units.size);
        }
        start = 1;
    }
    std::vector<std::uint32_t> starts = line_starts(text, start, units.size);
    table = title_table();
    table.text_ = std::move(units.units);
    table.line_starts_ = std::move(starts);
}

void load_title_table(system_interface& system, title_table& table) {
    const std::wstring path = path_from_narrow("titles.dat");
    if (system.kind_of(path) != platform::file_kind::regular) {
        say_titles_missing();
        return;
    }
    result<platform::unit_buffer> units = system.read_file_units(path);
    if (!units) {
        // Without this line every package would say only that its title is not listed.
        say_titles_unreadable(units.error());
        return;
    }
    decode_title_lines(table, std::move(*units));
}

void parse_title_lines(title_table& table) {
    const std::size_t lines = table.raw_lines().size();
    const std::size_t units =
        lines == 0 ? 0 : table.line_starts_.back() - 1 - table.line_starts_.front();
    // Made once at the most they can take, without a first search of every line to count the
    // rows: one row a line at most, each at least its marker and separators long, and what a
    // row's fields take in either block, with the units that lead and close them, never more
    // room than its line. The part of the blocks never written is never touched.
    const std::size_t most_rows = std::min(lines, units / shortest_row);
    table.first_row_of_key_.reset();
    table.rows_.clear();
    table.rows_.reserve(most_rows);
    table.keys_.reset(new wchar_t[units + key_header]);
    table.fields_.reset(new wchar_t[units]);
    wchar_t* const keys = table.keys_.get();
    wchar_t* const fields = table.fields_.get();
    wchar_t* key = keys;
    wchar_t* field = fields;
    for (std::size_t line = 0; line < lines; ++line) {
        const std::wstring_view text = title_table::line_of(table, line);
        if (const std::optional<split_row> row = split_line(text, key + key_header, field)) {
            put_number(key, hash_of(key_after_header(key)));
            put_number(key + row_number_at, position(table.rows_.size()));
            table.rows_.push_back({position(static_cast<std::size_t>(key - keys)),
                                   position(static_cast<std::size_t>(field - fields)),
                                   position(table.line_starts_[line] + row->suffix)});
            key = row->key_end;
            field = row->fields_end;
        }
    }
    table.fields_size_ = static_cast<std::size_t>(field - fields);
    table.first_row_of_key_ = std::make_unique<title_table::key_index>(keys, table.rows_);
}

std::wstring clean_field(const std::wstring& field) {
    std::wstring kept(field.size(), L'\0');
    wchar_t* out = kept.data();
    const wchar_t* const end = field.data() + field.size();
    for (const wchar_t* at = field.data(); at != end;) {
        clean_one<unchanged>(at, end, out);
    }
    kept.resize(static_cast<std::size_t>(out - kept.data()));
    return kept;
}

title_lookup find_title(const title_table& table, const std::wstring& package_path) {
    const std::wstring stem = lowered(without_extension(file_name(package_path)));
    if (table.first_row_of_key_) {
        if (const std::optional<std::size_t> row =
                table.first_row_of_key_->first_row(table.keys_.get(), stem)) {
            return {row, false};
        }
    }
    return {std::nullopt, character_count(stem) == identifier_length};
}
