// What a package's own header says of its length. A package is written tables first: a 16-byte
// header ("PFS0", then the file count, the string table's size and a reserved word, each a
// little-endian 32-bit number), 24 bytes for each file (its data offset and size, 64 bits each,
// then its name's offset and a reserved word, 32 bits each), the string table, then the data.
// A data offset counts from the end of the string table. A converter that stops, or loses its
// writes on a full volume, leaves a file shorter than its header says.
#pragma once

#include "platform/platform.hpp"
#include "result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

enum class package_verdict {
    // It does not begin with "PFS0": the program cannot judge it.
    not_judged,
    // Its tables and all the data they declare lie within the file; bytes after them do no harm.
    whole,
    // Its tables or its declared data reach past the end of the file, or the tables are larger
    // than the program reads (see below); or it ends within "PFS0" itself, an empty file
    // included: a converter that was ended between making its package and writing to it leaves
    // such a file, and no package of any form is that short.
    cut_short,
};

// The most of a package's first bytes that the check reads. A package holds a handful of files
// and its tables a few hundred bytes; tables that do not fit in this many come from no converter
// but from a damaged header, and such a package is taken as cut short: it is not filed.
constexpr std::size_t package_tables_bound = std::size_t{4} << 20;

// Judges a package from its first bytes (at most `package_tables_bound` of them, fewer only when
// the file holds fewer) and its size.
package_verdict judge_package(const std::string& head, std::uint64_t size);

// Reads a package's tables and judges it; the reason when it cannot be read.
result<package_verdict> check_package(system_interface& system, const std::wstring& path);
