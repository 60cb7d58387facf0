// The folders in which converters run side by side: each below the converter's folder, holding a
// copy of the converter and of what it reads beside itself, so that each finds its keys and
// writes its work folder and its packages apart from the others. Made when converting starts,
// removed when it ends, and a killed run's removed by the next run, each time without deleting
// anything but the copies, the work folder's leftovers and the run's own files.
#pragma once

#include "listing.hpp"
#include "platform/platform.hpp"
#include "result.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

// The folder below the converter's folder that holds the job folders.
inline constexpr wchar_t jobs_folder_name[] = L"quorvane-jobs";

// The file in a job folder that takes its converter's standard output and error: the run's own.
inline constexpr wchar_t converter_output_name[] = L"quorvane-converter-output.txt";

// A copy into a job folder is made under its name and this ending, and then given its name: a
// copy that a kill cut short keeps the ending, and is the run's own to delete, where under the
// name of the original it would pass for a file of the user's that the converter changed.
inline constexpr wchar_t copy_part_ending[] = L".quorvane-part";

// The largest file beside the converter that a job folder gets a copy of. Keys, DLLs and
// settings are small; a larger file is data of the user's that a converter does not need to
// read, and copying it for each job would cost the room of a conversion.
inline constexpr std::uint64_t job_copy_bound = std::uint64_t{16} * 1024 * 1024;

// Whether a file beside the converter, `size` bytes long, is copied into each job folder: a
// regular file, no link, within the bound, and none of what a conversion makes or reads from
// elsewhere (packages, set-aside packages, images) nor of the run's own files.
bool copied_into_jobs(const platform::folder_entry& entry, std::uint64_t size);

// Job folder `number` (from 1) below the converter's folder.
std::wstring job_folder_of(const std::wstring& converter_folder, std::size_t number);

// Makes the job folder and copies into it the converter and each file beside it that
// copied_into_jobs takes; the paths of the copies. A copy that fails fails the whole, with what
// was made of the job folder left for remove_job_folder.
result<path_list> make_job_folder(system_interface& system, const std::wstring& converter,
                                  const std::wstring& job_folder);

// Removes a job folder, this run's or a killed one's: a copy still holding the bytes beside the
// converter is deleted, as are a copy cut short, the work folder's leftovers and the converter's
// captured output; a pending note stays where it is, as the next run honours it there, and with
// it the folder; every other file is moved to the same place below the converter's folder, where
// a one-at-a-time run leaves it. A file whose place is taken stays, and so does its folder: it is
// the user's to see. False when anything stays.
bool remove_job_folder(system_interface& system, const std::wstring& converter_folder,
                       const std::wstring& job_folder);

// Every job folder below the converter's folder removed as remove_job_folder does, and the
// folder that holds them when it is left empty; false when anything stays.
bool remove_job_folders(system_interface& system, const std::wstring& converter_folder);
