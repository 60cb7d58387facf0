/*
 * Builds a title list in layers: rows become lines, lines become one wide text, and that text
 * becomes UTF-16 bytes for the file.
 */
#include "title_list.hpp"

#include "files.hpp"

namespace support {

namespace {

// The mark U+FEFF comes out as FF FE in little-endian order and as FE FF in big-endian.
void append_unit(std::string& bytes, wchar_t unit, byte_order order) {
    const char high = static_cast<char>((unit >> 8) & 0xFF);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += order == byte_order::big_endian ? high : low;
    bytes += order == byte_order::big_endian ? low : high;
}

} // namespace

std::string utf16(const std::wstring& text, byte_order order, bool marked) {
    std::string bytes;
    bytes.reserve(2 * (text.size() + 1));
    if (marked) {
        append_unit(bytes, L'\xFEFF', order);
    }
    for (wchar_t unit : text) {
        append_unit(bytes, unit, order);
    }
    return bytes;
}

std::wstring title_line(const title_row& row) {
    return L"| " + row.key + L" || " + row.name + L" || " + row.qualifier + L" || " + row.region +
           L" || \n";
}

std::wstring title_list(const std::vector<title_row>& rows) {
    // The heading goes through the same function as the rows, so its columns and separators match
    // theirs.
    std::wstring text = title_line({L"Title", L"Name", L"Version", L"Region"});
    for (const title_row& row : rows) {
        text += title_line(row);
    }
    return text;
}

void write_title_list(const std::wstring& path, const std::vector<title_row>& rows) {
    write_file(path, utf16(title_list(rows)));
}

} // namespace support
