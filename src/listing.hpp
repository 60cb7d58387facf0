// Finding files below a folder and picking them by extension.
#pragma once

#include "paths.hpp"

#include <string>

// Every regular file below a folder, at any depth, depth first in the system's order. A folder
// that cannot be read gives nothing.
path_list list_files(const std::wstring& folder);
// The paths whose extension equals `extension` exactly, letter case included.
path_list filter_by_extension(const path_list& paths, const std::string& extension);
