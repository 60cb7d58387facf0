// The packages that the faithful stand-in converter makes, so that a test (and the kill test)
// recomputes one byte for byte. A title's package, <title id>.nsp, is a PFS0 archive (pfs0.hpp)
// of `size` bytes in all, holding in this order:
//   <content id>.nca       the program: the rest of the size, its first line naming the package
//                          ("quorvane converted <title id> <size>", then " failed in run <n>" for
//                          a failed run's package; cut short when the size leaves no room)
//   <meta id>.cnmt.nca     the metadata, 512 bytes
//   <meta id>.cnmt.xml     the metadata as text
//   <rights id>.tik        for an update only (a title id ending in 800), 704 bytes
//   <rights id>.cert       likewise, 1792 bytes
// The ids are drawn from the title id; every byte that is not text is drawn from its file's name.
// The converter leaves the same files in its work folder.
#pragma once

#include "known_content.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace support {

struct converted_title {
    std::string title_id; // as the script gives it; the package's name
    std::uint64_t size = 0;
    std::int64_t failed_run = no_failed_run;
};

// One file of a package: its first bytes as given, the rest drawn from `seed`.
struct converted_file {
    std::string name;
    std::uint64_t size = 0;
    std::string head;
    std::uint64_t seed = 0;
};

struct converted_package {
    std::string tables;
    std::vector<converted_file> files;
};

bool is_update(const std::string& title_id);

// The smallest package of the title: its tables and files, with a program of no bytes.
std::uint64_t smallest_converted_size(const std::string& title_id);

// The package's layout; its size must be at least the smallest.
converted_package converted_package_of(const converted_title& title);

// `length` bytes of a file, or of a whole package, from `offset` on.
std::string converted_bytes(const converted_file& file, std::uint64_t offset, std::size_t length);
std::string converted_bytes(const converted_package& package, std::uint64_t offset,
                            std::size_t length);

// The whole package.
std::string converted_package_bytes(const converted_title& title);

// The title that a package's first bytes name, when they hold its tables and its first line.
std::optional<converted_title> converted_title_of(const std::string& start);

} // namespace support
