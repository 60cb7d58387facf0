// The start-up checks of the three argument paths.
#pragma once

#include "platform/platform.hpp"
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

// Checks the three absolute paths, saying what fails: the image source, then the converter,
// then the destination, which is made when it is missing and the other two passed. A device
// name is no converter and no destination, and a destination must be a folder. The run's paths
// when the run may go on; nothing when a check failed.
std::optional<run_paths> check_paths(const std::wstring& image_source,
                                     const std::wstring& destination,
                                     const std::wstring& converter);

// Holds the converter's folder and the destination for as long as the lock lives, so that one
// run at a time works in them. Nothing, after a line that names the folder, when another run
// holds one of them. A folder that refuses the lock file for another reason (a read-only
// volume) goes without it, as no run can write there either.
std::optional<platform::folder_lock> hold_run_folders(const run_paths& paths);

// Makes a folder and every missing folder above it, outermost first.
result<void> create_missing_folders(const std::wstring& path);
