/*
 * Cuts and joins paths by looking at their characters alone. The last element and the parent are
 * found by measuring the root first, then scanning back from the end no further than that root.
 * Both slashes count as separators there, while the prefix tests for network and system forms
 * match backslashes only.
 */
#include "path_text.hpp"

#include <algorithm>

namespace {

bool starts_with(const std::wstring& text, const wchar_t* prefix) {
    // A text shorter than the prefix just compares unequal, so callers need no length check.
    return text.compare(0, std::char_traits<wchar_t>::length(prefix), prefix) == 0;
}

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

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

std::wstring join_path(const std::wstring& left, const std::wstring& right) {
    std::wstring tail = right;
    std::replace(tail.begin(), tail.end(), L'/', L'\\');
    // A bare drive gets no backslash: "C:" and "a" give "C:a", relative to that drive's current
    // folder, where "C:\a" would start at its root.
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

std::wstring file_name(const std::wstring& path) {
    return path.substr(last_element_start(path));
}

std::wstring parent_path(const std::wstring& path) {
    const std::size_t root = root_name(path).size();
    const std::size_t root_end = has_root_folder(path) ? root + 1 : root;
    std::size_t end = last_element_start(path);
    // Both tests are needed: "C:\a" also has its last element at 3, where the root ends, but is
    // longer and yields "C:\", while "C:\" itself yields nothing.
    if (end == root_end && end == path.size()) {
        return {};
    }
    while (end > root_end && is_separator(path[end - 1])) {
        --end;
    }
    return path.substr(0, end);
}

std::wstring extension_of(const std::wstring& path) {
    const std::wstring name = file_name(path);
    const std::size_t dot = name.rfind(L'.');
    // A leading dot counts, so ".cfg" is all extension, and "a.tar.gz" gives ".gz".
    if (dot == std::wstring::npos || name == L"." || name == L"..") {
        return {};
    }
    return name.substr(dot);
}

bool is_in_system_form(const std::wstring& path) {
    return starts_with(path, L"\\\\?\\") || starts_with(path, L"\\\\.\\");
}

bool is_absolute(const std::wstring& path) {
    return (path.size() >= 3 && path[1] == L':' && is_separator(path[2])) ||
           starts_with(path, L"\\\\");
}

// Expects a path not yet in system form: a second pass would take its leading backslashes for a
// network path's.
std::wstring long_form(const std::wstring& full_path) {
    if (starts_with(full_path, L"\\\\")) {
        return L"\\\\?\\UNC\\" + full_path.substr(2);
    }
    return L"\\\\?\\" + full_path;
}
