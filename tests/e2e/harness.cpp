/*
 * Runs a program on Windows with its three standard streams tied to files, waits for it to end,
 * then reads those files back as bytes. Around that sit the file-system tools that tests use to
 * set up and compare folders. A run keeps its stream files in a scratch folder of its own, so the
 * output must be read before that object goes. Removal and tree listing share one recursive walk,
 * which returns relative paths where a trailing backslash marks a folder. Most setup and launch
 * failures throw std::runtime_error, while folder creation and removal ignore theirs.
 */
#include "harness.hpp"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <stdexcept>

namespace e2e {

namespace {

// The message carries the thread's last error as it stands when the text is built; no caller
// passes a code in.
[[noreturn]] void fail(const std::string& what, const std::wstring& path) {
    throw std::runtime_error(what + ": " + utf8(path) + " (error " +
                             std::to_string(GetLastError()) + ")");
}

// The harness's environment with the overrides applied, as a block for CreateProcessW.
std::wstring environment_block(const std::vector<std::pair<std::wstring, std::wstring>>& extra) {
    std::map<std::wstring, std::wstring> variables;
    std::vector<std::wstring> order;
    wchar_t* strings = GetEnvironmentStringsW();
    // The system's block is a run of zero-terminated strings closed by an empty one, so stepping
    // by length plus one reaches the next entry and an empty entry ends the loop.
    for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) {
        std::wstring text = entry;
        // Variables such as "=C:" hold their first "=" in the name.
        std::size_t equals = text.find(L'=', 1);
        if (equals != std::wstring::npos) {
            variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    FreeEnvironmentStringsW(strings);
    // The overrides go in after the inherited variables, so for the same name the override wins,
    // and of two overrides the later one.
    for (const auto& [name, value] : extra) {
        variables[name] = value;
    }
    std::wstring block;
    for (const auto& [name, value] : variables) {
        block += name + L'=' + value + L'\0';
    }
    // This second zero, after the one that closes the last variable, marks the end of the block.
    return block + L'\0';
}

// Opens a file with a handle that a child process can inherit; the caller owns the handle and
// closes it. Sharing both reading and writing lets the file be opened again while the child or
// another process still holds it.
HANDLE inheritable_file(const std::wstring& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE file = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              disposition, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        fail("cannot open", path);
    }
    return file;
}

std::wstring temporary_root() {
    wchar_t buffer[MAX_PATH];
    DWORD size = GetTempPathW(MAX_PATH, buffer);
    // GetTempPathW returns a path that ends in a backslash, so the name follows directly.
    return std::wstring(buffer, size) + L"quorvane-e2e";
}

std::wstring converter_log_path(const std::wstring& folder) {
    return folder + L"\\stand_in.log";
}

// Keeps empty pieces and always returns at least one: "a,b," split at the comma gives "a", "b" and
// "". For the last piece `end` is npos, and substr cuts the oversized count down to what is left.
std::vector<std::wstring> split(const std::wstring& text, wchar_t separator) {
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::wstring::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// Appends what lies below root\relative, each folder before its contents and otherwise in the
// system's order. `relative` is either empty or ends in a backslash, so names can be joined to it
// directly. A folder that cannot be searched, or does not exist, adds nothing.
void collect_tree(const std::wstring& root, const std::wstring& relative,
                  std::vector<std::wstring>& out) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((root + L"\\" + relative + L"*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") {
            // In a do loop, continue goes to the condition, so the search still moves on to the
            // next entry.
            continue;
        }
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out.push_back(relative + name + L"\\");
            // A link to a folder is not walked: what it leads to is not the tree's own.
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                collect_tree(root, relative + name + L"\\", out);
            }
        } else {
            out.push_back(relative + name);
        }
    } while (FindNextFileW(search, &data));
    FindClose(search);
}

// Gives the letter back without a backslash, so callers can append one, or an empty string when
// the drive has no reachable root. The root is tested with its backslash because "Q:" alone means
// the current directory on that drive.
std::wstring mapped_drive(const wchar_t* letter) {
    std::wstring root = std::wstring(letter) + L"\\";
    DWORD attributes = GetFileAttributesW(root.c_str());
    bool usable = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    return usable ? std::wstring(letter) : std::wstring();
}

} // namespace

// Backslashes are counted and held back until the next character shows whether they need doubling.
// For a\"b, one is held when the quote arrives, so 2 * 1 + 1 = 3 backslashes are written before
// it. For a\b the one is written as it was.
std::wstring quote_argument(const std::wstring& argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes escape only a quote: before one they are doubled and it is escaped.
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L'"';
}

std::wstring program_folder() {
    wchar_t buffer[MAX_PATH];
    DWORD size = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    std::wstring path(buffer, size);
    return path.substr(0, path.find_last_of(L'\\'));
}

std::wstring built_program(const std::wstring& name) {
    return program_folder() + L"\\" + name;
}

// Files rather than pipes carry the streams, so a child that writes a lot cannot block on a full
// pipe while this process only waits. Arguments are quoted one by one and joined with spaces,
// after the program's own path as the first.
run_result run(const std::wstring& program, const std::vector<std::wstring>& arguments,
               const run_options& options) {
    scratch_folder streams;
    const std::wstring input_path = streams / L"input";
    const std::wstring output_path = streams / L"output";
    const std::wstring errors_path = streams / L"errors";
    write_file(input_path, options.input);

    std::wstring line = quote_argument(program);
    for (const std::wstring& argument : arguments) {
        line += L' ' + quote_argument(argument);
    }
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
    // CreateProcessW may write into the command line, hence the mutable buffer. Inheritance is on
    // so that the three stream handles reach the child, and the flag says that the environment
    // block is UTF-16.
    BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                  CREATE_UNICODE_ENVIRONMENT, environment.data(), directory,
                                  &startup, &process);
    // The child has its own copies by now. Closing these before the check releases them whether or
    // not the start succeeded.
    CloseHandle(startup.hStdInput);
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    if (!started) {
        fail("cannot start", program);
    }
    CloseHandle(process.hThread);
    // The child itself is waited for, never its streams: Wine's own services may hold them.
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        // After 60 seconds the child is ended and the run throws, so no caller sees the 99 as a
        // status.
        TerminateProcess(process.hProcess, 99);
        CloseHandle(process.hProcess);
        throw std::runtime_error("timed out: " + utf8(line));
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);

    run_result result;
    // The unsigned code is reread as signed, so 0xC000013A arrives as -1073741510; expected values
    // need the same cast.
    result.status = static_cast<std::int32_t>(code);
    result.output = read_file(output_path);
    result.errors = read_file(errors_path);
    return result;
}

run_result run_quorvane(const std::vector<std::wstring>& arguments, const run_options& options) {
    return run(built_program(L"quorvane.exe"), arguments, options);
}

// A "\r" already in the text is kept, so "\r\n" becomes "\r\r\n". Expected text is therefore
// written with "\n" alone.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

std::string ansi(const std::wstring& text) {
    // The conversion call treats a length of zero as an error, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    // The first call only measures, the second fills. Since the length is passed explicitly, the
    // size counts no terminating zero and the string needs no trimming.
    int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::string utf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::wstring from_utf8(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// The process id keeps test programs that run at once apart, and the counter keeps objects within
// one process apart, as in 1234-0 and 1234-1. Ids are reused, so a folder left by an earlier
// process may bear the same name; it is removed first to make this one start empty.
scratch_folder::scratch_folder(const std::wstring& base) {
    static std::atomic<unsigned> counter{0};
    const std::wstring root = base.empty() ? temporary_root() : base + L"\\quorvane-e2e";
    make_folders(root);
    path_ =
        root + L"\\" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
    remove_tree(path_);
    make_folders(path_);
}

scratch_folder::~scratch_folder() {
    remove_tree(path_);
}

std::wstring scratch_folder::operator/(const std::wstring& relative) const {
    std::wstring tail = relative;
    std::replace(tail.begin(), tail.end(), L'/', L'\\');
    return tail.empty() ? path_ : path_ + L"\\" + tail;
}

// Creates each missing level from the top down. The search starts at index 3 to pass over a drive
// root such as C:\, so for C:\a\b it makes C:\a, then C:\a\b. Results are ignored because a level
// that already exists also counts as a failure.
void make_folders(const std::wstring& path) {
    for (std::size_t at = path.find(L'\\', 3); at != std::wstring::npos;
         at = path.find(L'\\', at + 1)) {
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    }
    CreateDirectoryW(path.c_str(), nullptr);
}

void write_file(const std::wstring& path, const std::string& bytes) {
    make_folders(path.substr(0, path.find_last_of(L'\\')));
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        fail("cannot write", path);
    }
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || written != bytes.size()) {
        fail("cannot write all of", path);
    }
}

// Write sharing is needed to open a file that another process still holds for writing, as may
// happen with a finished child's output.
std::string read_file(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        fail("cannot read", path);
    }
    std::string out;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        out.append(buffer, got);
    }
    CloseHandle(file);
    return out;
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Sets the whole attribute set, so other attributes such as hidden are dropped either way.
void set_read_only(const std::wstring& path, bool read_only) {
    SetFileAttributesW(path.c_str(), read_only ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
}

// Takes a single file as well as a folder, and does nothing when the path is missing. The
// read-only attribute is cleared before each file is deleted, since Windows refuses to delete a
// file that has it.
void remove_tree(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
        return;
    }
    std::vector<std::wstring> entries;
    collect_tree(path, L"", entries);
    // Deepest first, so that every folder is empty when its turn comes.
    std::sort(entries.rbegin(), entries.rend());
    for (const std::wstring& entry : entries) {
        const std::wstring full = path + L"\\" + entry;
        if (entry.back() == L'\\') {
            RemoveDirectoryW(full.c_str());
        } else {
            SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(full.c_str());
        }
    }
    RemoveDirectoryW(path.c_str());
}

std::vector<std::wstring> tree(const std::wstring& root) {
    std::vector<std::wstring> out;
    collect_tree(root, L"", out);
    // The order in which the system lists entries is not fixed, so sorting is what lets two trees
    // be compared.
    std::sort(out.begin(), out.end());
    return out;
}

std::wstring other_drive() {
    return mapped_drive(L"Q:");
}

std::wstring small_drive() {
    return mapped_drive(L"R:");
}

std::wstring install_stand_in(const std::wstring& folder) {
    make_folders(folder);
    const std::wstring target = folder + L"\\4nxci.exe";
    // FALSE lets the copy replace a converter that is already there.
    if (!CopyFileW(built_program(L"stand_in_converter.exe").c_str(), target.c_str(), FALSE)) {
        fail("cannot install the stand-in converter in", folder);
    }
    return target;
}

std::vector<converter_run> converter_log(const std::wstring& converter_folder) {
    std::vector<converter_run> runs;
    const std::wstring path = converter_log_path(converter_folder);
    // No log means that the converter has not run there, which is an empty result and no error.
    if (!exists(path)) {
        return runs;
    }
    // One line per run: fields separated by U+001F; the directory, the leftover flag, then
    // the arguments.
    for (const std::wstring& line : split(from_utf8(read_file(path)), L'\n')) {
        // The line feed after the last run leaves an empty piece at the end.
        if (line.empty()) {
            continue;
        }
        std::vector<std::wstring> fields = split(line, L'\x1f');
        converter_run run;
        run.working_directory = fields[0];
        run.work_folder_had_leftovers = fields.size() > 1 && fields[1] == L"1";
        // With fewer than two fields the start is held at the end of the list, which gives no
        // arguments instead of an iterator out of range.
        run.arguments.assign(fields.begin() + std::min<std::size_t>(2, fields.size()),
                             fields.end());
        runs.push_back(run);
    }
    return runs;
}

} // namespace e2e
