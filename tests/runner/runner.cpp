// Pseudo consoles came with Windows 10 1809.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#ifndef NTDDI_VERSION
#define NTDDI_VERSION 0x0A000006
#endif

#include "runner.hpp"

#include "expected_messages.hpp"
#include "files.hpp"
#include "text.hpp"

#include <windows.h>

#include <tlhelp32.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace {

// The runtime splits at blanks and tabs outside quotes; inside them a run of backslashes is
// literal unless a quote follows it, in which case each backslash is doubled and the quote
// escaped. An argument that needs none of this goes as it is, as a user would type it.
std::wstring quoted_argument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L'"';
}

// The runner's environment with the overrides applied, as a block for CreateProcessW.
std::wstring environment_block(const std::vector<std::pair<std::wstring, std::wstring>>& extra) {
    std::map<std::wstring, std::wstring> variables;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) {
        std::wstring text = entry;
        // Variables such as "=C:" hold their first "=" in the name.
        std::size_t equals = text.find(L'=', 1);
        if (equals != std::wstring::npos) {
            variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    FreeEnvironmentStringsW(strings);
    for (const auto& [name, value] : extra) {
        variables[name] = value;
    }
    std::wstring block;
    for (const auto& [name, value] : variables) {
        block += name + L'=' + value + L'\0';
    }
    return block + L'\0';
}

// Under load Wine now and then refuses a start with ERROR_INTERNAL_ERROR: the new process ended
// before its start was complete, so that none of the program ran. Such a start is made again.
BOOL start_process(const std::wstring& program, std::wstring& line, DWORD flags,
                   std::wstring& environment, const wchar_t* directory, STARTUPINFOW& startup,
                   PROCESS_INFORMATION& process) {
    for (int tries = 1;; ++tries) {
        if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                           flags | CREATE_UNICODE_ENVIRONMENT, environment.data(), directory,
                           &startup, &process)) {
            return TRUE;
        }
        if (GetLastError() != ERROR_INTERNAL_ERROR || tries == 5) {
            return FALSE;
        }
        Sleep(200);
    }
}

HANDLE inheritable_file(const std::wstring& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE file = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              disposition, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        support::fail("cannot open", path);
    }
    return file;
}

// A console of the runner's own. Its output (the screen as escape sequences, titles among them)
// is read all along, since a console whose output nobody reads stops every program writing to
// it.
class pseudo_console {
  public:
    pseudo_console() {
        HANDLE input_read = nullptr;
        HANDLE output_write = nullptr;
        if (!CreatePipe(&input_read, &input_, nullptr, 0) ||
            !CreatePipe(&output_, &output_write, nullptr, 0) ||
            FAILED(CreatePseudoConsole({200, 50}, input_read, output_write, 0, &console_))) {
            support::fail("cannot make a pseudo console", L"");
        }
        // The console holds its own ends of the pipes.
        CloseHandle(input_read);
        CloseHandle(output_write);
        reader_ = std::thread([this] {
            char buffer[4096];
            DWORD got = 0;
            while (ReadFile(output_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
                screen_.append(buffer, got);
            }
        });
    }

    ~pseudo_console() {
        close();
    }

    pseudo_console(const pseudo_console&) = delete;
    pseudo_console& operator=(const pseudo_console&) = delete;

    // What a process needs to be started in this console.
    LPPROC_THREAD_ATTRIBUTE_LIST attributes() {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributes_.reset(new char[size]);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_.get());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size) ||
            !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, console_,
                                       sizeof console_, nullptr, nullptr)) {
            support::fail("cannot attach to the pseudo console", L"");
        }
        return list;
    }

    // Everything the console wrote, once it is closed.
    const std::string& close() {
        if (console_) {
            ClosePseudoConsole(console_);
            console_ = nullptr;
            reader_.join();
            CloseHandle(input_);
            CloseHandle(output_);
        }
        return screen_;
    }

  private:
    HPCON console_ = nullptr;
    HANDLE input_ = nullptr;
    HANDLE output_ = nullptr;
    std::thread reader_;
    std::string screen_;
    std::unique_ptr<char[]> attributes_;
};

// The titles that the console's output sets, in order: each an OSC 0 or 2 sequence, ended by
// BEL or by ESC and a backslash.
std::vector<std::wstring> titles_in(const std::string& screen) {
    std::vector<std::wstring> titles;
    for (std::size_t at = 0; (at = screen.find("\x1b]", at)) != std::string::npos;) {
        at += 2;
        const std::size_t semicolon = screen.find(';', at);
        const std::size_t end = screen.find_first_of("\x07\x1b", at);
        if (semicolon == std::string::npos || end == std::string::npos || semicolon > end) {
            continue;
        }
        const std::string kind = screen.substr(at, semicolon - at);
        if (kind == "0" || kind == "2") {
            titles.push_back(support::from_utf8(screen.substr(semicolon + 1, end - semicolon - 1)));
        }
        at = end;
    }
    return titles;
}

// The runner lets Ctrl+C pass by. A handler, not the flag that ignores it: programs started
// later would inherit the flag.
BOOL WINAPI let_control_c_pass(DWORD event) {
    return event == CTRL_C_EVENT ? TRUE : FALSE;
}

// Ctrl+C as the console gives it to every program attached to it when the user presses it. The
// runner joins the console for that. (Wine's pseudo console does not turn a typed Ctrl+C into
// the event: it ends the programs without their handlers.)
void press_control_c(DWORD process_id, int times) {
    FreeConsole();
    if (!AttachConsole(process_id)) {
        support::fail("cannot join the console of the program", L"");
    }
    SetConsoleCtrlHandler(let_control_c_pass, TRUE);
    for (int i = 0; i < times; ++i) {
        GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    }
    FreeConsole();
}

// Starts a program in the console with the given standard streams.
PROCESS_INFORMATION start_in(pseudo_console& console, const std::wstring& program,
                             std::wstring line, const run_options& options, HANDLE input,
                             HANDLE output, HANDLE errors) {
    std::wstring environment = environment_block(options.environment);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = output ? STARTF_USESTDHANDLES : 0;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = errors;
    startup.lpAttributeList = console.attributes();
    PROCESS_INFORMATION process{};
    const wchar_t* directory =
        options.working_directory.empty() ? nullptr : options.working_directory.c_str();
    if (!start_process(program, line, EXTENDED_STARTUPINFO_PRESENT, environment, directory,
                       startup.StartupInfo, process)) {
        support::fail("cannot start", program);
    }
    CloseHandle(process.hThread);
    return process;
}

// The console's title before the program starts, as the command interpreter sets it.
void set_title(pseudo_console& console, const std::wstring& title) {
    wchar_t system[MAX_PATH];
    const std::wstring interpreter =
        std::wstring(system, GetSystemDirectoryW(system, MAX_PATH)) + L"\\cmd.exe";
    const PROCESS_INFORMATION interpreter_run = start_in(
        console, interpreter, L"cmd.exe /d /c title " + title, {}, nullptr, nullptr, nullptr);
    WaitForSingleObject(interpreter_run.hProcess, 60000);
    CloseHandle(interpreter_run.hProcess);
}

bool same_path(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The processes that run the program at that path now, each open for a wait and for `access`.
std::vector<HANDLE> processes_running(const std::wstring& program_path, DWORD access = 0) {
    std::vector<HANDLE> found;
    const std::wstring name = program_path.substr(program_path.find_last_of(L"\\/") + 1);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        support::fail("cannot list the processes for", program_path);
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more != FALSE;
         more = Process32NextW(snapshot, &entry)) {
        HANDLE process = same_path(entry.szExeFile, name)
                             ? OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | access,
                                           FALSE, entry.th32ProcessID)
                             : nullptr;
        if (process == nullptr) {
            continue;
        }
        wchar_t path[4096];
        DWORD size = 4096;
        if (QueryFullProcessImageNameW(process, 0, path, &size) != 0 &&
            same_path(std::wstring(path, size), program_path)) {
            found.push_back(process);
        } else {
            CloseHandle(process);
        }
    }
    CloseHandle(snapshot);
    return found;
}

} // namespace

void wait_until_no_process_runs(const std::wstring& program_path) {
    for (HANDLE process : processes_running(program_path)) {
        const DWORD waited = WaitForSingleObject(process, 60000);
        CloseHandle(process);
        if (waited != WAIT_OBJECT_0) {
            throw std::runtime_error("still running: " + support::utf8(program_path));
        }
    }
}

std::size_t processes_running_now(const std::wstring& program_path) {
    const std::vector<HANDLE> found = processes_running(program_path);
    std::size_t running = 0;
    for (HANDLE process : found) {
        running += WaitForSingleObject(process, 0) == WAIT_TIMEOUT ? 1u : 0u;
        CloseHandle(process);
    }
    return running;
}

void end_processes_of(const std::wstring& program_path, std::uint32_t status) {
    for (HANDLE process : processes_running(program_path, PROCESS_TERMINATE)) {
        TerminateProcess(process, status);
        WaitForSingleObject(process, 60000);
        CloseHandle(process);
    }
}

std::wstring command_line(const std::wstring& program, const std::vector<std::wstring>& arguments) {
    // The program's own name ends at the next quote, backslashes and all.
    std::wstring line = L"\"" + program + L"\"";
    for (const std::wstring& argument : arguments) {
        line += L' ' + quoted_argument(argument);
    }
    return line;
}

run_result run(const std::wstring& program, const std::vector<std::wstring>& arguments,
               const run_options& options) {
    support::scratch_folder streams;
    const std::wstring input_path = streams / L"input";
    const std::wstring output_path = streams / L"output";
    const std::wstring errors_path = streams / L"errors";
    support::write_file(input_path, options.input);

    std::wstring line = command_line(program, arguments);
    std::wstring environment = environment_block(options.environment);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable_file(input_path, GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = inheritable_file(output_path, GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = inheritable_file(errors_path, GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION process{};
    const wchar_t* directory =
        options.working_directory.empty() ? nullptr : options.working_directory.c_str();
    const BOOL started = start_process(program, line, 0, environment, directory, startup, process);
    const DWORD error = GetLastError();
    CloseHandle(startup.hStdInput);
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    if (!started) {
        SetLastError(error);
        support::fail("cannot start", program);
    }
    CloseHandle(process.hThread);
    // The child itself is waited for, never its streams: Wine's own services may hold them.
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 99);
        CloseHandle(process.hProcess);
        throw std::runtime_error("timed out: " + support::utf8(line));
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);

    run_result result;
    result.status = static_cast<std::int32_t>(code);
    result.output = support::read_file(output_path);
    result.as_written = result.output;
    result.errors = support::read_file(errors_path);
    return result;
}

namespace {

template <typename result_type> result_type without_run_time(result_type result) {
    result.output = support::without_run_time(result.as_written);
    return result;
}

} // namespace

run_result run_quorvane(const std::vector<std::wstring>& arguments, const run_options& options) {
    return without_run_time(run(support::built_program(L"quorvane.exe"), arguments, options));
}

namespace {

bool output_holds(const std::wstring& output_path, const std::string& text) {
    return !text.empty() && support::read_file(output_path).find(text) != std::string::npos;
}

} // namespace

console_result run_in_console(const std::wstring& program,
                              const std::vector<std::wstring>& arguments,
                              const console_options& options) {
    support::scratch_folder streams;
    const std::wstring input_path = streams / L"input";
    const std::wstring output_path = streams / L"output";
    const std::wstring errors_path = streams / L"errors";
    support::write_file(input_path, options.run.input);

    pseudo_console console;
    set_title(console, options.title);
    HANDLE input = inheritable_file(input_path, GENERIC_READ, OPEN_EXISTING);
    HANDLE output = inheritable_file(output_path, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE errors = inheritable_file(errors_path, GENERIC_WRITE, CREATE_ALWAYS);
    const std::wstring line = command_line(program, arguments);
    const PROCESS_INFORMATION started =
        start_in(console, program, line, options.run, input, output, errors);
    HANDLE process = started.hProcess;
    CloseHandle(input);
    CloseHandle(output);
    CloseHandle(errors);

    console_result result;
    const ULONGLONG deadline = GetTickCount64() + 60000;
    while (WaitForSingleObject(process, 5) == WAIT_TIMEOUT) {
        if (GetTickCount64() > deadline) {
            TerminateProcess(process, 99);
            CloseHandle(process);
            throw std::runtime_error("timed out: " + support::utf8(line));
        }
        if (!result.interrupted && ((options.interrupt_when && options.interrupt_when()) ||
                                    output_holds(output_path, options.interrupt_after_output))) {
            press_control_c(started.dwProcessId, options.interrupts);
            result.interrupted = true;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);

    result.titles = titles_in(console.close());
    result.status = static_cast<std::int32_t>(code);
    result.output = support::read_file(output_path);
    result.as_written = result.output;
    result.errors = support::read_file(errors_path);
    return result;
}

console_result run_quorvane_in_console(const std::vector<std::wstring>& arguments,
                                       const console_options& options) {
    return without_run_time(
        run_in_console(support::built_program(L"quorvane.exe"), arguments, options));
}

} // namespace e2e
