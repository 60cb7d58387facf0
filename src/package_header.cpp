#include "package_header.hpp"

#include <algorithm>
#include <climits>
#include <limits>

namespace {

constexpr std::uint64_t header_size = 16;
constexpr std::uint64_t entry_size = 24;

std::uint64_t little_endian(const std::string& bytes, std::uint64_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
        value =
            value << CHAR_BIT | static_cast<unsigned char>(bytes[static_cast<std::size_t>(at) + i]);
    }
    return value;
}

// Nothing when the sum does not fit: a header can declare any numbers.
std::optional<std::uint64_t> sum(std::uint64_t a, std::uint64_t b) {
    if (b > std::numeric_limits<std::uint64_t>::max() - a) {
        return std::nullopt;
    }
    return a + b;
}

// Where the data that the entry table declares ends, from the file's start; nothing when that
// lies beyond what 64 bits can say.
std::optional<std::uint64_t> declared_data_end(const std::string& head, std::uint64_t count,
                                               std::uint64_t tables_end) {
    std::uint64_t data_end = tables_end;
    for (std::uint64_t file = 0; file < count; ++file) {
        const std::uint64_t entry = header_size + file * entry_size;
        const std::optional<std::uint64_t> end =
            sum(little_endian(head, entry, 8), little_endian(head, entry + 8, 8));
        const std::optional<std::uint64_t> from_start = end ? sum(tables_end, *end) : end;
        if (!from_start) {
            return std::nullopt;
        }
        data_end = std::max(data_end, *from_start);
    }
    return data_end;
}

} // namespace

package_verdict judge_package(const std::string& head, std::uint64_t size) {
    const std::string mark = "PFS0";
    if (head.size() < mark.size()) {
        return mark.compare(0, head.size(), head) == 0 ? package_verdict::cut_short
                                                       : package_verdict::not_judged;
    }
    if (head.compare(0, mark.size(), mark) != 0) {
        return package_verdict::not_judged;
    }
    if (head.size() < header_size) {
        return package_verdict::cut_short;
    }
    const std::uint64_t count = little_endian(head, 4, 4);
    // 32-bit numbers: this sum cannot overflow.
    const std::uint64_t tables_end = header_size + count * entry_size + little_endian(head, 8, 4);
    // Tables that the head does not hold are past the end of the file or past the bound.
    if (tables_end > size || tables_end > head.size()) {
        return package_verdict::cut_short;
    }
    const std::optional<std::uint64_t> data_end = declared_data_end(head, count, tables_end);
    return data_end && *data_end <= size ? package_verdict::whole : package_verdict::cut_short;
}

result<package_verdict> check_package(system_interface& system, const std::wstring& path) {
    const result<platform::file_start> start = system.read_file_start(path, package_tables_bound);
    if (!start) {
        return start.error();
    }
    return judge_package(start->bytes, start->size);
}
