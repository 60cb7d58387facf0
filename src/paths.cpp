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

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

std::wstring join_path(const std::wstring& left, const std::wstring& right) {
    std::wstring tail = right;
    std::replace(tail.begin(), tail.end(), L'/', L'\\');
    if (left.empty() || tail.empty() || left.back() == L':' || is_separator(left.back()) ||
        is_separator(tail.front())) {
        return left + tail;
    }
    return left + L'\\' + tail;
}

std::wstring root_name(const std::wstring& path) {
    if (path.size() >= 2 && path[1] == L':' &&
        ((path[0] >= L'a' && path[0] <= L'z') || (path[0] >= L'A' && path[0] <= L'Z'))) {
        return path.substr(0, 2);
    }
    // A network path: two separators, then the server's name up to the next separator.
    if (path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]) &&
        !is_separator(path[2])) {
        std::size_t end = 2;
        while (end < path.size() && !is_separator(path[end])) {
            ++end;
        }
        return path.substr(0, end);
    }
    return {};
}

bool has_root_folder(const std::wstring& path) {
    const std::size_t root = root_name(path).size();
    return root < path.size() && is_separator(path[root]);
}

namespace {

// Where the last element begins: after the last separator, and never inside the root name.
std::size_t last_element_start(const std::wstring& path) {
    const std::size_t root = root_name(path).size();
    std::size_t start = path.size();
    while (start > root && !is_separator(path[start - 1])) {
        --start;
    }
    return start;
}

} // namespace

std::wstring file_name(const std::wstring& path) {
    return path.substr(last_element_start(path));
}

std::wstring parent_path(const std::wstring& path) {
    const std::size_t root = root_name(path).size();
    const std::size_t root_end = has_root_folder(path) ? root + 1 : root;
    std::size_t end = last_element_start(path);
    if (end == root_end && end == path.size()) {
        return {};
    }
    while (end > root_end && is_separator(path[end - 1])) {
        --end;
    }
    return path.substr(0, end);
}

bool is_folder(const std::wstring& path) {
    return platform::kind_of(path) == platform::file_kind::folder;
}

bool is_regular_file(const std::wstring& path) {
    return platform::kind_of(path) == platform::file_kind::regular;
}

std::wstring converter_folder(const std::wstring& converter_path) {
    return parent_path(converter_path);
}

std::wstring extension_of(const std::wstring& path) {
    const std::wstring name = file_name(path);
    const std::size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos || name == L"." || name == L"..") {
        return {};
    }
    return name.substr(dot);
}

namespace {

wchar_t upper_ascii(wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool same_ignoring_ascii_case(const std::wstring& text, const wchar_t* name) {
    std::size_t at = 0;
    for (; at < text.size() && name[at] != L'\0'; ++at) {
        if (upper_ascii(text[at]) != name[at]) {
            return false;
        }
    }
    return at == text.size() && name[at] == L'\0';
}

bool is_port_digit(wchar_t c) {
    return (c >= L'1' && c <= L'9') || c == L'\u00b9' || c == L'\u00b2' || c == L'\u00b3';
}

// What Windows compares with the device names: the last element up to its first dot or colon,
// without the blanks before them or the dots and blanks that end it.
std::wstring device_stem(const std::wstring& path) {
    std::wstring trimmed = path;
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
    return stem.size() == 4 && is_port_digit(stem[3]) &&
           (same_ignoring_ascii_case(stem.substr(0, 3), L"COM") ||
            same_ignoring_ascii_case(stem.substr(0, 3), L"LPT"));
}
