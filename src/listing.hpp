// Finding files below a folder and picking them by extension.
#pragma once

#include "paths.hpp"
#include "platform/platform.hpp"
#include "result.hpp"

#include <string>

// Every regular file below a folder, at any depth, depth first in the system's order; nothing
// when the folder is not there. A folder below it that cannot be read fails the whole listing,
// so that no caller takes part of it for all of it.
result<path_list> list_files(system_interface& system, const std::wstring& folder);
// The paths whose extension equals `extension` exactly, letter case included.
path_list filter_by_extension(const path_list& paths, const std::string& extension);
