// The record of conversions: a UTF-8 text file in the destination, "quorvane-converted.txt",
// which no pass takes for a package. After an image's conversion has filed its packages, one
// entry is appended and flushed, so that a run killed meanwhile loses at most the entry it was
// writing. Each entry is one line of fields separated by tabs, which no Windows path holds:
//
//   *  image path  size  last write time  package count  package names...  checksum
//
// It begins with "*", which no path or file name holds either; the size and the last write time
// (in the system's units, 100 ns since 1601) are decimal, the count is that of the file names that
// follow, and the checksum is the CRC-32 (as zlib computes it) of the line's bytes from the "*" up
// to the tab before it, in eight upper-case hexadecimal digits. A line break ends the entry.
// A line that is cut, damaged or not of this form is no entry; of two whole entries for one image
// the later counts.
#pragma once

#include "platform/platform.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

struct conversion_entry {
    std::wstring image; // its full path
    platform::file_stamp stamp;
    std::vector<std::wstring> packages; // the file names under which they were filed
};
// The latest whole entry of each image, by its path as recorded.
using conversion_record = std::map<std::wstring, conversion_entry>;

inline constexpr wchar_t record_name[] = L"quorvane-converted.txt";
std::wstring record_path(const std::wstring& destination);

// The entry's line, line break included; nothing when a path or name holds what the line cannot
// (a tab, a line break, a "*", or a lone half of a UTF-16 pair, which UTF-8 cannot hold).
std::optional<std::string> entry_line(const conversion_entry& entry);
// The whole entries of a record's bytes.
conversion_record parse_record(const std::string& bytes);

// Appends the entry to the record in `destination` and flushes it; false, with the system's reason,
// when it cannot (std::errc::invalid_argument when the entry has no line).
result<void> append_entry(system_interface& system, const std::wstring& destination,
                          const conversion_entry& entry);
// The record in `destination`: empty when there is none or it cannot be read.
conversion_record read_record(system_interface& system, const std::wstring& destination);
