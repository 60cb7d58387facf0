// Moving the converter's packages into the destination under their title-list names.
#pragma once

#include "titles.hpp"

#include <cstdint>
#include <string>
#include <system_error>

// Moves every package below the converter's folder whose title is listed; the number moved.
std::uint64_t organize_packages(const std::wstring& converter_path,
                                const std::wstring& nsp_destination, const title_table& table);
// 1 when the package was moved into the destination under its new name, 0 otherwise.
int rename_package(const std::wstring& package_path, const std::wstring& nsp_destination,
                   const title_table& table);
// Moves a file to a new path, also on another volume, never replacing an existing file; the
// file is found whole at exactly one of the two paths afterwards. When it stays, `reason` says
// why; a copy to another volume that Ctrl+C abandoned gives std::errc::operation_canceled.
bool rename_file(const std::wstring& from, const std::wstring& to, std::error_code& reason);
