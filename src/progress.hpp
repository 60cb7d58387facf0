// How far the run is, in the console's title: the image being converted and, during a copy to
// another volume, the share copied. Standard output is not touched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Keeps the console's title as it was and puts it back when it goes, also after an error or
// Ctrl+C; meanwhile it shows the run's progress there.
class console_title {
  public:
    console_title();
    ~console_title();
    console_title(const console_title&) = delete;
    console_title& operator=(const console_title&) = delete;
    console_title(console_title&&) = delete;
    console_title& operator=(console_title&&) = delete;

    // "Quorvane: 12 of 300: <image name>", and once the time left is known,
    // "Quorvane: 12 of 300, about 2 h 10 min left: <image name>".
    void show_image(std::size_t number, std::size_t count, const std::wstring& image_path,
                    const std::optional<std::uint64_t>& milliseconds_left);
    // "Quorvane: 4 at once, 12 of 300 done", while images convert side by side, and once the
    // time left is known, "Quorvane: 4 at once, 12 of 300 done, about 2 h 10 min left".
    void show_running(std::size_t running, std::size_t done, std::size_t count,
                      const std::optional<std::uint64_t>& milliseconds_left);
    // Adds the share copied so far to the title, whenever it reaches another whole percent.
    void show_copied(std::uint64_t copied, std::uint64_t size);
    // Takes the share off again.
    void show_copy_over();

  private:
    void show_base() const;

    // Nothing when the program has no console: then no title is shown at all.
    std::optional<std::wstring> original_;
    // The title for the image in hand; empty before the first image.
    std::wstring image_title_;
    int shown_percent_ = -1;
};
