// The end-to-end runner: starts quorvane.exe, or any other program, as a process of its own with
// the input and environment a test chooses, waits for it, and gives back the bytes it wrote and
// its exit status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
    // Standard output, byte for byte; for the program under test, without the TIME line that
    // ends the tally of a run that converted (support::without_run_time), which `as_written`
    // keeps.
    std::string output;
    std::string as_written;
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

// Returns once no process runs the program at `program_path` any more, such as the converter of
// a run that was killed: a job may have ended it, or it ends by itself once its script is done.
void wait_until_no_process_runs(const std::wstring& program_path);
// How many processes run the program at `program_path` now.
std::size_t processes_running_now(const std::wstring& program_path);
// Ends every process that runs the program at that path with `status`, as if it had ended so
// by itself, and returns once they have ended: a test holds a run at its converter this way.
void end_processes_of(const std::wstring& program_path, std::uint32_t status);

// A run in a console of its own, a pseudo console: the program and the converter it starts can
// set and read its title, and Ctrl+C can be pressed in it. Standard input, output and error are
// still the files of run().
struct console_options {
    run_options run;
    // The console's title when the program starts.
    std::wstring title = L"Quorvane tests";
    // Asked every few milliseconds while the program runs; once it says yes, Ctrl+C is pressed
    // `interrupts` times in a row.
    std::function<bool()> interrupt_when;
    // When not empty, Ctrl+C is pressed also once standard output holds this text.
    std::string interrupt_after_output;
    int interrupts = 1;
};

struct console_result : run_result {
    // Every title the console took, in order, the one set before the program first.
    std::vector<std::wstring> titles;
    // Whether Ctrl+C was pressed.
    bool interrupted = false;
};

console_result run_in_console(const std::wstring& program,
                              const std::vector<std::wstring>& arguments,
                              const console_options& options = {});
console_result run_quorvane_in_console(const std::vector<std::wstring>& arguments,
                                       const console_options& options = {});

} // namespace e2e
