// How far the run is, in the console's title: the image being converted and, during a copy to
// another volume, the share copied. Standard output is not touched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Keeps the console's title as it was and puts it back when it goes, also after an error or
// Ctrl+C.
class console_title_scope {
  public:
    console_title_scope();
    ~console_title_scope();
    console_title_scope(const console_title_scope&) = delete;
    console_title_scope& operator=(const console_title_scope&) = delete;
};

// "Quorvane: 12 of 300: <image name>", and once the time left is known,
// "Quorvane: 12 of 300, about 2 h 10 min left: <image name>".
void show_image(std::size_t number, std::size_t count, const std::wstring& image_path,
                const std::optional<std::uint64_t>& milliseconds_left = std::nullopt);
// Adds the share copied so far to the title, whenever it reaches another whole percent.
void show_copied(std::uint64_t copied, std::uint64_t size);
// Takes the share off again.
void show_copy_over();
