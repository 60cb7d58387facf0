// The stand-in for the outside converter (tests/stand_in): putting it in place, and the log in
// its own folder where it tells how each of its runs was started.
#pragma once

#include <string>
#include <vector>

namespace support {

// The stand-in converter, copied into `folder` as 4nxci.exe; its path.
std::wstring install_stand_in(const std::wstring& folder);

// One run of the stand-in converter.
struct converter_run {
    std::wstring working_directory;
    // Whether its work folder held leftovers (.nca, .xml, .tik, .cert) when it started.
    bool work_folder_had_leftovers = false;
    std::vector<std::wstring> arguments; // after its own name
};

std::wstring converter_log_path(const std::wstring& converter_folder);
// A run as the stand-in appends it to its log: one UTF-8 line.
std::string converter_log_line(const converter_run& run);
// Every run the log in `converter_folder` tells of, in order.
std::vector<converter_run> converter_log(const std::wstring& converter_folder);

} // namespace support
