// The start-up checks of the three argument paths.
#pragma once

#include <string>
#include <system_error>
#include <vector>

// Whether the three path arguments, as the narrow argument vector holds them, name what the user
// typed. Windows fits the wide command line to the ANSI code page by likeness (a letter loses its
// accent, a fullwidth backslash becomes a separator, what has no likeness becomes "?"), and drops
// the dots and blanks that end a name: such an argument would name another path. Each one that
// cannot be used is reported on a line of its own.
bool arguments_usable(const std::vector<std::string>& arguments);

// 0: all three pass; 1: the destination was missing and has just been made (the converter is
// not examined then); -1: bad source; -2: the destination could not be made; -3: no converter.
int check_paths(const std::wstring& xci_source, const std::wstring& nsp_destination,
                const std::wstring& converter_path);

// Makes a folder and every missing folder above it, outermost first. `error` is empty on
// success; the result says whether the folder itself was made.
bool create_missing_folders(const std::wstring& path, std::error_code& error);
