// Finding files, running the converter once per image, and clearing its work folder.
#pragma once

#include "paths.hpp"
#include "titles.hpp"

#include <cstdint>
#include <string>

// Every regular file below a folder, at any depth, depth first in the system's order. A folder
// that cannot be read gives nothing.
path_list list_files(const std::wstring& folder);
// The paths whose extension equals `extension` exactly, letter case included.
path_list filter_by_extension(const path_list& paths, const std::string& extension);

// Converts every image below `xci_source` (or `xci_source` itself when it is one image),
// clearing the work folder before each and after the last, organizing after each success; the
// number of successful conversions.
std::uint64_t convert_all(const std::wstring& converter_path, const std::wstring& nsp_destination,
                          const std::wstring& xci_source, const title_table& table);
// Runs the converter on one image and gives its exit status; -1 when it cannot be started.
int run_converter(const std::wstring& image_path, const std::wstring& converter_path);
// One argument of a command line, quoted so that the C runtime's parser gives it back unchanged.
std::wstring quote_argument(const std::wstring& argument);

// Deletes the converter's leftovers from its work folder.
void clean_extraction_folder(const std::wstring& converter_path);
