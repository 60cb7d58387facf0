// Filing the converter's packages into the destination under their title-list names.
#pragma once

#include "paths.hpp"
#include "result.hpp"
#include "run_state.hpp"
#include "system_interface.hpp"
#include "titles.hpp"

#include <cstdint>
#include <string>

// Files every package below the converter's folder whose title is listed; the number filed.
// A package that stays is named once in a run, with its reason (an unlisted one at every
// pass), and the run's tally counts each. Throws run_error when the converter's folder cannot
// be listed.
std::uint64_t organize_packages(system_interface& system, const run_paths& paths,
                                const title_table& table, run_state& state);
// What organize_packages would do with each package but those passed over, said and done to
// none (a dry run); the number that it would file. With `skip_duplicates` a package whose new
// name holds the same bytes would be removed.
std::uint64_t preview_packages(system_interface& system, const run_paths& paths,
                               const title_table& table, bool skip_duplicates,
                               const path_list& passed_over);
// Whether the package was filed into the destination under its new name. In a run that skips
// the images converted before, a package whose new name holds the same bytes is removed
// instead, as a duplicate; and each package filed or removed is noted in the state.
bool file_package(system_interface& system, const std::wstring& package_path,
                  const std::wstring& destination, const title_table& table, run_state& state);
// Moves a file to a new path, also on another volume, never replacing an existing file; the
// file is found whole at exactly one of the two paths afterwards. A copy to another volume that
// Ctrl+C abandoned fails with std::errc::operation_canceled.
result<void> move_file(system_interface& system, const std::wstring& from, const std::wstring& to);
// Where a copy on its way to another volume lies in the folder it goes to, until it is whole.
std::wstring partial_copy_path(const std::wstring& folder);
