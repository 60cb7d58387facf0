// Filing the converter's packages into the destination under their title-list names.
#pragma once

#include "paths.hpp"
#include "platform/platform.hpp"
#include "report.hpp"
#include "result.hpp"
#include "run_state.hpp"
#include "titles.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <system_error>

// The names that the packages before one would take in the destination, each with the package
// that takes it: a dry run's, which moves nothing.
using names_taken = std::map<std::wstring, std::wstring>;

// What the run makes of one package: its new name, or the one reason that it stays.
struct filing_decision {
    // Nothing when it is filed under its new name.
    std::optional<staying_reason> stays;
    // The system's reason, where it gave one: a name taken, a header that cannot be read.
    std::error_code reason;
    // Empty when its title is not listed.
    std::wstring new_name;
    // The new name in the destination.
    std::wstring new_path;
    // Its stem is a listed title or has a title identifier's length: a converter's package.
    bool named_by_identifier = false;
};

// The judgement of a package, the same for the run and a dry run, checked in this order: its
// title not listed, its new name not allowed, too long for a file name, a link, its header cut
// short (or not readable), its new name taken (in the destination or by `taken_before`), filed.
filing_decision decide_filing(system_interface& system, const std::wstring& package_path,
                              const title_table& table, const std::wstring& destination,
                              const names_taken& taken_before);

// Files every package below the converter's folder whose title is listed, telling each one
// filed or staying; what it filed. Throws run_error when the converter's folder cannot be
// listed.
package_filings organize_packages(system_interface& system, const run_paths& paths,
                                  const title_table& table, run_state& state, run_reporter& report);
// What organize_packages would do with each package but those passed over, told and done to
// none (a dry run). With `skip_duplicates` a package whose new name holds the same bytes would
// be removed. Ctrl+C stops it at a package, which is where the run stopped.
void preview_packages(system_interface& system, const run_paths& paths, const title_table& table,
                      bool skip_duplicates, const path_list& passed_over, run_state& state,
                      run_reporter& report);
// Files one package as decide_filing judges it, and tells what became of it; the name that it
// has in the destination, if any. In a run that skips the images converted before, a package
// whose new name holds the same bytes is removed instead, as a duplicate of the file of that
// name.
std::optional<std::wstring> file_package(system_interface& system, const std::wstring& package_path,
                                         const std::wstring& destination, const title_table& table,
                                         run_state& state, run_reporter& report);
// Moves a file to a new path, also on another volume, never replacing an existing file; the
// file is found whole at exactly one of the two paths afterwards. A copy to another volume that
// Ctrl+C abandoned fails with std::errc::operation_canceled; its progress is told.
result<void> move_file(system_interface& system, const std::wstring& from, const std::wstring& to,
                       run_reporter& report);
// Where a copy on its way to another volume lies in the folder it goes to, until it is whole.
std::wstring partial_copy_path(const std::wstring& folder);
