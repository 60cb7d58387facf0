// The start-up checks of the three argument paths.
#pragma once

#include "paths.hpp"
#include "platform/platform.hpp"
#include "result.hpp"
#include "run_state.hpp"

#include <optional>
#include <string>
#include <vector>

// Whether the path arguments, as the narrow argument vector holds them (`received`), name what
// the user typed (`typed`, from the wide command line), each pair in the same order. Windows
// fits the wide command line to the ANSI code page by likeness (a letter loses its accent, a
// fullwidth backslash becomes a separator, what has no likeness becomes "?"), and drops the dots
// and blanks that end a name: such an argument would name another path. Each one that cannot be
// used is reported on a line of its own, by its number among the paths.
bool arguments_usable(const std::vector<std::string>& received,
                      const std::vector<std::wstring>& typed);

// Checks the three absolute paths in turn, saying what fails: the image source, then the
// converter, then the destination. A device name is no converter and no destination, and a
// destination must be a folder. Nothing is made: a real run makes a missing destination once it
// holds the converter's folder (make_missing_destination), and a dry run says here whether it
// would be made. The run's paths when the run may go on; nothing when a check failed.
std::optional<run_paths> check_paths(system_interface& system, const std::wstring& image_source,
                                     const std::wstring& destination, const std::wstring& converter,
                                     bool dry_run = false);

// The folders missing from a path, outermost first: none for a folder that is there. Refused
// (std::errc::operation_not_permitted) when a part of it is there as anything but a folder.
result<path_list> missing_folders(system_interface& system, const std::wstring& path);
// The destination made when it is missing, said as the checks say it; false, after the line
// that says so, when it cannot be made.
bool make_missing_destination(system_interface& system, const run_paths& paths);

// Adds a folder of the run to what `lock` holds, so that one run at a time works in it: the
// converter's folder with everything below it (first), the destination by itself. False, after a
// line that names the folder, when another run holds it, a folder below it that this hold reaches
// to, or a folder above it with everything below; false, after a line that names the lock file,
// when that name is taken by anything that no run left there. A folder that refuses the lock
// file for another reason (a read-only volume) goes without it, as no run can write there either.
bool hold_folder(system_interface& system, platform::folder_lock& lock, const std::wstring& folder,
                 platform::folder_reach reach);
// For a dry run, which holds nothing: whether the lock file's name in the folder is taken by
// anything that no run left there, and the first of the converter's folder and the destination
// that another run holds now.
bool lock_file_taken(system_interface& system, const std::wstring& folder,
                     platform::folder_reach reach);
std::optional<std::wstring> folder_held_elsewhere(system_interface& system,
                                                  const std::wstring& converter,
                                                  const std::wstring& destination);

// Makes a folder and every missing folder above it, outermost first.
result<void> create_missing_folders(system_interface& system, const std::wstring& path);

// Opens the run's log (--log), making the folders above it. Refused, after one line that names
// it and why, when it lies below the image folder or the converter's folder, which the passes
// read (a pass would list it, and it would grow while they read), or when it cannot be opened.
bool open_run_log(system_interface& system, const std::wstring& log,
                  const std::wstring& image_source, const std::wstring& converter);
