#include "titles.hpp"

#include "paths.hpp"
#include "platform/platform.hpp"
#include "reasons.hpp"

#include <algorithm>
#include <array>
#include <cwctype>
#include <functional>
#include <iterator>
#include <optional>
#include <utility>

namespace {

const std::wstring opening_marker = L"| ";
const std::wstring separator = L" || ";
constexpr std::size_t extension_length = 4;
// The length of a title identifier: a stem of this length that has no row is reported.
constexpr std::size_t identifier_length = 16;

bool is_high_surrogate(wchar_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool is_low_surrogate(wchar_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

bool is_surrogate(wchar_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

bool pair_begins_at(const wchar_t* at, const wchar_t* end) {
    return is_high_surrogate(at[0]) && at + 1 != end && is_low_surrogate(at[1]);
}

// The 16-bit units of the file after its byte-order mark, in the order the mark gives; a byte
// left over at the end is no unit.
template <bool big_endian> struct utf16_units {
    const unsigned char* bytes;
    std::size_t count;

    wchar_t operator[](std::size_t index) const {
        const unsigned first = bytes[2 * index];
        const unsigned second = bytes[2 * index + 1];
        return static_cast<wchar_t>(big_endian ? first << 8 | second : second << 8 | first);
    }
};

// Where the line that begins at `start` stops, and whether the text ends there: at the end of
// the units, or just before a high surrogate that no low surrogate follows.
template <bool big_endian>
std::pair<std::size_t, bool> line_stop(const utf16_units<big_endian>& units, std::size_t start) {
    for (std::size_t at = start; at < units.count; ++at) {
        const wchar_t c = units[at];
        if (c == L'\n') {
            return {at, false};
        }
        if (is_high_surrogate(c)) {
            if (at + 1 == units.count || !is_low_surrogate(units[at + 1])) {
                return {at, true};
            }
            ++at;
        }
    }
    return {units.count, true};
}

template <bool big_endian>
std::wstring units_between(const utf16_units<big_endian>& units, std::size_t first,
                           std::size_t last) {
    std::wstring text(last - first, L'\0');
    for (std::size_t at = first; at < last; ++at) {
        text[at - first] = units[at];
    }
    return text;
}

template <bool big_endian>
std::vector<std::wstring> lines_of(const utf16_units<big_endian>& units) {
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    for (;;) {
        const auto [stop, text_ends] = line_stop(units, start);
        lines.push_back(units_between(units, start, stop));
        if (text_ends) {
            return lines;
        }
        start = stop + 1;
    }
}

// The classification of ASCII is fixed: letters, digits, and space, tab, line feed, vertical
// tab, form feed and carriage return. It is answered here, and the runtime only about the rest.
constexpr std::array<bool, 128> kept_ascii() {
    std::array<bool, 128> kept{};
    for (std::size_t c = 0; c < kept.size(); ++c) {
        kept[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == ' ' || (c >= '\t' && c <= '\r');
    }
    return kept;
}

constexpr std::array<bool, 128> is_kept_ascii = kept_ascii();

bool is_kept(wchar_t c) {
    if (c < 0x80) {
        return is_kept_ascii[static_cast<std::size_t>(c)];
    }
    return std::iswalnum(c) != 0 || std::iswspace(c) != 0;
}

// The halves of a pair are left as they are: the runtime would see them apart.
wchar_t lowered(wchar_t c) {
    if (c < 0x80) {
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

// The alphanumeric and white-space characters of a text, each through `convert`. The runtime
// classifies one 16-bit unit at a time and cannot tell what a surrogate pair stands for, so a
// pair is dropped whole. The characters are gathered in `scratch`, which serves field after
// field, so that only the result is allocated, at its final size.
std::wstring kept_text(const wchar_t* first, const wchar_t* last, std::wstring& scratch,
                       wchar_t (*convert)(wchar_t)) {
    const auto most = static_cast<std::size_t>(last - first);
    if (scratch.size() < most) {
        scratch.resize(most);
    }
    std::size_t count = 0;
    for (const wchar_t* at = first; at != last; ++at) {
        if (pair_begins_at(at, last)) {
            ++at;
        } else if (is_kept(*at)) {
            scratch[count++] = convert(*at);
        }
    }
    return std::wstring(scratch.data(), count);
}

struct field_span {
    std::size_t start;
    std::size_t end;
};

// Where `pattern` first begins at or after `from`; the end of the line when it does not.
std::size_t find_from(const std::wstring& line, const std::wstring& pattern, std::size_t from) {
    return static_cast<std::size_t>(std::search(line.begin() + static_cast<std::ptrdiff_t>(from),
                                                line.end(), pattern.begin(), pattern.end()) -
                                    line.begin());
}

// Key, name, qualifier and suffix of a row; nothing when the line lacks the marker or one of the
// four separators. Each search starts where the field it closes starts.
std::optional<std::array<field_span, 4>> row_fields(const std::wstring& line) {
    const std::size_t marker = find_from(line, opening_marker, 0);
    if (marker == line.size()) {
        return std::nullopt;
    }
    std::array<field_span, 4> fields;
    std::size_t start = marker + opening_marker.size();
    for (field_span& field : fields) {
        const std::size_t end = find_from(line, separator, start);
        if (end == line.size()) {
            return std::nullopt;
        }
        field = {start, end};
        start = end + separator.size();
    }
    return fields;
}

// How many rows the lines can hold at most: one a line, and each at least its marker and four
// separators long. Each column is reserved for that many, so that it is made once, without a
// first search of every line to count the rows; the part never filled is never touched.
std::size_t most_rows(const std::vector<std::wstring>& lines) {
    const std::size_t shortest_row = opening_marker.size() + 4 * separator.size();
    std::size_t characters = 0;
    for (const std::wstring& line : lines) {
        characters += line.size();
    }
    return std::min(lines.size(), characters / shortest_row);
}

std::wstring kept_text(const std::wstring& line, const field_span& field, std::wstring& scratch,
                       wchar_t (*convert)(wchar_t)) {
    return kept_text(line.data() + field.start, line.data() + field.end, scratch, convert);
}

void add_row(title_table& table, const std::wstring& line, const std::array<field_span, 4>& row,
             std::wstring& scratch) {
    table.keys.push_back(kept_text(line, row[0], scratch, lowered));
    table.names.push_back(kept_text(line, row[1], scratch, unchanged));
    table.qualifiers.push_back(kept_text(line, row[2], scratch, unchanged));
    table.suffixes.push_back(line.substr(row[3].start, row[3].end - row[3].start));
}

constexpr std::size_t key_head_length =
    std::tuple_size<decltype(title_table::key_place::key_head)>::value;

title_table::key_place place_for(std::size_t row, const std::wstring& key) {
    title_table::key_place place{row, key.size(), {}};
    std::copy_n(key.begin(), std::min(key.size(), key_head_length), place.key_head.begin());
    return place;
}

// A longer key's rest is compared in its column.
bool holds_key(const title_table& table, const title_table::key_place& place,
               const std::wstring& key) {
    const std::size_t held = std::min(key.size(), key_head_length);
    return place.length == key.size() &&
           std::equal(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(held),
                      place.key_head.begin()) &&
           (held == key.size() ||
            table.keys[place.row].compare(held, std::wstring::npos, key, held) == 0);
}

// The place of the key's first row, or the free place where that row would go.
std::size_t place_of_key(const title_table& table, const std::wstring& key) {
    const std::vector<title_table::key_place>& places = table.first_row_of_key;
    const std::size_t last = places.size() - 1;
    std::size_t place = std::hash<std::wstring>()(key) & last;
    while (places[place].row != title_table::no_row && !holds_key(table, places[place], key)) {
        place = (place + 1) & last;
    }
    return place;
}

// Rows go in in file order, so that a key's first row keeps its place.
void build_key_index(title_table& table) {
    std::size_t places = 1;
    while (places < 2 * table.keys.size()) {
        places *= 2;
    }
    table.first_row_of_key.assign(places, {title_table::no_row, 0, {}});
    for (std::size_t row = 0; row < table.keys.size(); ++row) {
        const std::wstring& key = table.keys[row];
        title_table::key_place& place = table.first_row_of_key[place_of_key(table, key)];
        if (place.row == title_table::no_row) {
            place = place_for(row, key);
        }
    }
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

} // namespace

std::vector<std::wstring> decode_title_lines(const std::string& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const bool marked = bytes.size() >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) ||
                                              (data[0] == 0xFE && data[1] == 0xFF));
    const std::size_t start = marked ? 2 : 0;
    const std::size_t count = (bytes.size() - start) / 2;
    if (marked && data[0] == 0xFE) {
        return lines_of(utf16_units<true>{data + start, count});
    }
    return lines_of(utf16_units<false>{data + start, count});
}

void load_title_table(title_table& table) {
    const std::wstring path = path_from_narrow("titles.dat");
    if (!is_regular_file(path)) {
        platform::write_narrow("\n\n\n\nERROR: TITLES.DAT NOT FOUND\n");
        platform::write_narrow("GAMES WILL NOT BE RENAMED\n\n\n\n");
        return;
    }
    const platform::outcome<std::optional<std::string>> bytes = platform::read_whole_file(path);
    if (!bytes.result) {
        // Without this line every package would say only that its title is not listed.
        platform::write_wide(L"\nERROR: TITLES.DAT CANNOT BE READ (" + reason_text(bytes.error) +
                             L")\n");
        return;
    }
    std::vector<std::wstring> lines = decode_title_lines(*bytes.result);
    table.raw_lines.insert(table.raw_lines.end(), std::make_move_iterator(lines.begin()),
                           std::make_move_iterator(lines.end()));
}

void parse_title_lines(title_table& table) {
    const std::size_t rows = table.keys.size() + most_rows(table.raw_lines);
    table.keys.reserve(rows);
    table.names.reserve(rows);
    table.qualifiers.reserve(rows);
    table.suffixes.reserve(rows);
    std::wstring scratch;
    for (const std::wstring& line : table.raw_lines) {
        if (const auto row = row_fields(line)) {
            add_row(table, line, *row, scratch);
        }
    }
    build_key_index(table);
}

std::wstring clean_field(const std::wstring& field) {
    std::wstring scratch;
    return kept_text(field.data(), field.data() + field.size(), scratch, unchanged);
}

std::int64_t find_title(const title_table& table, const std::wstring& package_path) {
    const std::wstring name = file_name(package_path);
    const std::wstring stem = lowered(without_extension(name));
    if (!table.first_row_of_key.empty()) {
        const std::size_t row = table.first_row_of_key[place_of_key(table, stem)].row;
        if (row != title_table::no_row) {
            return static_cast<std::int64_t>(row);
        }
    }
    if (character_count(stem) == identifier_length) {
        platform::write_narrow("\nERROR: TITLE IS NOT IN TITLES.dat: " + narrow_path(name) + "\n");
    }
    return -1;
}
