#include "processes.hpp"

#include "files.hpp"
#include "stand_in.hpp"
#include "text.hpp"

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace soak {

namespace {

// The exit status that a kill gives; the program itself never ends with it.
constexpr UINT killed_status = 77;
constexpr DWORD longest_run_ms = 180000;

std::uint64_t now_microseconds() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return static_cast<std::uint64_t>(count.QuadPart) * 1000000 /
           static_cast<std::uint64_t>(frequency.QuadPart);
}

std::wstring quoted(const std::wstring& text) {
    return L"\"" + text + L"\"";
}

HANDLE inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE file = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open " + support::utf8(path));
    }
    return file;
}

HANDLE start(const library& lib, const std::wstring& output) {
    const std::wstring program = support::built_program(L"quorvane.exe");
    std::wstring line = quoted(program) + L" " + quoted(lib.images) + L" " +
                        quoted(lib.destination) + L" " + quoted(lib.converter);
    if (lib.jobs > 1) {
        line += L" --jobs " + std::to_wstring(lib.jobs);
    }
    // The converters in job folders of their own log to the one log outside them.
    SetEnvironmentVariableW(L"QUORVANE_STAND_IN_LOG_FOLDER",
                            lib.jobs > 1 ? lib.log_folder.c_str() : nullptr);
    // Enough line ends for every pause that a run may make.
    const std::wstring input = output + L".input";
    support::write_file(input, "\r\n\r\n\r\n\r\n");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(input, GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = inheritable(output, GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = startup.hStdOutput;
    PROCESS_INFORMATION process{};
    // Under a heavy load Wine now and then fails to start a program that starts the next time.
    BOOL started = FALSE;
    DWORD error = 0;
    for (int tries = 0; tries < 5 && started == FALSE; ++tries) {
        Sleep(tries == 0 ? 0 : 500);
        started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 lib.root.c_str(), &startup, &process);
        error = GetLastError();
    }
    CloseHandle(startup.hStdInput);
    CloseHandle(startup.hStdOutput);
    if (started == FALSE) {
        throw std::runtime_error("cannot start " + support::utf8(program) + " (error " +
                                 std::to_string(error) + ")");
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

bool has_ended(HANDLE process) {
    return WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

// The files in the destination, with their sizes.
std::map<std::wstring, std::uint64_t> files_in(const std::wstring& folder) {
    std::map<std::wstring, std::uint64_t> out;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        return out;
    }
    do {
        const std::wstring name = data.cFileName;
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            out[name] = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        }
    } while (FindNextFileW(search, &data) != 0);
    FindClose(search);
    return out;
}

// A copy has begun since the start: a file in the destination that is new or has grown, under
// whatever name the program copies to.
bool copy_begun(const std::wstring& destination,
                const std::map<std::wstring, std::uint64_t>& at_start) {
    const std::map<std::wstring, std::uint64_t> now = files_in(destination);
    return std::any_of(now.begin(), now.end(), [&](const auto& file) {
        auto before = at_start.find(file.first);
        return before == at_start.end() || before->second != file.second;
    });
}

// Waits, while the run goes on, for the moment that the kill names; false when the run ended
// first.
bool wait_for_event(HANDLE process, const library& lib, const kill_moment& kill,
                    const std::map<std::wstring, std::uint64_t>& destination_at_start) {
    const std::size_t logged_at_start = support::converter_log(lib.log_folder).size();
    while (!has_ended(process)) {
        if (kill.plan == kill_plan::during_copy ? copy_begun(lib.destination, destination_at_start)
                                                : support::converter_log(lib.log_folder).size() >=
                                                      logged_at_start + kill.converters) {
            return true;
        }
    }
    return false;
}

// Waits `microseconds` while the run goes on; false when it ended first. The last few
// milliseconds are spun, so that a kill can fall inside a short copy.
bool wait_while_running(HANDLE process, std::uint64_t microseconds) {
    const std::uint64_t until = now_microseconds() + microseconds;
    if (microseconds > 2000 &&
        WaitForSingleObject(process, static_cast<DWORD>((microseconds - 2000) / 1000)) ==
            WAIT_OBJECT_0) {
        return false;
    }
    while (now_microseconds() < until) {
        if (has_ended(process)) {
            return false;
        }
    }
    return !has_ended(process);
}

bool kill(HANDLE process) {
    if (has_ended(process)) {
        return false;
    }
    TerminateProcess(process, killed_status);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return code == killed_status;
}

bool has_module(DWORD process_id, const wchar_t* module) {
    HANDLE modules = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process_id);
    if (modules == INVALID_HANDLE_VALUE) {
        return false;
    }
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Module32FirstW(modules, &entry); more != FALSE && !found;
         more = Module32NextW(modules, &entry)) {
        found = same_path(entry.szModule, module);
    }
    CloseHandle(modules);
    return found;
}

// A 4nxci.exe that has not ended. Under Wine a child whose parent was killed while starting it
// may show up a moment after the kill and then wait forever without running any code of its
// own: it never gets as far as loading kernel32.dll. Until Wine can tell its program's path it
// may be another test's.
struct converter_process {
    HANDLE handle;
    DWORD id;
    bool path_known;
    bool has_run;
};

// Whether a program's path is the library's converter or a job folder's copy of it.
bool is_converter_of(const library& lib, const std::wstring& path) {
    const std::wstring folder = lib.converter_folder + L"\\";
    const std::wstring name = L"\\4nxci.exe";
    return same_path(path, lib.converter) ||
           (path.size() > folder.size() + name.size() &&
            same_path(path.substr(0, folder.size()), folder) &&
            same_path(path.substr(path.size() - name.size()), name));
}

// The converters of this library that still run, and those that may be.
std::vector<converter_process> converters_running(const library& lib) {
    std::vector<converter_process> out;
    HANDLE processes = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (processes == INVALID_HANDLE_VALUE) {
        return out;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(processes, &entry); more != FALSE;
         more = Process32NextW(processes, &entry)) {
        HANDLE process =
            same_path(entry.szExeFile, L"4nxci.exe")
                ? OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION,
                              FALSE, entry.th32ProcessID)
                : nullptr;
        if (process == nullptr) {
            continue;
        }
        wchar_t path[4096];
        DWORD size = 4096;
        const bool path_known = QueryFullProcessImageNameW(process, 0, path, &size) != 0;
        if (has_ended(process) || (path_known && !is_converter_of(lib, std::wstring(path, size)))) {
            CloseHandle(process);
            continue;
        }
        out.push_back({process, entry.th32ProcessID, path_known,
                       has_module(entry.th32ProcessID, L"kernel32.dll")});
    }
    CloseHandle(processes);
    return out;
}

// A killed run's converter runs on, as Windows leaves a child whose parent was ended; the next
// run may start only once it has finished, and after a kill only once no converter has shown up
// for a while. One that has not run some seconds after it showed up never will, and is ended.
// The library's converters at one look: one that has not run some seconds after it showed up
// never will, and is ended.
struct converters_seen {
    bool running = false;  // one that has run
    bool starting = false; // one that may yet run
};

converters_seen look_at_converters(const library& lib, std::map<DWORD, std::uint64_t>& first_seen,
                                   run_outcome& outcome) {
    constexpr std::uint64_t grace = 3000000;
    const std::uint64_t now = now_microseconds();
    converters_seen seen;
    for (const converter_process& process : converters_running(lib)) {
        const bool late = now - first_seen.emplace(process.id, now).first->second > grace;
        if (process.has_run) {
            seen.running = true;
        } else if (late && process.path_known) {
            TerminateProcess(process.handle, killed_status);
            outcome.converters_never_ran += 1;
        } else {
            seen.starting = seen.starting || !late;
        }
        CloseHandle(process.handle);
    }
    return seen;
}

void wait_for_converters(const library& lib, bool after_kill, run_outcome& outcome) {
    const std::uint64_t quiet = after_kill ? 300000 : 0;
    std::map<DWORD, std::uint64_t> first_seen;
    const std::uint64_t since = now_microseconds();
    std::uint64_t last_seen = since;
    for (;;) {
        const std::uint64_t now = now_microseconds();
        const converters_seen seen = look_at_converters(lib, first_seen, outcome);
        outcome.converter_left = outcome.converter_left || seen.running;
        const bool waiting = seen.running || seen.starting;
        last_seen = waiting ? now : last_seen;
        if (!waiting && now - last_seen >= quiet) {
            return;
        }
        if (now - since > std::uint64_t{longest_run_ms} * 1000) {
            throw std::runtime_error("a converter does not end: " +
                                     support::utf8(lib.converter_folder));
        }
        Sleep(10);
    }
}

// A converter that the run started, not a copy of it that the converter started, and the folder
// of its program: its own folder, or its job folder.
struct started_converter {
    HANDLE handle = nullptr;
    std::wstring folder;
};

std::wstring program_folder_of(HANDLE process) {
    wchar_t path[4096];
    DWORD size = 4096;
    if (QueryFullProcessImageNameW(process, 0, path, &size) == 0) {
        return L"";
    }
    const std::wstring program(path, size);
    return program.substr(0, program.find_last_of(L'\\'));
}

started_converter converter_started_by(DWORD run_id) {
    HANDLE processes = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (processes == INVALID_HANDLE_VALUE) {
        return {};
    }
    started_converter found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(processes, &entry); more != FALSE && found.handle == nullptr;
         more = Process32NextW(processes, &entry)) {
        if (entry.th32ParentProcessID != run_id || !same_path(entry.szExeFile, L"4nxci.exe")) {
            continue;
        }
        HANDLE process =
            OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                        entry.th32ProcessID);
        if (process != nullptr && !has_ended(process)) {
            found = {process, program_folder_of(process)};
        } else if (process != nullptr) {
            CloseHandle(process);
        }
    }
    CloseHandle(processes);
    return found;
}

bool would_succeed(const library& lib, const support::converter_run& run, std::size_t number) {
    if (run.arguments.empty()) {
        return false;
    }
    const std::vector<const title*> titles = titles_of_image(lib, run.arguments[0]);
    return std::all_of(titles.begin(), titles.end(), [number](const title* t) {
        return support::fate_of(t->seed, number, t->fail_per_cent) == support::run_fate::succeeds;
    });
}

// The last run logged from that folder, the one that a converter running there is unless it has
// not logged its start yet; nothing when none was.
std::optional<std::size_t> last_run_in(const std::vector<support::converter_run>& runs,
                                       const std::wstring& folder) {
    for (std::size_t number = runs.size(); number > 0; --number) {
        if (same_path(runs[number - 1].working_directory, folder)) {
            return number - 1;
        }
    }
    return std::nullopt;
}

// Ends a converter that the run started, as Wine reports a program killed from outside: with
// status 0. The runs it may have been: the last one logged from its folder before the kill, and
// any logged from there since (a converter logs its start once it runs, so the one ended may have
// been the next).
std::vector<std::int64_t> kill_converter_alone(const library& lib, HANDLE run) {
    const std::vector<support::converter_run> before = support::converter_log(lib.log_folder);
    const started_converter converter = converter_started_by(GetProcessId(run));
    if (converter.handle == nullptr) {
        return {};
    }
    const std::optional<std::size_t> last = last_run_in(before, converter.folder);
    if (!last || !would_succeed(lib, before[*last], *last)) {
        CloseHandle(converter.handle);
        return {};
    }
    TerminateProcess(converter.handle, 0);
    WaitForSingleObject(converter.handle, INFINITE);
    CloseHandle(converter.handle);
    std::vector<std::int64_t> runs = {static_cast<std::int64_t>(*last)};
    const std::vector<support::converter_run> after = support::converter_log(lib.log_folder);
    for (std::size_t number = before.size(); number < after.size(); ++number) {
        if (same_path(after[number].working_directory, converter.folder)) {
            runs.push_back(static_cast<std::int64_t>(number));
        }
    }
    return runs;
}

// Waits for a run whose converter was ended alone. Under Wine a copy that the converter was
// starting at that moment may show up and wait forever without running, and the run, which waits
// for every process its converter started, with it: such a copy is ended, as after a killed run.
bool wait_ending_converters_that_never_ran(HANDLE run, const library& lib, run_outcome& outcome) {
    std::map<DWORD, std::uint64_t> first_seen;
    const std::uint64_t since = now_microseconds();
    while (WaitForSingleObject(run, 50) == WAIT_TIMEOUT) {
        if (now_microseconds() - since > std::uint64_t{longest_run_ms} * 1000) {
            return false;
        }
        static_cast<void>(look_at_converters(lib, first_seen, outcome));
    }
    return true;
}

} // namespace

run_outcome run_quorvane(const library& lib, const std::wstring& output,
                         const kill_moment& kill_at) {
    run_outcome outcome;
    const std::map<std::wstring, std::uint64_t> destination_at_start = files_in(lib.destination);
    const std::uint64_t started = now_microseconds();
    HANDLE process = start(lib, output);
    bool due = false;
    switch (kill_at.plan) {
    case kill_plan::none:
        break;
    case kill_plan::after_delay:
        due = wait_while_running(process, kill_at.delay_microseconds);
        break;
    case kill_plan::during_copy:
    case kill_plan::during_converter:
        due = wait_for_event(process, lib, kill_at, destination_at_start) &&
              wait_while_running(process, kill_at.delay_microseconds);
        break;
    case kill_plan::converter_alone:
        if (wait_for_event(process, lib, kill_at, destination_at_start) &&
            wait_while_running(process, kill_at.delay_microseconds)) {
            outcome.converter_killed = kill_converter_alone(lib, process);
        }
        break;
    }
    if (due) {
        outcome.killed = kill(process);
    } else if (!outcome.converter_killed.empty()
                   ? !wait_ending_converters_that_never_ran(process, lib, outcome)
                   : WaitForSingleObject(process, longest_run_ms) != WAIT_OBJECT_0) {
        outcome.ended = false;
        kill(process);
    }
    outcome.microseconds = now_microseconds() - started;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    outcome.status = code;
    CloseHandle(process);
    wait_for_converters(lib, outcome.killed, outcome);
    return outcome;
}

} // namespace soak
