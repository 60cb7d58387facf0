// Title lists as the tests write them: titles.dat is UTF-16 text of rows in four columns.
#pragma once

#include <string>
#include <vector>

namespace support {

enum class byte_order { little_endian, big_endian };

// `text` as UTF-16 code units in the given order, after a byte-order mark when `marked`. The
// program's own titles.dat is little-endian with its mark.
std::string utf16(const std::wstring& text, byte_order order = byte_order::little_endian,
                  bool marked = true);

// A title identifier and the three parts of its package's new name, as the list's columns
// hold them before the program cleans them.
struct title_row {
    std::wstring key, name, qualifier, region;
};

// One row as a line of the list, with its line feed.
std::wstring title_line(const title_row& row);
// The list's heading line, then the rows.
std::wstring title_list(const std::vector<title_row>& rows);
// That list as a titles.dat file.
void write_title_list(const std::wstring& path, const std::vector<title_row>& rows);

} // namespace support
