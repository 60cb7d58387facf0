/*
 * Weighs a volume's free space against twice an image's data size, plus the margin and what is
 * reserved. room_lacking asks for the free space first, then has room_of_image read the image's
 * start. If either read fails, the answer is nothing, the same as when the image fits.
 */
#include "room.hpp"

#include <algorithm>

namespace {

constexpr std::size_t header_magic_at = 0x100;
constexpr char header_magic[] = "HEAD";
constexpr std::size_t header_magic_size = sizeof header_magic - 1;
constexpr std::size_t last_page_at = 0x118;
constexpr std::size_t last_page_size = 4;
constexpr std::uint64_t page_size = 512;
constexpr unsigned bits_per_byte = 8;

// Counts down so that the last byte ends up highest: bytes 01 02 give 0x0201. The caller makes
// sure that at + count stays within bytes.
std::uint64_t little_endian(const std::string& bytes, std::size_t at, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = count; i-- > 0;) {
        value = value << bits_per_byte | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

} // namespace

std::uint64_t image_data_size(const std::string& first_bytes, std::uint64_t file_size) {
    // Length first: below 284 bytes the page number would be read past the end.
    if (first_bytes.size() < last_page_at + last_page_size ||
        first_bytes.compare(header_magic_at, header_magic_size, header_magic) != 0) {
        return file_size;
    }
    // In 64 bits the + 1 cannot wrap; last page 1023 gives 1024 * 512 = 524288.
    const std::uint64_t valid_end =
        (little_endian(first_bytes, last_page_at, last_page_size) + 1) * page_size;
    return std::min(valid_end, file_size);
}

std::uint64_t room_needed(std::uint64_t data_size) {
    return 2 * data_size + room_margin;
}

std::optional<std::uint64_t> room_of_image(system_interface& system, const std::wstring& image) {
    const result<platform::file_start> start = system.read_file_start(image, image_start_read);
    if (!start) {
        return std::nullopt;
    }
    // Leaves twice the data size; room_lacking adds the margin back once.
    return room_needed(image_data_size(start->bytes, start->size)) - room_margin;
}

std::optional<room_shortfall> room_lacking(system_interface& system,
                                           const std::wstring& converter_folder,
                                           const std::wstring& image, std::uint64_t reserved) {
    const result<std::uint64_t> free = system.free_space(converter_folder);
    if (!free) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> room = room_of_image(system, image);
    if (!room) {
        return std::nullopt;
    }
    const std::uint64_t needed = *room + room_margin + reserved;
    if (*free >= needed) {
        return std::nullopt;
    }
    return room_shortfall{*free, needed};
}
