#include "titles.hpp"

#include "paths.hpp"
#include "platform/platform.hpp"

#include <array>
#include <cwctype>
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

// The 16-bit units of the file after its byte-order mark, in the order the mark gives.
struct utf16_units {
    const unsigned char* bytes;
    std::size_t count;
    bool big_endian;

    wchar_t at(std::size_t index) const {
        const unsigned first = bytes[2 * index];
        const unsigned second = bytes[2 * index + 1];
        return static_cast<wchar_t>(big_endian ? (first << 8 | second) : (second << 8 | first));
    }
};

// A byte left over at the end is no unit and is not counted.
utf16_units units_of(const std::string& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const bool marked = bytes.size() >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) ||
                                              (data[0] == 0xFE && data[1] == 0xFF));
    const std::size_t start = marked ? 2 : 0;
    return {data + start, (bytes.size() - start) / 2, marked && data[0] == 0xFE};
}

// The text ends just before a high surrogate that no low surrogate follows, also when it is
// the last unit.
std::size_t decodable_count(const utf16_units& units) {
    for (std::size_t index = 0; index < units.count; ++index) {
        if (is_high_surrogate(units.at(index))) {
            if (index + 1 == units.count || !is_low_surrogate(units.at(index + 1))) {
                return index;
            }
            ++index;
        }
    }
    return units.count;
}

std::wstring units_between(const utf16_units& units, std::size_t first, std::size_t last) {
    std::wstring text(last - first, L'\0');
    for (std::size_t index = first; index < last; ++index) {
        text[index - first] = units.at(index);
    }
    return text;
}

// The fixed ASCII classification is answered here, so that the runtime is asked only about the
// rest.
bool is_kept(wchar_t c) {
    if (c < 0x80) {
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
               c == L' ' || (c >= L'\t' && c <= L'\r');
    }
    return std::iswalnum(c) || std::iswspace(c);
}

// The runtime classifies one 16-bit unit at a time and cannot tell what a surrogate pair
// stands for, so a pair is dropped whole.
std::wstring cleaned(const wchar_t* first, const wchar_t* last) {
    std::wstring out;
    out.reserve(static_cast<std::size_t>(last - first));
    for (const wchar_t* at = first; at != last; ++at) {
        if (pair_begins_at(at, last)) {
            ++at;
        } else if (is_kept(*at)) {
            out += *at;
        }
    }
    return out;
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

struct field_span {
    std::size_t start;
    std::size_t end;
};

// Key, name, qualifier and suffix of a row; nothing when the line lacks the marker or one of the
// four separators. Each search starts where the field it closes starts.
std::optional<std::array<field_span, 4>> row_fields(const std::wstring& line) {
    const std::size_t marker = line.find(opening_marker);
    if (marker == std::wstring::npos) {
        return std::nullopt;
    }
    std::array<field_span, 4> fields;
    std::size_t start = marker + opening_marker.size();
    for (field_span& field : fields) {
        const std::size_t end = line.find(separator, start);
        if (end == std::wstring::npos) {
            return std::nullopt;
        }
        field = {start, end};
        start = end + separator.size();
    }
    return fields;
}

std::wstring cleaned(const std::wstring& line, const field_span& field) {
    return cleaned(line.data() + field.start, line.data() + field.end);
}

void add_row(title_table& table, const std::wstring& line, const std::array<field_span, 4>& row) {
    std::wstring key = lowered(cleaned(line, row[0]));
    table.first_row_of_key.emplace(key, table.keys.size());
    table.keys.push_back(std::move(key));
    table.names.push_back(cleaned(line, row[1]));
    table.qualifiers.push_back(cleaned(line, row[2]));
    table.suffixes.push_back(line.substr(row[3].start, row[3].end - row[3].start));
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
    const utf16_units units = units_of(bytes);
    const std::size_t end = decodable_count(units);
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t stop = start;
        while (stop < end && units.at(stop) != L'\n') {
            ++stop;
        }
        lines.push_back(units_between(units, start, stop));
        if (stop == end) {
            return lines;
        }
        start = stop + 1;
    }
}

void load_title_table(title_table& table) {
    const std::wstring path = path_from_narrow("titles.dat");
    if (!is_regular_file(path)) {
        platform::write_narrow("\n\n\n\nERROR: TITLES.DAT NOT FOUND\n");
        platform::write_narrow("GAMES WILL NOT BE RENAMED\n\n\n\n");
        return;
    }
    const std::optional<std::string> bytes = platform::read_whole_file(path);
    if (!bytes) {
        return;
    }
    std::vector<std::wstring> lines = decode_title_lines(*bytes);
    table.raw_lines.insert(table.raw_lines.end(), std::make_move_iterator(lines.begin()),
                           std::make_move_iterator(lines.end()));
}

void parse_title_lines(title_table& table) {
    for (const std::wstring& line : table.raw_lines) {
        if (const auto row = row_fields(line)) {
            add_row(table, line, *row);
        }
    }
}

std::wstring clean_field(const std::wstring& field) {
    return cleaned(field.data(), field.data() + field.size());
}

std::int64_t find_title(const title_table& table, const std::wstring& package_path) {
    const std::wstring name = file_name(package_path);
    const std::wstring stem = lowered(without_extension(name));
    const auto row = table.first_row_of_key.find(stem);
    if (row != table.first_row_of_key.end()) {
        return static_cast<std::int64_t>(row->second);
    }
    if (character_count(stem) == identifier_length) {
        platform::write_narrow("\nERROR: TITLE IS NOT IN TITLES.dat: " + narrow_path(name) + "\n");
    }
    return -1;
}
