// The start-up checks of the three argument paths.
#pragma once

#include "result.hpp"
#include "run_state.hpp"

#include <optional>
#include <string>
#include <vector>

// Whether the three path arguments, as the narrow argument vector holds them, name what the user
// typed. Windows fits the wide command line to the ANSI code page by likeness (a letter loses its
// accent, a fullwidth backslash becomes a separator, what has no likeness becomes "?"), and drops
// the dots and blanks that end a name: such an argument would name another path. Each one that
// cannot be used is reported on a line of its own.
bool arguments_usable(const std::vector<std::string>& arguments);

// Checks the three absolute paths in turn, saying what fails, and makes a missing destination
// (the converter is not examined then). The run's paths when the run may go on; nothing when a
// check failed.
std::optional<run_paths> check_paths(const std::wstring& image_source,
                                     const std::wstring& destination,
                                     const std::wstring& converter);

// Makes a folder and every missing folder above it, outermost first.
result<void> create_missing_folders(const std::wstring& path);
