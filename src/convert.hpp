// Running the converter once per image, and clearing its work folder.
#pragma once

#include "titles.hpp"

#include <cstdint>
#include <string>

// Converts every image below `xci_source` (or `xci_source` itself when it is one image),
// clearing the work folder before each and after the last, organizing after each success; the
// number of successful conversions. After a failed conversion every package that appeared or
// changed while the converter ran is set aside under a name that no pass takes for a package.
std::uint64_t convert_all(const std::wstring& converter_path, const std::wstring& nsp_destination,
                          const std::wstring& xci_source, const title_table& table);
// Runs the converter on one image and gives its exit status; -1 when it cannot be started.
// Throws when the wait for it fails.
int run_converter(const std::wstring& image_path, const std::wstring& converter_path);

// Deletes the converter's leftovers from its work folder.
void clean_extraction_folder(const std::wstring& converter_path);
