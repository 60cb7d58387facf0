// PFS0 archives, the form of the converter's packages: a 16-byte header (the four bytes "PFS0",
// then little-endian 32-bit numbers: file count, string-table size, reserved), 24 bytes for each
// file (64-bit data offset, 64-bit size, 32-bit name offset, 32-bit reserved), the string table of
// NUL-ended names, then each file's data in turn. A data offset counts from the end of the string
// table, a name offset from its start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace support {

struct pfs0_entry {
    std::string name;
    std::uint64_t size = 0;
};

// The header, entry table and string table of an archive of these files in this order, their
// data one after another from offset 0; the string table is padded with NULs to a multiple of 16.
std::string pfs0_tables(const std::vector<pfs0_entry>& files);

// The size of the whole archive.
std::uint64_t pfs0_size(const std::vector<pfs0_entry>& files);

// What a test's package may get wrong in its header.
enum class pfs0_fault {
    none,
    // The smallest file count whose tables reach past the end of the file.
    file_count_past_end,
    // The largest file count there is, whose tables a 32-bit product misjudges.
    file_count_huge,
    // The smallest string-table size that reaches past the end of the file.
    string_table_past_end,
    string_table_huge,
};

// A package for a test: the tables, then each file's data drawn from its name.
std::string pfs0_package(const std::vector<pfs0_entry>& files, pfs0_fault fault = pfs0_fault::none);

// Writes such a package, or only its first `length` bytes, as a converter that stopped or whose
// writes were lost leaves it.
void write_pfs0_package(const std::wstring& path, const std::vector<pfs0_entry>& files,
                        pfs0_fault fault = pfs0_fault::none);
void write_pfs0_package_cut(const std::wstring& path, const std::vector<pfs0_entry>& files,
                            std::uint64_t length);

// The tables as an archive's first bytes declare them.
struct pfs0_file {
    std::string name;
    std::uint64_t offset = 0; // from the end of the string table
    std::uint64_t size = 0;
};
struct pfs0_header {
    std::uint32_t file_count = 0;
    std::uint32_t string_table_size = 0;
    std::uint64_t data_start = 0; // the end of the string table
    std::vector<pfs0_file> files;
};

// The tables that `bytes` begin with; nothing when they do not begin with "PFS0" or end before
// the tables do.
std::optional<pfs0_header> read_pfs0_header(const std::string& bytes);

} // namespace support
