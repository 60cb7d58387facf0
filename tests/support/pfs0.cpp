/*
 * Builds PFS0 archives in memory for tests, optionally with a damaged header or a cut end, and
 * reads the tables of such archives back. An archive starts as its tables, gets each file's data
 * appended, and has a header field overwritten last, when its full length is known. Reading goes
 * the other way and checks that the tables fit before it looks at an entry. Writer and reader
 * share the little-endian helpers, so a change of layout has to be made on both sides.
 */
#include "pfs0.hpp"

#include "files.hpp"
#include "known_content.hpp"

#include <limits>

namespace support {

namespace {

constexpr std::uint64_t header_size = 16;
constexpr std::uint64_t entry_size = 24;

// Appends the lowest byte first: 0x0102 in 4 bytes becomes 02 01 00 00. Bits above the given width
// are dropped.
void put_le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

// Starts at the highest byte and shifts it up as the lower ones follow. The caller must make sure
// that all the bytes are there.
std::uint64_t get_le(const std::string& bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        // Without the cast to unsigned char, a byte of 0x80 or more could be sign-extended and
        // spoil the higher bits.
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

std::string string_table(const std::vector<pfs0_entry>& files) {
    std::string names;
    for (const pfs0_entry& file : files) {
        names += file.name + '\0';
    }
    // Rounds up to a multiple of 16: 17 bytes become 32, 16 stay 16, and an empty table stays
    // empty.
    names.resize((names.size() + 15) / 16 * 16, '\0');
    return names;
}

void set_u32(std::string& bytes, std::size_t at, std::uint64_t value) {
    std::string field;
    put_le(field, value, 4);
    bytes.replace(at, 4, field);
}

void break_header(std::string& package, const std::vector<pfs0_entry>& files, pfs0_fault fault) {
    const std::uint64_t names = string_table(files).size();
    const std::uint64_t size = package.size();
    switch (fault) {
    case pfs0_fault::none:
        break;
    case pfs0_fault::file_count_past_end:
        // For one file "a" of 40 bytes the package has 96 bytes and 16 of names: (96 - 16 - 16) /
        // 24 + 1 = 3. Three entries need 16 + 72 + 16 = 104 bytes, while two would still fit in
        // 80.
        set_u32(package, 4, (size - header_size - names) / entry_size + 1);
        break;
    case pfs0_fault::file_count_huge:
        set_u32(package, 4, std::numeric_limits<std::uint32_t>::max());
        break;
    case pfs0_fault::string_table_past_end:
        // In the same 96-byte package this gives 96 - 16 - 24 + 1 = 57, which ends the table at
        // byte 97, one past the end.
        set_u32(package, 8, size - header_size - entry_size * files.size() + 1);
        break;
    case pfs0_fault::string_table_huge:
        set_u32(package, 8, std::numeric_limits<std::uint32_t>::max());
        break;
    }
}

} // namespace

std::string pfs0_tables(const std::vector<pfs0_entry>& files) {
    const std::string names = string_table(files);
    std::string out = "PFS0";
    put_le(out, files.size(), 4);
    put_le(out, names.size(), 4);
    put_le(out, 0, 4);
    // Both offsets run along with the entries: after a file "a" of 5 bytes, the next has data
    // offset 5 and name offset 2, the NUL included. This holds only while string_table keeps the
    // same order.
    std::uint64_t offset = 0;
    std::uint64_t name_offset = 0;
    for (const pfs0_entry& file : files) {
        put_le(out, offset, 8);
        put_le(out, file.size, 8);
        put_le(out, name_offset, 4);
        put_le(out, 0, 4);
        offset += file.size;
        name_offset += file.name.size() + 1;
    }
    return out + names;
}

// Adds the sizes up without drawing any data, so a huge archive can be measured without being
// built.
std::uint64_t pfs0_size(const std::vector<pfs0_entry>& files) {
    std::uint64_t size = pfs0_tables(files).size();
    for (const pfs0_entry& file : files) {
        size += file.size;
    }
    return size;
}

std::string pfs0_package(const std::vector<pfs0_entry>& files, pfs0_fault fault) {
    std::string package = pfs0_tables(files);
    for (const pfs0_entry& file : files) {
        package += drawn_bytes(hash_text(file.name), 0, static_cast<std::size_t>(file.size));
    }
    break_header(package, files, fault);
    return package;
}

void write_pfs0_package(const std::wstring& path, const std::vector<pfs0_entry>& files,
                        pfs0_fault fault) {
    write_file(path, pfs0_package(files, fault));
}

// A length at or beyond the package's end writes it whole.
void write_pfs0_package_cut(const std::wstring& path, const std::vector<pfs0_entry>& files,
                            std::uint64_t length) {
    write_file(path, pfs0_package(files).substr(0, static_cast<std::size_t>(length)));
}

std::optional<pfs0_header> read_pfs0_header(const std::string& bytes) {
    if (bytes.size() < header_size || bytes.compare(0, 4, "PFS0") != 0) {
        return std::nullopt;
    }
    pfs0_header header;
    header.file_count = static_cast<std::uint32_t>(get_le(bytes, 4, 4));
    header.string_table_size = static_cast<std::uint32_t>(get_le(bytes, 8, 4));
    // The 64-bit entry_size makes this a 64-bit product, so even the largest file count cannot
    // wrap and slip past the check below.
    const std::uint64_t names = header_size + entry_size * header.file_count;
    header.data_start = names + header.string_table_size;
    // This check covers every table read below. The files' data may be absent, and their offsets
    // and sizes are not compared with the length of the input.
    if (header.data_start > bytes.size()) {
        return std::nullopt;
    }
    const std::string table =
        bytes.substr(static_cast<std::size_t>(names), header.string_table_size);
    for (std::uint32_t i = 0; i < header.file_count; ++i) {
        const auto at = static_cast<std::size_t>(header_size + entry_size * i);
        pfs0_file file;
        file.offset = get_le(bytes, at, 8);
        file.size = get_le(bytes, at + 8, 8);
        const auto name_at = static_cast<std::size_t>(get_le(bytes, at + 16, 4));
        if (name_at >= table.size()) {
            return std::nullopt;
        }
        // A name without a NUL runs to the end of the table, as substr clips the oversized length.
        file.name = table.substr(name_at, table.find('\0', name_at) - name_at);
        header.files.push_back(file);
    }
    return header;
}

} // namespace support
