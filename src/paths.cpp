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

bool is_folder(const std::wstring& path) {
    return platform::kind_of(path) == platform::file_kind::folder;
}

bool is_regular_file(const std::wstring& path) {
    return platform::kind_of(path) == platform::file_kind::regular;
}

std::wstring converter_folder(const std::wstring& converter_path) {
    return parent_path(converter_path);
}
