#include "common.hpp"

#include "files.hpp"

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>

namespace stand_in {

namespace {

bool is_leftover(const std::wstring& name) {
    const std::size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos) {
        return false;
    }
    const std::wstring extension = name.substr(dot);
    return extension == L".nca" || extension == L".xml" || extension == L".tik" ||
           extension == L".cert";
}

// What a Ctrl+C or Ctrl+Break during a wait ends the run with.
std::atomic<DWORD> interrupted_status{0};

BOOL WINAPI end_on_interrupt(DWORD /*event*/) {
    ExitProcess(interrupted_status.load());
}

// A test that presses Ctrl+C during a wait learns that the wait has begun from the event that
// this variable names, if there is one.
void tell_waiting() {
    wchar_t name[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"QUORVANE_STAND_IN_WAITING", name, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return;
    }
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
    if (event != nullptr) {
        SetEvent(event);
        CloseHandle(event);
    }
}

void wait_ending_on_interrupt(std::uint64_t milliseconds, DWORD status) {
    // What it wrote so far must not be lost when Ctrl+C ends it.
    std::fflush(stdout);
    interrupted_status = status;
    static const BOOL installed = SetConsoleCtrlHandler(end_on_interrupt, TRUE);
    (void)installed;
    tell_waiting();
    Sleep(static_cast<DWORD>(std::min<std::uint64_t>(milliseconds, INFINITE - 1)));
}

// As a user's kill ends the program that started it: outright, status 9. Then a second's grace, in
// which that program's end may take this one along.
void kill_parent() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more != FALSE;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId()) {
            parent = entry.th32ParentProcessID;
        }
    }
    CloseHandle(snapshot);
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, parent);
    if (process != nullptr) {
        TerminateProcess(process, 9);
        CloseHandle(process);
    }
    Sleep(1000);
}

} // namespace

namespace {

// A test whose converters run in folders of their own names one folder for all their starts.
std::wstring log_folder_of(const std::wstring& own_folder) {
    wchar_t named[MAX_PATH];
    const DWORD size = GetEnvironmentVariableW(L"QUORVANE_STAND_IN_LOG_FOLDER", named, MAX_PATH);
    return size > 0 && size < MAX_PATH ? std::wstring(named, size) : own_folder;
}

// The lines that the log holds from its start to where `file` stands.
std::uint64_t lines_read(HANDLE file) {
    std::uint64_t lines = 0;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        lines += static_cast<std::uint64_t>(std::count(buffer, buffer + got, '\n'));
    }
    return lines;
}

} // namespace

// Converters that run side by side append to one log: each holds it alone for writing while it
// counts the lines before its own and appends it, so that no two take the same number. Under
// Wine the run before may also still hold it for a moment after its end is reported, so opening
// it is tried again rather than a line being lost.
std::uint64_t log_start(const std::wstring& log_folder, const support::converter_run& run) {
    const std::wstring path = support::converter_log_path(log_folder_of(log_folder));
    const std::string line = support::converter_log_line(run);
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int tries = 0; tries < 1000 && file == INVALID_HANDLE_VALUE; ++tries) {
        if (tries > 0) {
            Sleep(10);
        }
        file = CreateFileW(path.c_str(), GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) {
        support::fail("cannot open the log", path);
    }
    const std::uint64_t number = lines_read(file);
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
    return number;
}

bool holds_leftovers(const std::wstring& work_folder) {
    const std::vector<std::wstring> entries = support::tree(work_folder);
    return std::any_of(entries.begin(), entries.end(), is_leftover);
}

std::wstring current_directory() {
    wchar_t directory[MAX_PATH];
    return std::wstring(directory, GetCurrentDirectoryW(MAX_PATH, directory));
}

namespace {

std::uint64_t cpu_milliseconds() {
    FILETIME created{};
    FILETIME ended{};
    FILETIME kernel{};
    FILETIME user{};
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    const auto total = [](const FILETIME& time) {
        return (std::uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime) / 10000;
    };
    return total(kernel) + total(user);
}

// Works a core for that long of its own time, as a converter does: a machine whose cores are
// busy takes longer.
void spin(std::uint64_t milliseconds) {
    const std::uint64_t until = cpu_milliseconds() + milliseconds;
    volatile std::uint64_t sum = 0;
    while (cpu_milliseconds() < until) {
        for (int step = 0; step < 100000; ++step) {
            sum = sum + static_cast<std::uint64_t>(step);
        }
    }
}

} // namespace

std::vector<support::verb> console_verbs(int& status) {
    using support::argument;
    using support::instruction;
    return {
        {"print",
         {argument::text},
         1,
         [](const instruction& i) {
             std::printf("%s\n", i.arguments.empty() ? "" : i.arguments[0].c_str());
             std::fflush(stdout);
         },
         {}},
        // Windows ends a program that does not catch Ctrl+C with STATUS_CONTROL_C_EXIT.
        {"wait",
         {argument::count},
         0,
         [](const instruction& i) { wait_ending_on_interrupt(i.count(0), 0xC000013Au); },
         {}},
        // Wine ends such a program with 0 instead.
        {"wait-zero",
         {argument::count},
         0,
         [](const instruction& i) { wait_ending_on_interrupt(i.count(0), 0); },
         {}},
        {"exit",
         {argument::status},
         1,
         [&status](const instruction& i) { status = i.arguments.empty() ? 0 : i.status(0); },
         {}},
        {"kill-parent", {}, 0, [](const instruction&) { kill_parent(); }, {}},
        {"spin", {argument::count}, 0, [](const instruction& i) { spin(i.count(0)); }, {}},
    };
}

drawn_fate draw_fate(std::uint64_t run, unsigned fail_per_cent, std::uint64_t seed) {
    return {seed, run, support::fate_of(seed, run, fail_per_cent)};
}

std::string chance_check(const support::instruction& i) {
    return i.count(0) <= 100 ? "" : "a chance above 100 per cent";
}

int guarded(const char* name, const std::function<int()>& body) {
    int status = test_bed_failure_status;
    try {
        status = body();
    } catch (const support::script_error& error) {
        std::fprintf(stderr, "%s: %s\n", name, error.what());
        status = script_failure_status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", name, error.what());
    }
    std::fflush(stdout);
    return status;
}

} // namespace stand_in
