// Packages that a conversion which did not succeed left below the converter's folder. Each is
// renamed in place to "<name>.quorvane-failed" (then "-2", "-3" and on), which no organize pass
// takes for a package, in this run or a later one; nothing is moved out or deleted. A step here
// that cannot be done ends the run (run_error): going on could file a package cut short.
#pragma once

#include "paths.hpp"
#include "platform/platform.hpp"
#include "report.hpp"
#include "result.hpp"

#include <optional>

#include <string>
#include <vector>

struct package_state {
    std::wstring relative_path; // below the converter's folder
    platform::file_stamp stamp;
};
using package_states = std::vector<package_state>;

// The packages below the converter's folder just before the converter starts, noted in memory
// and on disk beside them, so that a run killed meanwhile leaves the note to the next one. A
// note that cannot be written ends the run before the converter starts.
package_states note_packages(system_interface& system, const std::wstring& folder);
// The packages below the folder that appeared or changed since `before`: what the conversion
// in between made.
path_list changed_packages(system_interface& system, const std::wstring& folder,
                           const package_states& before);
// After a failed conversion: sets aside every package that appeared or changed since `before`,
// each told.
void set_aside_changed_packages(system_interface& system, const std::wstring& folder,
                                const package_states& before, run_reporter& report);
// The conversion's outcome is handled: its note goes.
void drop_note(system_interface& system, const std::wstring& folder);

// A run killed during a conversion leaves its note: every package that appeared or changed since
// is set aside, as nobody saw that conversion succeed. Each note below `folder` counts, at any
// depth, for the packages below its own folder.
void set_aside_interrupted_conversion(system_interface& system, const std::wstring& folder,
                                      run_reporter& report);
// The first note below `folder` that no run left: a file of the user's of that name, a link, a
// folder. Touching nothing, before the run changes anything.
std::optional<std::wstring> note_in_the_way(system_interface& system, const std::wstring& folder);
// The packages that it would set aside, touching nothing.
path_list packages_of_interrupted_conversion(system_interface& system, const std::wstring& folder);

// Renames a package in place to a name that no pass takes for a package, "<name>.quorvane-failed"
// (then "-2", "-3" and on); its new path, or the reason it stays as it is.
result<std::wstring> rename_aside(system_interface& system, const std::wstring& path);
