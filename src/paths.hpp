// Paths as the whole program holds them: wide text in Windows form, backslash separators. The
// text alone (joining, splitting) is path_text's; here is what needs the code page.
#pragma once

#include "path_text.hpp"

#include <string>
#include <vector>

// An ordered sequence of paths, in the order in which they were found.
using path_list = std::vector<std::wstring>;

// Widens ANSI text into a path with backslashes for forward slashes. Throws
// std::invalid_argument("invalid char filename argument") when the text cannot be widened.
std::wstring path_from_narrow(const std::string& text);

// The ANSI text of a path. Throws std::invalid_argument("invalid wchar_t filename argument")
// when a character has no counterpart in the code page.
std::string narrow_path(const std::wstring& path);

// Whether a path reaches a program whose main is narrow as it is: the ANSI code page holds each of
// its characters and gives the same path back.
bool survives_code_page(const std::wstring& path);

// The folder that holds the converter's executable.
std::wstring converter_folder(const std::wstring& converter_path);

// Whether the last element of a path is a DOS device name (NUL, CON, PRN, AUX, COM1 to COM9, LPT1
// to LPT9, the last two also with the superscript digits 1 to 3), in any letter case, with or
// without an extension, trailing dots or blanks. Windows opens the device for such a path in any
// folder, never a file. Decided on the name alone, wherever it lies (behind a trailing separator
// or on a network share too), so that whatever some system would take for a device is refused.
bool is_device_name(const std::wstring& path);
