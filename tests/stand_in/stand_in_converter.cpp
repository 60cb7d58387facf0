// A stand-in for the outside converter, for the tests. It logs how it was started, then does
// what the image it is given tells it, one instruction per line:
//   package <relative path> [size]  write a package of that many bytes (default 16) there,
//                                   below its own folder
//   leftover <relative path>        write a file below its work folder
//   print <text>                    write the text and a line break to standard output, at once
//   title                           write the console's title (UTF-8) and a line break to
//                                   standard output, or "no console"
//   wait <milliseconds>             wait that long; Ctrl+C or Ctrl+Break ends it there with
//                                   STATUS_CONTROL_C_EXIT, as Windows ends a program that does
//                                   not catch them (Wine's own default gives 0)
//   wait-zero <milliseconds>        as wait, but Ctrl+C or Ctrl+Break ends it with status 0, as
//                                   Wine ends a program that does not catch them
//   exit <status>                   end with this exit status (default 0)
//   kill-parent                     end the program that started it outright (status 9), as a
//                                   user's kill would, then wait a second before going on
//   fail-sometimes <per cent> <seed>  fail with that chance, drawn from the seed and the number
//                                   of runs logged before this one: the run then ends with
//                                   status 3, and the known packages after this line are
//                                   marked as failed and left out, cut short or written whole
//   known <relative path> <size>    write a package of that many bytes whose content the kill
//                                   test recomputes (tests/soak/known_content.hpp)
// An image that cannot be read holds no instructions. Its log, stand_in.log in its own folder,
// gets one line per run (see tests/support/stand_in.hpp). It links neither the test framework nor
// the program under test, only the tests' file helpers.
#include "files.hpp"
#include "known_content.hpp"
#include "stand_in.hpp"
#include "text.hpp"

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

// A status of its own, so that a test bed that refuses the stand-in's files shows as such.
constexpr int test_bed_failure = 98;

std::wstring relative_path(const std::string& text) {
    std::wstring path = support::from_utf8(text);
    for (wchar_t& c : path) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return path;
}

bool is_leftover(const std::wstring& name) {
    std::size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos) {
        return false;
    }
    std::wstring extension = name.substr(dot);
    return extension == L".nca" || extension == L".xml" || extension == L".tik" ||
           extension == L".cert";
}

bool holds_leftovers(const std::wstring& folder) {
    const std::vector<std::wstring> entries = support::tree(folder);
    return std::any_of(entries.begin(), entries.end(), is_leftover);
}

// Under Wine the run before may still hold the log for a moment after its end is reported, so
// the log is shared for writing and opening it is tried again rather than a line being lost.
void append_log(const std::wstring& folder, const std::string& line) {
    const std::wstring path = support::converter_log_path(folder);
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int tries = 0; tries < 200 && file == INVALID_HANDLE_VALUE; ++tries) {
        if (tries > 0) {
            Sleep(10);
        }
        file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) {
        support::fail("cannot open the log", path);
    }
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

support::converter_run this_run(int argc, wchar_t** argv, const std::wstring& work_folder) {
    support::converter_run run;
    wchar_t directory[MAX_PATH];
    run.working_directory.assign(directory, GetCurrentDirectoryW(MAX_PATH, directory));
    run.work_folder_had_leftovers = holds_leftovers(work_folder);
    run.arguments.assign(argv + 1, argv + argc);
    return run;
}

// A package holds the image's path, so that tests can tell which run made it.
std::string package_content(const std::wstring& image, std::size_t size) {
    std::string content = "package made from " + support::utf8(image) + "\n";
    content.resize(size, '.');
    return content;
}

// "<path> <size>": the size is taken off the text; `fallback` when there is none.
std::size_t take_size(std::string& rest, std::size_t fallback) {
    std::size_t last = rest.rfind(' ');
    if (last == std::string::npos ||
        rest.find_first_not_of("0123456789", last + 1) != std::string::npos) {
        return fallback;
    }
    std::size_t size = std::strtoull(rest.c_str() + last + 1, nullptr, 10);
    rest.resize(last);
    return size;
}

// How this run goes, for the kill test: its number is its line's place in the log.
struct known_run {
    std::uint64_t seed = 0;
    std::uint64_t number = 0;
    soak::run_fate fate = soak::run_fate::succeeds;
};

known_run draw_fate(const std::wstring& folder, const std::string& rest) {
    known_run run;
    const std::string log = support::read_file(support::converter_log_path(folder));
    const std::size_t lines = static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
    run.number = lines > 0 ? lines - 1 : 0;
    std::size_t blank = rest.find(' ');
    run.seed =
        blank == std::string::npos ? 0 : std::strtoull(rest.c_str() + blank + 1, nullptr, 10);
    run.fate = soak::fate_of(run.seed, run.number,
                             static_cast<unsigned>(std::atoi(rest.substr(0, blank).c_str())));
    return run;
}

void write_known(const std::wstring& path, std::size_t size, const known_run& run) {
    const std::string name = support::utf8(path.substr(path.find_last_of(L'\\') + 1));
    switch (run.fate) {
    case soak::run_fate::succeeds:
        support::write_file(path, soak::package_content(name, size));
        break;
    case soak::run_fate::fails_without_package:
        break;
    case soak::run_fate::fails_with_part:
    case soak::run_fate::fails_with_whole: {
        std::string content =
            soak::package_content(name, size, static_cast<std::int64_t>(run.number));
        if (run.fate == soak::run_fate::fails_with_part) {
            content.resize(static_cast<std::size_t>(soak::cut_of(run.seed, run.number, size)));
        }
        support::write_file(path, content);
        break;
    }
    }
}

BOOL WINAPI end_as_windows_does(DWORD /*event*/) {
    ExitProcess(0xC000013Au);
}

BOOL WINAPI end_as_wine_does(DWORD /*event*/) {
    ExitProcess(0);
}

bool is_wait(const std::string& verb) {
    return verb == "wait" || verb == "wait-zero";
}

// "wait" ends on Ctrl+C as Windows ends a program, "wait-zero" as Wine does.
void wait_as(const std::string& verb, const std::string& milliseconds) {
    // What it wrote so far must not be lost when Ctrl+C ends it.
    std::fflush(stdout);
    SetConsoleCtrlHandler(verb == "wait" ? end_as_windows_does : end_as_wine_does, TRUE);
    Sleep(static_cast<DWORD>(std::strtoul(milliseconds.c_str(), nullptr, 10)));
}

// The console's title, which the stand-in shares with the program that started it.
std::string console_title() {
    wchar_t title[1024];
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetConsoleTitleW(title, 1024);
    if (length == 0 && GetLastError() != ERROR_SUCCESS) {
        return "no console";
    }
    return support::utf8(std::wstring(title, length));
}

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

// Follows the image's instructions; the exit status they ask for.
int follow(const std::wstring& image, const std::wstring& folder, const std::wstring& work_folder) {
    int status = 0;
    known_run run;
    const std::string script = support::exists(image) ? support::read_file(image) : "";
    std::size_t start = 0;
    while (start < script.size()) {
        std::size_t end = script.find('\n', start);
        std::string instruction = script.substr(start, end - start);
        start = end == std::string::npos ? script.size() : end + 1;
        if (!instruction.empty() && instruction.back() == '\r') {
            instruction.pop_back();
        }
        std::size_t blank = instruction.find(' ');
        std::string verb = instruction.substr(0, blank);
        std::string rest = blank == std::string::npos ? "" : instruction.substr(blank + 1);
        if (verb == "package") {
            std::size_t size = take_size(rest, 16);
            support::write_file(folder + L"\\" + relative_path(rest), package_content(image, size));
        } else if (verb == "leftover") {
            support::write_file(work_folder + L"\\" + relative_path(rest), "leftover\n");
        } else if (verb == "print") {
            std::printf("%s\n", rest.c_str());
            std::fflush(stdout);
        } else if (verb == "title") {
            std::printf("%s\n", console_title().c_str());
        } else if (is_wait(verb)) {
            wait_as(verb, rest);
        } else if (verb == "kill-parent") {
            kill_parent();
        } else if (verb == "exit") {
            status = std::atoi(rest.c_str());
        } else if (verb == "fail-sometimes") {
            run = draw_fate(folder, rest);
            status = run.fate == soak::run_fate::succeeds ? status : 3;
        } else if (verb == "known") {
            std::size_t size = take_size(rest, 0);
            write_known(folder + L"\\" + relative_path(rest), size, run);
        }
    }
    return status;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    int status = 2;
    // An exception left to the runtime would bring up Wine's debugger rather than end the run.
    try {
        const std::wstring folder = support::program_folder();
        const std::wstring work_folder = folder + L"\\4nxci_extracted_xci";
        append_log(folder, support::converter_log_line(this_run(argc, argv, work_folder)));
        if (argc >= 2) {
            status = follow(argv[1], folder, work_folder);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "stand-in converter: %s\n", error.what());
        status = test_bed_failure;
    }
    std::fflush(stdout);
    return status;
}
