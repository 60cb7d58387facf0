// Whether the converter's volume has room for an image's conversion. The converter writes its
// work folder and then its package, each about as large as the image's data, and never checks
// its writes: on a full volume it goes on and leaves packages of 0 bytes, and it fills a volume
// that the system and other programs need too.
#pragma once

#include "platform/platform.hpp"

#include <cstdint>
#include <optional>
#include <string>

// Room kept free beyond the conversion's own files, for the system and the program's notes.
inline constexpr std::uint64_t room_margin = std::uint64_t{32} * 1024 * 1024;
// How much of an image is read to tell its data size: its cartridge header lies within it.
inline constexpr std::size_t image_start_read = 512;

// The size of an image's data, from its first bytes and its file size: the file size, or, for an
// image that begins with its cartridge header ("HEAD" at 0x100), the end of its valid data that
// the header gives (its last page, counted in pages of 512 bytes, + 1), never more than the file
// size. That is what trimming leaves: an untrimmed image is not refused for its padding. A header
// cut short gives the file size.
std::uint64_t image_data_size(const std::string& first_bytes, std::uint64_t file_size);

// The room a conversion needs: the work folder and the package, plus the margin.
std::uint64_t room_needed(std::uint64_t data_size);

struct room_shortfall {
    std::uint64_t free;
    std::uint64_t needed;
};
// The room that an image lacks on the converter's volume; nothing when it fits, and nothing too
// when the volume's free space or the image cannot be read, so that the image is tried as it
// would be without the check. Reads only the image's first bytes.
// `reserved` is the room that conversions running meanwhile will still take.
std::optional<room_shortfall> room_lacking(system_interface& system,
                                           const std::wstring& converter_folder,
                                           const std::wstring& image, std::uint64_t reserved = 0);
// The room that converting the image takes, margin excluded; nothing when it cannot be read.
std::optional<std::uint64_t> room_of_image(system_interface& system, const std::wstring& image);
