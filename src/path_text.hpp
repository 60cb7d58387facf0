// Paths as text alone, without asking the system anything: joining, splitting, and the long-path
// form. Wide text in Windows form, backslash separators. The platform and everything above it
// share these, so that a path is cut the same way on both sides of the system calls.
#pragma once

#include <cstddef>
#include <string>

bool is_separator(wchar_t c);

// Joins two parts with one backslash, unless one is empty, the left one already ends in a
// colon or a separator, or the right one begins with a separator. Forward slashes of the right
// part become backslashes.
std::wstring join_path(const std::wstring& left, const std::wstring& right);

// The drive letter with its colon, or the server part of a network path; empty when neither.
std::wstring root_name(const std::wstring& path);
// Whether a separator directly follows the root name (or starts a path that has none).
bool has_root_folder(const std::wstring& path);

// The last element of a path: what follows its last separator (and its drive part).
std::wstring file_name(const std::wstring& path);
// The path without its last element and the separators before it; a root keeps its own
// separator. Empty for a path that holds nothing but a root.
std::wstring parent_path(const std::wstring& path);

// The file name's text from its last dot on, dot included; empty when it has no dot.
std::wstring extension_of(const std::wstring& path);

// From this length on a path goes to the system in its \\?\ form: a folder's path may not be
// longer (the system's limit of 260 less room for a file name in 8.3 form below it).
constexpr std::size_t long_path_length = 260 - 12;

// Whether the path already is in a form that the system takes as it stands: \\?\ or \\.\.
bool is_in_system_form(const std::wstring& path);
// A drive with its root folder, or a network path.
bool is_absolute(const std::wstring& path);
// The \\?\ form of a full path (\\?\UNC\ for a network path), which no length limit applies to.
std::wstring long_form(const std::wstring& full_path);
