/*
 * Turns paths from ANSI text to wide text and back, and tells from the name alone whether a path
 * means a DOS device. A conversion that yields nothing becomes an exception in the two converting
 * functions, but plain false in the round-trip check. The device test first cuts the path to a
 * bare stem, then compares that with upper-case names.
 */
#include "paths.hpp"

#include "platform/platform.hpp"

#include <algorithm>
#include <stdexcept>

std::wstring path_from_narrow(const std::string& text) {
    std::optional<std::wstring> wide = platform::widen(text);
    if (!wide) {
        throw std::invalid_argument("invalid char filename argument");
    }
    std::replace(wide->begin(), wide->end(), L'/', L'\\');
    return *wide;
}

std::string narrow_path(const std::wstring& path) {
    std::optional<std::string> text = platform::narrow(path);
    if (!text) {
        throw std::invalid_argument("invalid wchar_t filename argument");
    }
    return *text;
}

bool survives_code_page(const std::wstring& path) {
    const std::optional<std::string> text = platform::narrow(path);
    // An empty optional never equals a path, so a failed widening also gives false.
    return text && platform::widen(*text) == path;
}

std::wstring converter_folder(const std::wstring& converter_path) {
    return parent_path(converter_path);
}

namespace {

wchar_t upper_ascii(wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// Only `text` is folded, so `name` must be given in upper case.
bool same_ignoring_ascii_case(const std::wstring& text, const wchar_t* name) {
    std::size_t at = 0;
    for (; at < text.size() && name[at] != L'\0'; ++at) {
        if (upper_ascii(text[at]) != name[at]) {
            return false;
        }
    }
    // Both must end together: "CO" and "CONS" do not match "CON".
    return at == text.size() && name[at] == L'\0';
}

bool is_port_digit(wchar_t c) {
    return (c >= L'1' && c <= L'9') || c == L'\u00b9' || c == L'\u00b2' || c == L'\u00b3';
}

// What Windows compares with the device names: the last element up to its first dot or colon,
// without the blanks before them or the dots and blanks that end it.
std::wstring device_stem(const std::wstring& path) {
    std::wstring trimmed = path;
    // Otherwise "C:\out\com1 .txt\" would have an empty last element; trimmed, it yields "com1
    // .txt", then "com1 ", then "com1".
    while (!trimmed.empty() && is_separator(trimmed.back())) {
        trimmed.pop_back();
    }
    std::wstring stem = file_name(trimmed);
    stem = stem.substr(0, stem.find_first_of(L".:"));
    while (!stem.empty() && stem.back() == L' ') {
        stem.pop_back();
    }
    return stem;
}

} // namespace

bool is_device_name(const std::wstring& path) {
    const std::wstring stem = device_stem(path);
    for (const wchar_t* name : {L"NUL", L"CON", L"PRN", L"AUX"}) {
        if (same_ignoring_ascii_case(stem, name)) {
            return true;
        }
    }
    // The length test comes first, as it guards stem[3]; it also leaves out "COM10".
    return stem.size() == 4 && is_port_digit(stem[3]) &&
           (same_ignoring_ascii_case(stem.substr(0, 3), L"COM") ||
            same_ignoring_ascii_case(stem.substr(0, 3), L"LPT"));
}
