#include "progress.hpp"

#include "durations.hpp"
#include "paths.hpp"
#include "platform/platform.hpp"

#include <optional>

namespace {

// Nothing while no run keeps the title, or when the program has no console: then no title is
// shown at all.
std::optional<std::wstring> original_title;
// The title for the image in hand; empty before the first image.
std::wstring image_title;
int shown_percent = -1;

const wchar_t program_name[] = L"Quorvane";

int percent_of(std::uint64_t copied, std::uint64_t size) {
    constexpr int whole = 100;
    if (size == 0 || copied >= size) {
        return whole;
    }
    return static_cast<int>(copied * whole / size);
}

// The title without a share: the image in hand, or the title that was there before the run.
void show_base() {
    if (original_title) {
        platform::set_console_title(image_title.empty() ? *original_title : image_title);
    }
}

} // namespace

console_title_scope::console_title_scope() {
    original_title = platform::console_title();
}

console_title_scope::~console_title_scope() {
    if (original_title) {
        platform::set_console_title(*original_title);
    }
    original_title.reset();
    image_title.clear();
    shown_percent = -1;
}

void show_image(std::size_t number, std::size_t count, const std::wstring& image_path,
                const std::optional<std::uint64_t>& milliseconds_left) {
    if (!original_title) {
        return;
    }
    const std::wstring left = milliseconds_left ? L", " + time_left_text(*milliseconds_left) : L"";
    image_title = std::wstring(program_name) + L": " + std::to_wstring(number) + L" of " +
                  std::to_wstring(count) + left + L": " + file_name(image_path);
    platform::set_console_title(image_title);
}

void show_copied(std::uint64_t copied, std::uint64_t size) {
    const int percent = percent_of(copied, size);
    if (!original_title || percent == shown_percent) {
        return;
    }
    shown_percent = percent;
    const std::wstring base = image_title.empty() ? program_name : image_title;
    platform::set_console_title(base + L": " + std::to_wstring(percent) + L"%");
}

void show_copy_over() {
    if (shown_percent >= 0) {
        shown_percent = -1;
        show_base();
    }
}
