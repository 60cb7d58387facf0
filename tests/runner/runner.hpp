// The end-to-end runner: starts quorvane.exe, or any other program, as a process of its own with
// the input and environment a test chooses, waits for it, and gives back the bytes it wrote and
// its exit status.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

struct run_options {
    // Empty: the runner's own current directory.
    std::wstring working_directory;
    // Bytes on standard input; the input ends after them.
    std::string input;
    // Variables added to (or replacing those of) the runner's environment.
    std::vector<std::pair<std::wstring, std::wstring>> environment;
};

struct run_result {
    std::string output; // standard output, byte for byte
    std::string errors; // standard error, byte for byte
    std::int32_t status = 0;
};

// The command line from which the C runtime of `program` parses exactly these arguments.
std::wstring command_line(const std::wstring& program, const std::vector<std::wstring>& arguments);

run_result run(const std::wstring& program, const std::vector<std::wstring>& arguments,
               const run_options& options = {});
// The program under test, built beside the running one.
run_result run_quorvane(const std::vector<std::wstring>& arguments,
                        const run_options& options = {});

} // namespace e2e
