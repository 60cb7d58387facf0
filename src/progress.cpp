/*
 * Builds console titles in two layers: show_image and show_running compose a base title and store
 * it in image_title_, and show_copied puts a percentage behind that base without storing the
 * result, so that show_copy_over can bring the base back. Every path that writes a title depends
 * on original_, which the constructor fills once and the destructor writes back.
 */
#include "progress.hpp"

#include "durations.hpp"
#include "paths.hpp"
#include "platform/platform.hpp"

namespace {

const wchar_t program_name[] = L"Quorvane";

// Rounds down, so 100 appears only once everything is copied: 199 of 200 gives 19900 / 200 = 99. A
// size of 0 counts as whole, which also keeps it out of the division.
int percent_of(std::uint64_t copied, std::uint64_t size) {
    constexpr int whole = 100;
    if (size == 0 || copied >= size) {
        return whole;
    }
    return static_cast<int>(copied * whole / size);
}

} // namespace

console_title::console_title() : original_(platform::console_title()) {}

console_title::~console_title() {
    if (original_) {
        platform::set_console_title(*original_);
    }
}

void console_title::show_image(std::size_t number, std::size_t count,
                               const std::wstring& image_path,
                               const std::optional<std::uint64_t>& milliseconds_left) {
    if (!original_) {
        return;
    }
    const std::wstring left = milliseconds_left ? L", " + time_left_text(*milliseconds_left) : L"";
    image_title_ = std::wstring(program_name) + L": " + std::to_wstring(number) + L" of " +
                   std::to_wstring(count) + left + L": " + file_name(image_path);
    platform::set_console_title(image_title_);
}

void console_title::show_running(std::size_t running, std::size_t done, std::size_t count,
                                 const std::optional<std::uint64_t>& milliseconds_left) {
    if (!original_) {
        return;
    }
    const std::wstring left = milliseconds_left ? L", " + time_left_text(*milliseconds_left) : L"";
    image_title_ = std::wstring(program_name) + L": " + std::to_wstring(running) + L" at once, " +
                   std::to_wstring(done) + L" of " + std::to_wstring(count) + L" done" + left;
    platform::set_console_title(image_title_);
}

void console_title::show_copied(std::uint64_t copied, std::uint64_t size) {
    const int percent = percent_of(copied, size);
    // A call that leaves the whole percent unchanged, such as 455 of 1000 after 451, ends here
    // without touching the console.
    if (!original_ || percent == shown_percent_) {
        return;
    }
    shown_percent_ = percent;
    const std::wstring base = image_title_.empty() ? program_name : image_title_;
    platform::set_console_title(base + L": " + std::to_wstring(percent) + L"%");
}

void console_title::show_copy_over() {
    // -1 marks that no share is shown, so a second call in a row leaves the title alone.
    if (shown_percent_ >= 0) {
        shown_percent_ = -1;
        show_base();
    }
}

// The title without a share: the image in hand, or the title that was there before the run.
void console_title::show_base() const {
    if (original_) {
        platform::set_console_title(image_title_.empty() ? *original_ : image_title_);
    }
}
