/*
 * Carries the program's output into a log through one state shared by the whole file: off, holding
 * or open. Text arrives in pieces, is gathered into whole lines, and each line gets its time stamp
 * before it is either held in memory or written as UTF-8. Opening the log writes out what was
 * held, and closing it returns everything to the off state. The state has no lock, so calls must
 * not overlap.
 */
#include "log.hpp"

#include "path_text.hpp"
#include "utf16.hpp"
#include "utf8.hpp"

#include <cwctype>
#include <optional>
#include <utility>

namespace {

enum class log_state { off, holding, open };

log_state state = log_state::off;
platform::appending_file file;
// Text since the last line break, kept between calls until a break, a line for the log alone or
// the closing ends it.
std::wstring partial_line;
// Each line said before the log opened, with when it was said.
std::vector<std::pair<std::string, std::wstring>> held;

constexpr int two_digits = 10;
constexpr std::uint32_t replacement = 0xFFFD;

std::string padded(int value) {
    return (value < two_digits ? "0" : "") + std::to_string(value);
}

// The element list of a path for comparing: lower case, "." dropped, ".." taking the element
// before it away.
std::vector<std::wstring> elements_of(const std::wstring& path) {
    std::vector<std::wstring> elements;
    std::wstring element;
    const auto take = [&elements, &element] {
        if (element == L"..") {
            // The first element is never taken away, so "C:\..\x" stays below "C:".
            if (elements.size() > 1) {
                elements.pop_back();
            }
        } else if (!element.empty() && element != L".") {
            elements.push_back(element);
        }
        element.clear();
    };
    for (const wchar_t c : path) {
        if (is_separator(c)) {
            take();
        } else {
            element += static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
        }
    }
    // The last element has no separator after it and is taken here.
    take();
    return elements;
}

void write_line(const std::string& stamp, const std::wstring& line) {
    // A log that fails half-way must not stop the run it records: the console still has it.
    static_cast<void>(platform::append_to(file, stamp + utf8_of(line) + "\r\n"));
}

// The stamp is the time at which the line was completed, not when its first piece came. Callers
// turn away the off state first, so a log that is not open is one being held for.
void put_line(const std::wstring& line) {
    const std::string stamp = log_stamp(platform::now_local());
    if (state == log_state::open) {
        write_line(stamp, line);
    } else {
        held.emplace_back(stamp, line);
    }
}

void end_partial_line() {
    if (!partial_line.empty()) {
        put_line(std::exchange(partial_line, {}));
    }
}

} // namespace

std::string log_stamp(const platform::local_time& time) {
    return std::to_string(time.year) + "-" + padded(time.month) + "-" + padded(time.day) + " " +
           padded(time.hour) + ":" + padded(time.minute) + ":" + padded(time.second) + " ";
}

std::string utf8_of(const std::wstring& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        auto code = static_cast<std::uint32_t>(text[at]);
        if (is_surrogate(code)) {
            // A high surrogate at the end of the text is paired with 0, which is no low surrogate,
            // and so is replaced.
            const std::uint32_t low =
                at + 1 < text.size() ? static_cast<std::uint32_t>(text[at + 1]) : 0;
            if (is_high_surrogate(code) && is_low_surrogate(low)) {
                code = code_of_pair(code, low);
                ++at;
            } else {
                code = replacement;
            }
        }
        utf8::append(out, code);
    }
    return out;
}

std::vector<std::wstring> whole_lines(std::wstring& partial, const std::wstring& text) {
    std::vector<std::wstring> lines;
    for (const wchar_t c : text) {
        if (c != L'\n') {
            partial += c;
        } else if (!partial.empty()) {
            lines.push_back(std::exchange(partial, {}));
        }
    }
    return lines;
}

bool lies_below(const std::wstring& path, const std::wstring& folder) {
    const std::vector<std::wstring> inner = elements_of(path);
    const std::vector<std::wstring> outer = elements_of(folder);
    // A folder does not lie below itself: with equal element counts the answer is false.
    if (inner.size() <= outer.size()) {
        return false;
    }
    for (std::size_t i = 0; i < outer.size(); ++i) {
        if (inner[i] != outer[i]) {
            return false;
        }
    }
    return true;
}

void hold_log_lines() {
    state = log_state::holding;
}

// When opening fails, the state and the held lines stay as they were, so lines go on being held
// until a later opening or close_log.
result<void> open_log(const std::wstring& path) {
    result<platform::appending_file> opened = platform::open_for_appending(path);
    if (!opened) {
        return opened.error();
    }
    file = std::move(*opened);
    state = log_state::open;
    for (const auto& [stamp, line] : std::exchange(held, {})) {
        // Written directly rather than through put_line, which would stamp the line with the
        // present time.
        write_line(stamp, line);
    }
    return {};
}

bool logging() {
    return state != log_state::off;
}

void log_text(const std::wstring& text) {
    if (state == log_state::off) {
        return;
    }
    for (const std::wstring& line : whole_lines(partial_line, text)) {
        put_line(line);
    }
}

void log_line(const std::wstring& line) {
    if (state == log_state::off) {
        return;
    }
    end_partial_line();
    put_line(line);
}

void close_log() {
    if (state == log_state::open) {
        // This must come before the state changes: once it is off, put_line would add the line to
        // the held ones, which are cleared below.
        end_partial_line();
    }
    state = log_state::off;
    held.clear();
    partial_line.clear();
    file = {};
}
