// The stand-ins for the outside converter (tests/stand_in): putting them in place, and the log
// beside their executable where they tell how each of their runs was started.
#pragma once

#include <string>
#include <vector>

namespace support {

// The stand-in converter, copied into `folder` as 4nxci.exe; its path.
std::wstring install_stand_in(const std::wstring& folder);

// Whether the faithful stand-in gets the keys.dat that it looks for in its current directory.
enum class keyset { beside_it, none };

// The faithful stand-in converter, copied into `folder` as 4nxci.exe, with keys.dat beside it
// or not; its path.
std::wstring install_faithful_converter(const std::wstring& folder, keyset keys);
// A keys.dat in `folder`, as a user puts one where the faithful stand-in will look.
void write_keyset(const std::wstring& folder);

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
// Every run the log in `converter_folder` tells of, in order (for the faithful stand-in, its
// arguments as its narrow main received them).
std::vector<converter_run> converter_log(const std::wstring& converter_folder);

} // namespace support
