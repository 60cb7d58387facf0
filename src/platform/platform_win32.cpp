#include "platform/platform.hpp"

#include "path_text.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

namespace {

HANDLE standard_output() {
    return GetStdHandle(STD_OUTPUT_HANDLE);
}

// Asked once for each standard output that a message goes to, since the answer is a round trip
// to the system (under Wine, to its server) and a run writes a line for each of hundreds of
// images. The output is only written from the run's own thread.
bool is_console(HANDLE handle) {
    static HANDLE known = INVALID_HANDLE_VALUE;
    static bool known_is_console = false;
    if (handle != known) {
        DWORD mode = 0;
        known_is_console = GetConsoleMode(handle, &mode) != 0;
        known = handle;
    }
    return known_is_console;
}

// One ReadFile or WriteFile moves at most this much: 1 GiB, a round size well within a DWORD.
constexpr DWORD largest_transfer = 0x40000000;

// Text mode as the C runtime writes it: every line feed becomes CR LF.
void append_text_mode(std::string& out, const std::string& text) {
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
}

std::wstring text_mode(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        if (c == L'\n') {
            out += L'\r';
        }
        out += c;
    }
    return out;
}

void write_all(HANDLE handle, const char* data, std::size_t size) {
    while (size > 0) {
        DWORD chunk = size > largest_transfer ? largest_transfer : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) {
            return;
        }
        data += written;
        size -= written;
    }
}

void write_console_wide(HANDLE handle, const std::wstring& text) {
    const wchar_t* data = text.data();
    std::size_t size = text.size();
    // 32 KiB a call: on older systems a call's text is stored in a heap of 64 KiB that the
    // process shares.
    constexpr DWORD console_chunk = 16384;
    while (size > 0) {
        DWORD chunk = size > console_chunk ? console_chunk : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteConsoleW(handle, data, chunk, &written, nullptr) || written == 0) {
            return;
        }
        data += written;
        size -= written;
    }
}

bool uses_utf8() {
    return GetACP() == CP_UTF8;
}

// Bytes that the code page does not know become the replacement character, so that the output goes
// on.
std::wstring widen_with_replacement(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    int size = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), length, out.data(), size);
    return out;
}

struct handle_closer {
    void operator()(HANDLE handle) const {
        CloseHandle(handle);
    }
};
using owned_handle = std::unique_ptr<void, handle_closer>;

owned_handle open_handle(HANDLE handle) {
    return owned_handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

struct search_closer {
    void operator()(HANDLE search) const {
        FindClose(search);
    }
};
using owned_search = std::unique_ptr<void, search_closer>;

// Text that a system call writes into the caller's buffer: the call gives the size it needs
// when the buffer is too small, and 0 when it fails.
template <typename Call> std::optional<std::wstring> text_from_system(Call call) {
    DWORD size = call(nullptr, 0);
    while (size > 0) {
        std::wstring out(size, L'\0');
        const DWORD used = call(out.data(), size);
        if (used == 0) {
            break;
        }
        if (used < size) {
            out.resize(used);
            return out;
        }
        size = used;
    }
    return std::nullopt;
}

owned_handle open_to_ask(const std::wstring& path) {
    return open_handle(CreateFileW(path.c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// The path that the system reached when it opened a file or folder, links and junctions
// followed. Wine tells it only up to the old length limit.
std::optional<std::wstring> final_path(const owned_handle& file) {
    return text_from_system([&file](wchar_t* buffer, DWORD size) {
        return GetFinalPathNameByHandleW(file.get(), buffer, size,
                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    });
}

// The same place as the volume's serial number and the path on it, which Wine tells at any
// length, though much slower.
std::optional<std::wstring> place_on_volume(const owned_handle& file) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file.get(), &information)) {
        return std::nullopt;
    }
    // Room for the longest path there is, after the length that leads the name.
    constexpr std::size_t longest_path = 32767;
    std::vector<DWORD> buffer(1 + (longest_path + 1) / 2);
    auto* name = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
    if (!GetFileInformationByHandleEx(file.get(), FileNameInfo, name,
                                      static_cast<DWORD>(buffer.size() * sizeof(DWORD)))) {
        return std::nullopt;
    }
    return std::to_wstring(information.dwVolumeSerialNumber) + L":" +
           std::wstring(name->FileName, name->FileNameLength / sizeof(wchar_t));
}

bool same_text_ignoring_case(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Whether what `file` was opened as is the file of that very name, a file and no link: not a
// folder or reparse point, no other name of the same file, and under Wine, which shows a Unix link
// as what it leads to, reached where the folder that lists the name lies.
bool reached_itself(const owned_handle& file, const std::wstring& path) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file.get(), &information) ||
        (information.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        information.nNumberOfLinks != 1) {
        return false;
    }
    const owned_handle folder = open_to_ask(system_path(parent_path(path)));
    if (!folder) {
        return false;
    }
    std::optional<std::wstring> file_reached = final_path(file);
    std::optional<std::wstring> folder_reached = final_path(folder);
    if (!file_reached || !folder_reached) {
        file_reached = place_on_volume(file);
        folder_reached = place_on_volume(folder);
    }
    return file_reached && folder_reached &&
           same_text_ignoring_case(*file_reached, join_path(*folder_reached, file_name(path)));
}

std::uint64_t joined(DWORD high, DWORD low) {
    return static_cast<std::uint64_t>(high) << std::numeric_limits<DWORD>::digits | low;
}

// The port that hears of the run's job: when the last process in it has ended, and when Ctrl+C
// should end what is left of it. Empty until the job is made, and when the system gives none.
std::atomic<HANDLE> job_port{nullptr};

// The ports of the jobs of converters that run side by side, each one's own: Ctrl+C wakes the
// waits on them as it wakes the wait on the run's job. A free place is empty.
constexpr std::size_t side_by_side_most = 64;
std::atomic<HANDLE> side_by_side_ports[side_by_side_most];

// A job that ends every process in it when this process ends, however it ends. Its handle is
// held until then on purpose: closing it is what ends them. Its port, when it has one, tells
// when no process is left in it.
HANDLE job_of_this_run() {
    static HANDLE job = [] {
        HANDLE made = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!made) {
            return made;
        }
        SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
        JOBOBJECT_ASSOCIATE_COMPLETION_PORT link{made, port};
        if (port && SetInformationJobObject(made, JobObjectAssociateCompletionPortInformation,
                                            &link, sizeof link)) {
            job_port = port;
        } else if (port) {
            CloseHandle(port);
        }
        return made;
    }();
    return job;
}

std::wstring full_path(const std::wstring& path) {
    return text_from_system([&path](wchar_t* buffer, DWORD size) {
               return GetFullPathNameW(path.c_str(), size, buffer, nullptr);
           })
        .value_or(std::wstring());
}

// One argument, quoted so that the C runtime's parser gives it back unchanged.
std::wstring quote_argument(const std::wstring& argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only before a quote: there they are doubled, and the
        // quote itself escaped.
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L'"';
}

std::wstring command_line(const std::vector<std::wstring>& arguments) {
    std::wstring line;
    for (const std::wstring& argument : arguments) {
        if (!line.empty()) {
            line += L' ';
        }
        line += quote_argument(argument);
    }
    return line;
}

std::error_code system_error(DWORD code) {
    return std::error_code(static_cast<int>(code), std::system_category());
}

std::error_code last_error() {
    return system_error(GetLastError());
}

owned_handle open_for_reading(const std::wstring& path) {
    return open_handle(CreateFileW(system_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

// The size of an open file; the reason when it was not opened or cannot tell.
result<std::size_t> size_of(const owned_handle& file) {
    LARGE_INTEGER size;
    if (!file || !GetFileSizeEx(file.get(), &size)) {
        return last_error();
    }
    return static_cast<std::size_t>(size.QuadPart);
}

// Reads up to `size` bytes, fewer when the file has become shorter: how many it read.
result<std::size_t> read_into(const owned_handle& file, char* buffer, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const std::size_t left = size - filled;
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer + filled,
                      left > largest_transfer ? largest_transfer : static_cast<DWORD>(left), &got,
                      nullptr)) {
            return last_error();
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    return filled;
}

// Copies what is left of `source` into `target`, a buffer's worth at a time; the system's reason
// when it cannot. Between the blocks `progress` hears how far the copy is and may abandon it.
std::error_code copy_content(const owned_handle& source, HANDLE target, char* buffer, DWORD size,
                             const copy_progress& progress) {
    const result<std::size_t> known = size_of(source);
    const std::uint64_t whole = known ? *known : 0;
    DWORD got = 0;
    for (std::uint64_t copied = 0;; copied += got) {
        if (!progress(copied, whole)) {
            return std::make_error_code(std::errc::operation_canceled);
        }
        if (!ReadFile(source.get(), buffer, size, &got, nullptr)) {
            return last_error();
        }
        if (got == 0) {
            return {};
        }
        DWORD written = 0;
        if (!WriteFile(target, buffer, got, &written, nullptr)) {
            return last_error();
        }
        // A short write that reports no error: the volume took no more.
        if (written != got) {
            return system_error(ERROR_DISK_FULL);
        }
    }
}

// The kind of a path as the system tells it, for the calls here that ask it themselves: what a
// test answers in place of kind_of must not change them.
file_kind kind_at(const std::wstring& path);

// The system starts no program by a path as long as its limit, whatever the form, and says only
// that it found nothing there; whether the file is there tells the two apart.
std::error_code start_failure(const std::wstring& program) {
    const std::error_code error = last_error();
    if (program.size() >= MAX_PATH && error == std::errc::no_such_file_or_directory &&
        kind_at(program) == file_kind::regular) {
        return std::make_error_code(std::errc::filename_too_long);
    }
    return error;
}

} // namespace

// A relative path is long when its full path is.
std::wstring system_path(const std::wstring& path) {
    if (is_in_system_form(path) || (path.size() < long_path_length && is_absolute(path))) {
        return path;
    }
    const std::wstring full = full_path(path);
    return full.size() < long_path_length ? path : long_form(full);
}

void write_narrow(const std::string& text) {
    HANDLE handle = standard_output();
    if (is_console(handle)) {
        write_console_wide(handle, text_mode(widen_with_replacement(text)));
        return;
    }
    // Room for the CR of each line break of a message, which has a few.
    constexpr std::size_t line_breaks = 8;
    std::string out;
    out.reserve(text.size() + line_breaks);
    append_text_mode(out, text);
    write_all(handle, out.data(), out.size());
}

void write_wide(const std::wstring& text) {
    HANDLE out = standard_output();
    if (is_console(out)) {
        write_console_wide(out, text_mode(text));
        return;
    }
    write_narrow(narrow_with_replacement(text));
}

namespace {

DWORD WINAPI do_work(LPVOID work) {
    (*static_cast<std::function<void()>*>(work))();
    return 0;
}

} // namespace

thread_of_work::thread_of_work(std::function<void()> work) : work_(std::move(work)) {
    thread_ = CreateThread(nullptr, 0, do_work, &work_, 0, nullptr);
    if (thread_ == nullptr) {
        work_();
    }
}

thread_of_work::~thread_of_work() {
    if (thread_ != nullptr) {
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
}

std::size_t first_ended(const std::vector<const thread_of_work*>& threads) {
    std::vector<HANDLE> handles;
    for (std::size_t at = 0; at < threads.size(); ++at) {
        // One done at its making has ended.
        if (threads[at]->thread_ == nullptr) {
            return at;
        }
        handles.push_back(threads[at]->thread_);
    }
    const DWORD woken =
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
    // A wait that fails says nothing of which ended: the first is waited for alone.
    if (woken >= WAIT_OBJECT_0 + handles.size()) {
        WaitForSingleObject(handles.front(), INFINITE);
        return 0;
    }
    return woken - WAIT_OBJECT_0;
}

void write_bytes(const std::string& bytes) {
    write_all(standard_output(), bytes.data(), bytes.size());
}

void wait_for_line() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    constexpr std::size_t block = 4096;
    char buffer[block];
    DWORD got = 0;
    while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        if (std::string(buffer, got).find('\n') != std::string::npos) {
            return;
        }
    }
}

std::optional<std::wstring> console_title() {
    // The title's length is not known beforehand; a buffer that the title fills may have cut it.
    // The system keeps a title of less than 64 Ki units.
    constexpr std::size_t first_room = 256;
    constexpr std::size_t most_room = 65536;
    for (std::size_t size = first_room; size <= most_room; size *= 4) {
        std::wstring title(size, L'\0');
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetConsoleTitleW(title.data(), static_cast<DWORD>(size));
        if (length == 0 && GetLastError() != ERROR_SUCCESS) {
            return std::nullopt;
        }
        if (length + 1 < size) {
            title.resize(length);
            return title;
        }
    }
    return std::nullopt;
}

void set_console_title(const std::wstring& title) {
    SetConsoleTitleW(title.c_str());
}

namespace {

std::atomic<bool> interrupt_seen{false};

// Set with interrupt_seen, for a wait on it. Made once and held until the process ends.
HANDLE interrupt_event() {
    static HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

// Runs on a thread of its own, which the system starts for each event.
BOOL WINAPI note_interrupt(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        interrupt_seen = true;
        SetEvent(interrupt_event());
        // Wakes a wait for the job's last process, which may not share the console.
        if (HANDLE port = job_port) {
            PostQueuedCompletionStatus(port, 0, 0, nullptr);
        }
        for (std::atomic<HANDLE>& place : side_by_side_ports) {
            if (HANDLE port = place) {
                PostQueuedCompletionStatus(port, 0, 0, nullptr);
            }
        }
        return TRUE;
    }
    return FALSE;
}

} // namespace

void system_interface::catch_interrupts() {
    // Made before the handler can run, so that the handler never makes it.
    interrupt_event();
    SetConsoleCtrlHandler(note_interrupt, TRUE);
}

void system_interface::release_interrupts() {
    SetConsoleCtrlHandler(note_interrupt, FALSE);
}

bool system_interface::interrupted() {
    return interrupt_seen;
}

bool system_interface::interrupted_within(std::uint32_t milliseconds) {
    if (interrupt_seen) {
        return true;
    }
    HANDLE event = interrupt_event();
    return event != nullptr && WaitForSingleObject(event, milliseconds) == WAIT_OBJECT_0;
}

std::optional<std::wstring> widen(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int length = static_cast<int>(text.size());
    int size = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (size <= 0) {
        return std::nullopt;
    }
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length, out.data(), size);
    return out;
}

std::optional<std::string> narrow(const std::wstring& text) {
    if (text.empty()) {
        return std::string();
    }
    const int length = static_cast<int>(text.size());
    const bool utf8 = uses_utf8();
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL used_default = FALSE;
    BOOL* used_default_out = utf8 ? nullptr : &used_default;
    int size = WideCharToMultiByte(CP_ACP, flags, text.data(), length, nullptr, 0, nullptr,
                                   used_default_out);
    if (size <= 0 || used_default) {
        return std::nullopt;
    }
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, flags, text.data(), length, out.data(), size, nullptr, nullptr);
    return out;
}

std::string narrow_with_replacement(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const DWORD flags = uses_utf8() ? 0 : WC_NO_BEST_FIT_CHARS;
    const int length = static_cast<int>(text.size());
    int size =
        WideCharToMultiByte(CP_ACP, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, flags, text.data(), length, out.data(), size, nullptr, nullptr);
    return out;
}

namespace {

bool is_blank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

// The program's name ends at its closing quote, or at a blank when it is not quoted; it knows
// no escapes.
std::wstring program_name(const std::wstring& line, std::size_t& at) {
    const bool quoted = !line.empty() && line[0] == L'"';
    const std::size_t begin = quoted ? 1 : 0;
    const std::size_t end =
        std::min(quoted ? line.find(L'"', begin) : line.find_first_of(L" \t", begin), line.size());
    at = end == line.size() ? end : end + 1;
    return line.substr(begin, end - begin);
}

// Backslashes are themselves, except before a quote: there 2n are n and leave the quote to open
// or close a quoted part, 2n+1 are n and a literal quote.
void take_backslashes(const std::wstring& line, std::size_t& at, std::wstring& argument) {
    const std::size_t end = std::min(line.find_first_not_of(L'\\', at), line.size());
    const std::size_t count = end - at;
    at = end;
    const bool before_quote = at < line.size() && line[at] == L'"';
    argument.append(before_quote ? count / 2 : count, L'\\');
    if (before_quote && count % 2 == 1) {
        argument += L'"';
        ++at;
    }
}

// Inside a quoted part, two quotes are one literal quote.
void take_quote(const std::wstring& line, std::size_t& at, std::wstring& argument,
                bool& in_quotes) {
    if (in_quotes && at + 1 < line.size() && line[at + 1] == L'"') {
        argument += L'"';
        at += 2;
        return;
    }
    in_quotes = !in_quotes;
    ++at;
}

std::wstring next_argument(const std::wstring& line, std::size_t& at) {
    std::wstring argument;
    bool in_quotes = false;
    while (at < line.size() && (in_quotes || !is_blank(line[at]))) {
        if (line[at] == L'\\') {
            take_backslashes(line, at, argument);
        } else if (line[at] == L'"') {
            take_quote(line, at, argument, in_quotes);
        } else {
            argument += line[at++];
        }
    }
    return argument;
}

// The wide command line split by the C runtime's own rules, the ones by which it made the narrow
// arguments. Split here, since shell32's splitter would bring a dozen libraries into the process
// for one call.
std::vector<std::wstring> split_command_line(const std::wstring& line) {
    std::size_t at = 0;
    std::vector<std::wstring> out{program_name(line, at)};
    for (;;) {
        at = std::min(line.find_first_not_of(L" \t", at), line.size());
        if (at == line.size()) {
            return out;
        }
        out.push_back(next_argument(line, at));
    }
}

} // namespace

std::vector<std::wstring> wide_arguments() {
    return split_command_line(GetCommandLineW());
}

result<std::wstring> current_directory() {
    std::optional<std::wstring> directory = text_from_system(
        [](wchar_t* buffer, DWORD size) { return GetCurrentDirectoryW(size, buffer); });
    if (!directory) {
        return last_error();
    }
    return std::move(*directory);
}

result<void> set_current_directory(const std::wstring& path) {
    if (SetCurrentDirectoryW(path.c_str()) == 0) {
        return last_error();
    }
    return {};
}

namespace {

file_kind kind_at(const std::wstring& path) {
    const std::wstring given = system_path(path);
    DWORD attributes = GetFileAttributesW(given.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return file_kind::none;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // The attributes are the link's own; its target's come through a handle.
        owned_handle target = open_handle(
            CreateFileW(given.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        BY_HANDLE_FILE_INFORMATION information;
        if (!target || !GetFileInformationByHandle(target.get(), &information)) {
            return file_kind::none;
        }
        attributes = information.dwFileAttributes;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return file_kind::folder;
    }
    if (attributes & FILE_ATTRIBUTE_DEVICE) {
        return file_kind::other;
    }
    return file_kind::regular;
}

} // namespace

file_kind system_interface::kind_of(const std::wstring& path) {
    return kind_at(path);
}

result<void> system_interface::make_folder(const std::wstring& path) {
    if (CreateDirectoryW(system_path(path).c_str(), nullptr) != 0) {
        return {};
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS && kind_at(path) == file_kind::folder) {
        return {};
    }
    return system_error(error);
}

result<void> system_interface::remove_empty_folder(const std::wstring& path) {
    if (RemoveDirectoryW(system_path(path).c_str()) != 0) {
        return {};
    }
    return last_error();
}

result<std::vector<folder_entry>> system_interface::read_folder(const std::wstring& path) {
    std::vector<folder_entry> entries;
    WIN32_FIND_DATAW data;
    HANDLE first =
        FindFirstFileExW(join_path(system_path(path), L"*").c_str(), FindExInfoBasic, &data,
                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (first == INVALID_HANDLE_VALUE) {
        // Nothing matched: only a root folder lacks "." and "..", and this one is empty.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) {
            return entries;
        }
        return last_error();
    }
    const owned_search search(first);
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        entries.push_back({name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                           (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
    } while (FindNextFileW(search.get(), &data) != FALSE);
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        return last_error();
    }
    return entries;
}

bool system_interface::is_link(const std::wstring& path) {
    const std::wstring given = system_path(path);
    const DWORD attributes = GetFileAttributesW(given.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return true;
    }
    // A file is not a link when the system reaches it as the entry of the folder that lists it,
    // however that folder itself is reached.
    if (path.find_first_of(L"\\/") == std::wstring::npos) {
        return true;
    }
    const owned_handle file = open_to_ask(given);
    const owned_handle folder = open_to_ask(system_path(parent_path(path)));
    if (!file || !folder) {
        return true;
    }
    std::optional<std::wstring> file_reached = final_path(file);
    std::optional<std::wstring> folder_reached = final_path(folder);
    if (!file_reached || !folder_reached) {
        file_reached = place_on_volume(file);
        folder_reached = place_on_volume(folder);
    }
    return !file_reached || !folder_reached ||
           !same_text_ignoring_case(*file_reached, join_path(*folder_reached, file_name(path)));
}

result<file_stamp> system_interface::stamp_of(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(system_path(path).c_str(), GetFileExInfoStandard, &data) == 0) {
        return last_error();
    }
    return file_stamp{
        joined(data.nFileSizeHigh, data.nFileSizeLow),
        joined(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime)};
}

result<std::string> system_interface::read_whole_file(const std::wstring& path) {
    const owned_handle file = open_for_reading(path);
    const result<std::size_t> size = size_of(file);
    if (!size) {
        return size.error();
    }
    std::string content(*size, '\0');
    const result<std::size_t> filled = read_into(file, content.data(), content.size());
    if (!filled) {
        return filled.error();
    }
    content.resize(*filled);
    return content;
}

result<unit_buffer> system_interface::read_file_units(const std::wstring& path) {
    const owned_handle file = open_for_reading(path);
    const result<std::size_t> size = size_of(file);
    if (!size) {
        return size.error();
    }
    // Left uninitialised: the read fills it, and a large file is not written twice.
    const std::size_t units = *size / 2;
    unit_buffer content{std::unique_ptr<wchar_t[]>(new wchar_t[units]), 0};
    const result<std::size_t> filled =
        read_into(file, reinterpret_cast<char*>(content.units.get()), 2 * units);
    if (!filled) {
        return filled.error();
    }
    content.size = *filled / 2;
    return content;
}

result<void> system_interface::write_whole_file(const std::wstring& path,
                                                const std::string& content) {
    owned_handle file =
        open_handle(CreateFileW(system_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return last_error();
    }
    DWORD written = 0;
    if (!WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written,
                   nullptr) ||
        !FlushFileBuffers(file.get())) {
        return last_error();
    }
    if (written != content.size()) {
        return system_error(ERROR_DISK_FULL);
    }
    return {};
}

result<deletion> system_interface::delete_file(const std::wstring& path) {
    const std::wstring given = system_path(path);
    if (DeleteFileW(given.c_str()) == 0) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return deletion::was_missing;
        }
        return system_error(error);
    }
    // Wine reports the deletion of a file on a read-only volume that is still there.
    if (GetFileAttributesW(given.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return std::make_error_code(std::errc::read_only_file_system);
    }
    return deletion::deleted;
}

result<void> system_interface::can_delete(const std::wstring& path) {
    const std::wstring given = system_path(path);
    const DWORD attributes = GetFileAttributesW(given.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return last_error();
    }
    // What the deletion itself would say.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        return system_error(ERROR_ACCESS_DENIED);
    }
    // Refused while another process holds the file without letting it be deleted.
    if (!open_handle(CreateFileW(given.c_str(), DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr))) {
        return last_error();
    }
    return {};
}

result<void> system_interface::rename_within_volume(const std::wstring& from,
                                                    const std::wstring& to) {
    if (MoveFileExW(system_path(from).c_str(), system_path(to).c_str(), 0) != 0) {
        return {};
    }
    const DWORD error = GetLastError();
    if (error == ERROR_NOT_SAME_DEVICE) {
        return std::make_error_code(std::errc::cross_device_link);
    }
    return system_error(error);
}

result<void> system_interface::rename_once_released(const std::wstring& from,
                                                    const std::wstring& to) {
    constexpr int most_tries = 20;
    constexpr DWORD pause_between_tries = 50; // milliseconds
    for (int tries = 1;; ++tries) {
        // The system's own rename, whatever a test puts in place of the call.
        result<void> renamed = system_interface::rename_within_volume(from, to);
        if (renamed || renamed.error() == std::errc::file_exists || tries == most_tries) {
            return renamed;
        }
        Sleep(pause_between_tries);
    }
}

result<void> system_interface::copy_file_flushed(const std::wstring& from, const std::wstring& to,
                                                 const copy_progress& progress) {
    // Allocated first: running out of memory must not leave an empty file behind.
    constexpr DWORD chunk = 1 << 20;
    const std::unique_ptr<char[]> buffer(new char[chunk]);
    const owned_handle source = open_for_reading(from);
    if (!source) {
        return last_error();
    }
    const std::wstring target_path = system_path(to);
    owned_handle target = open_handle(CreateFileW(target_path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!target) {
        return last_error();
    }
    std::error_code error = copy_content(source, target.get(), buffer.get(), chunk, progress);
    FILETIME created;
    FILETIME accessed;
    FILETIME modified;
    if (!error && GetFileTime(source.get(), &created, &accessed, &modified)) {
        SetFileTime(target.get(), nullptr, nullptr, &modified);
    }
    if (!error && !FlushFileBuffers(target.get())) {
        error = last_error();
    }
    target.reset();
    if (error) {
        DeleteFileW(target_path.c_str());
        return error;
    }
    return {};
}

result<bool> system_interface::same_content(const std::wstring& a, const std::wstring& b,
                                            const copy_progress& progress) {
    constexpr std::size_t chunk = 1 << 20;
    const std::unique_ptr<char[]> buffer(new char[2 * chunk]);
    const owned_handle first = open_for_reading(a);
    const result<std::size_t> size = size_of(first);
    if (!size) {
        return size.error();
    }
    const owned_handle second = open_for_reading(b);
    const result<std::size_t> other_size = size_of(second);
    if (!other_size) {
        return other_size.error();
    }
    if (*size != *other_size) {
        return false;
    }
    for (std::size_t compared = 0;;) {
        if (!progress(compared, *size)) {
            return std::make_error_code(std::errc::operation_canceled);
        }
        const result<std::size_t> got = read_into(first, buffer.get(), chunk);
        const result<std::size_t> other_got = read_into(second, buffer.get() + chunk, chunk);
        if (!got || !other_got) {
            return !got ? got.error() : other_got.error();
        }
        if (*got != *other_got || std::memcmp(buffer.get(), buffer.get() + chunk, *got) != 0) {
            return false;
        }
        if (*got == 0) {
            return true;
        }
        compared += *got;
    }
}

namespace {

bool job_is_empty(HANDLE job) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION counts{};
    return QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &counts,
                                     sizeof counts, nullptr) != FALSE &&
           counts.ActiveProcesses == 0;
}

enum class job_wait { empty, interrupted, timed_out };

// Until no process is left in the run's job, for at most `milliseconds`, and, when
// `until_interrupt`, until Ctrl+C. The program it started may leave others writing on after it
// has ended. The port tells each time the job becomes empty, also when an earlier program's end
// was not waited for (its message is still there when the next wait reads), so the count alone
// decides; Ctrl+C posts a message of its own to wake the wait.
result<job_wait> wait_for_job(HANDLE job, HANDLE port, DWORD milliseconds, bool until_interrupt) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        if (until_interrupt && interrupt_seen) {
            return job_wait::interrupted;
        }
        if (job_is_empty(job)) {
            return job_wait::empty;
        }
        const ULONGLONG waited = GetTickCount64() - start;
        DWORD left = INFINITE;
        if (milliseconds != INFINITE) {
            left = waited >= milliseconds ? 0 : milliseconds - static_cast<DWORD>(waited);
        }
        DWORD message = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED detail = nullptr;
        if (!GetQueuedCompletionStatus(port, &message, &key, &detail, left)) {
            if (GetLastError() == WAIT_TIMEOUT) {
                return job_wait::timed_out;
            }
            return last_error();
        }
    }
}

// Every process of the job ended, and gone once this returns.
result<void> end_job(HANDLE job, HANDLE port) {
    TerminateJobObject(job, STATUS_CONTROL_C_EXIT);
    const result<job_wait> ended = wait_for_job(job, port, INFINITE, false);
    if (!ended) {
        return ended.error();
    }
    return {};
}

// The program that run_process started, and the job that it and what it starts share: null
// where the job cannot be waited for (before Windows 8), and the program alone is.
struct started_program {
    HANDLE process;
    DWORD id;
    HANDLE job;
    HANDLE port;
};

// Whether it ended within `milliseconds`.
bool ended_within(const started_program& program, DWORD milliseconds) {
    if (program.job == nullptr) {
        return WaitForSingleObject(program.process, milliseconds) == WAIT_OBJECT_0;
    }
    const result<job_wait> waited = wait_for_job(program.job, program.port, milliseconds, false);
    return waited && *waited == job_wait::empty;
}

// How long a program that Ctrl+C stopped may take to end on Ctrl+Break: enough to close its
// files, short beside the user's patience.
constexpr DWORD stop_bound = 2000; // milliseconds

// Ctrl+C reached this process alone, since the program has a process group of its own: it gets
// Ctrl+Break, which it may catch to close its files, and what is left of it after a moment is
// ended. Under Wine the event cannot be sent to a group (nor reach one), so it is ended at once.
std::error_code stop_program(const started_program& program) {
    if (GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, program.id) != FALSE &&
        ended_within(program, stop_bound)) {
        return {};
    }
    if (program.job == nullptr) {
        TerminateProcess(program.process, STATUS_CONTROL_C_EXIT);
        return WaitForSingleObject(program.process, INFINITE) == WAIT_OBJECT_0 ? std::error_code()
                                                                               : last_error();
    }
    const result<void> ended = end_job(program.job, program.port);
    return ended ? std::error_code() : ended.error();
}

// Until the program itself has ended, or Ctrl+C came; whether it has ended.
result<bool> wait_for_program(HANDLE process) {
    HANDLE interrupt = interrupt_event();
    if (interrupt == nullptr) {
        return WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 ? result<bool>(true)
                                                                       : last_error();
    }
    HANDLE either[] = {process, interrupt};
    const DWORD woken = WaitForMultipleObjects(2, either, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0) {
        return true;
    }
    if (woken == WAIT_OBJECT_0 + 1) {
        return false;
    }
    return last_error();
}

// What the program left running once it has exited: waited for, with a word after a while, and
// ended past the bound (std::errc::timed_out) or after Ctrl+C.
std::error_code wait_for_left_running(HANDLE job, HANDLE port,
                                      const left_running_wait& left_running) {
    result<job_wait> waited = wait_for_job(job, port, left_running.notice_after, true);
    if (waited && *waited == job_wait::timed_out) {
        if (left_running.noticed) {
            left_running.noticed();
        }
        const std::uint32_t rest = left_running.bound > left_running.notice_after
                                       ? left_running.bound - left_running.notice_after
                                       : 0;
        waited = wait_for_job(job, port, rest, true);
    }
    if (!waited) {
        return waited.error();
    }
    if (*waited == job_wait::empty) {
        return {};
    }
    if (const result<void> ended = end_job(job, port); !ended) {
        return ended.error();
    }
    return *waited == job_wait::timed_out ? std::make_error_code(std::errc::timed_out)
                                          : std::error_code();
}

// Waits for a started program and what it left running, or stops them on Ctrl+C; how it
// ended.
process_exit finished(const started_program& program, const left_running_wait& left_running) {
    const result<bool> ended = wait_for_program(program.process);
    if (!ended) {
        return process_exit(ended.error());
    }
    if (!*ended) {
        if (const std::error_code error = stop_program(program)) {
            return process_exit(error);
        }
    } else if (program.job != nullptr) {
        if (const std::error_code error =
                wait_for_left_running(program.job, program.port, left_running)) {
            return process_exit(error);
        }
    }
    DWORD code = 0;
    // It has ended; an exit code that cannot be read is no success.
    if (!GetExitCodeProcess(program.process, &code)) {
        return process_exit(static_cast<std::uint32_t>(-1));
    }
    return process_exit(static_cast<std::uint32_t>(code));
}

// A job of its own for a converter that runs beside others, each waited for apart: it ends what
// is in it when it is closed, and its port, in a free place that Ctrl+C wakes, tells when it is
// empty. Null when the system gives no such job.
class side_by_side_job {
  public:
    side_by_side_job() {
        job_.reset(CreateJobObjectW(nullptr, nullptr));
        port_.reset(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
        if (!job_ || !port_) {
            job_.reset();
            return;
        }
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        JOBOBJECT_ASSOCIATE_COMPLETION_PORT link{job_.get(), port_.get()};
        if (!SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits,
                                     sizeof limits) ||
            !SetInformationJobObject(job_.get(), JobObjectAssociateCompletionPortInformation, &link,
                                     sizeof link)) {
            job_.reset();
            return;
        }
        for (std::atomic<HANDLE>& free_place : side_by_side_ports) {
            HANDLE empty = nullptr;
            if (free_place.compare_exchange_strong(empty, port_.get())) {
                place_ = &free_place;
                return;
            }
        }
        job_.reset();
    }
    ~side_by_side_job() {
        if (place_ != nullptr) {
            *place_ = nullptr;
        }
    }
    side_by_side_job(const side_by_side_job&) = delete;
    side_by_side_job& operator=(const side_by_side_job&) = delete;
    side_by_side_job(side_by_side_job&&) = delete;
    side_by_side_job& operator=(side_by_side_job&&) = delete;

    // Null when the system gave none.
    [[nodiscard]] HANDLE job() const {
        return job_.get();
    }
    [[nodiscard]] HANDLE port() const {
        return port_.get();
    }

  private:
    owned_handle job_;
    owned_handle port_;
    std::atomic<HANDLE>* place_ = nullptr;
};

// Converters started side by side each get their output file as their standard output and error,
// inheritable only while it is handed over, so that no other one inherits it and holds it open.
std::mutex starting_side_by_side;

} // namespace

result<process_exit> system_interface::run_process(const std::vector<std::wstring>& arguments,
                                                   const std::wstring& working_directory,
                                                   const left_running_wait& left_running) {
    if (arguments.empty()) {
        return system_error(ERROR_INVALID_PARAMETER);
    }
    // No current directory may be longer (Wine even corrupts its own memory on one that is), and
    // a program in such a folder has too long a path to be started anyway.
    if (working_directory.size() > MAX_PATH - 2) {
        return std::make_error_code(std::errc::filename_too_long);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    std::wstring line = command_line(arguments);
    // Held until it is in the job, so that it cannot outlive this process even for a moment.
    if (!CreateProcessW(arguments[0].c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP, nullptr,
                        working_directory.c_str(), &startup, &started)) {
        return start_failure(arguments[0]);
    }
    const owned_handle process(started.hProcess);
    const owned_handle thread(started.hThread);
    // Where jobs cannot be nested (before Windows 8) it runs outside one, as any child would,
    // and only its own end can be waited for.
    HANDLE job = job_of_this_run();
    const bool in_job = job != nullptr && AssignProcessToJobObject(job, process.get()) != FALSE;
    // A job without its port cannot be waited for; only the program's own end can.
    HANDLE waited_job = in_job && job_port != nullptr ? job : nullptr;
    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        const std::error_code error = last_error();
        TerminateProcess(process.get(), 1);
        return error;
    }
    return finished(started_program{process.get(), started.dwProcessId, waited_job, job_port},
                    left_running);
}

result<process_exit> system_interface::run_process_to(const std::vector<std::wstring>& arguments,
                                                      const std::wstring& working_directory,
                                                      const left_running_wait& left_running,
                                                      const std::wstring& output) {
    if (arguments.empty()) {
        return system_error(ERROR_INVALID_PARAMETER);
    }
    if (working_directory.size() > MAX_PATH - 2) {
        return std::make_error_code(std::errc::filename_too_long);
    }
    const owned_handle out = open_handle(
        CreateFileW(system_path(output).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) {
        return last_error();
    }
    const side_by_side_job job;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out.get();
    startup.hStdError = out.get();
    PROCESS_INFORMATION started{};
    std::wstring line = command_line(arguments);
    {
        const std::lock_guard<std::mutex> hold(starting_side_by_side);
        SetHandleInformation(out.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        const BOOL made = CreateProcessW(arguments[0].c_str(), line.data(), nullptr, nullptr, TRUE,
                                         CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP, nullptr,
                                         working_directory.c_str(), &startup, &started);
        SetHandleInformation(out.get(), HANDLE_FLAG_INHERIT, 0);
        if (!made) {
            return start_failure(arguments[0]);
        }
    }
    const owned_handle process(started.hProcess);
    const owned_handle thread(started.hThread);
    const bool in_job =
        job.job() != nullptr && AssignProcessToJobObject(job.job(), process.get()) != FALSE;
    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        const std::error_code error = last_error();
        TerminateProcess(process.get(), 1);
        return error;
    }
    return finished(started_program{process.get(), started.dwProcessId,
                                    in_job ? job.job() : nullptr, job.port()},
                    left_running);
}

result<file_start> system_interface::read_file_start(const std::wstring& path, std::size_t limit) {
    const owned_handle file =
        open_handle(CreateFileW(system_path(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size;
    if (!file || !GetFileSizeEx(file.get(), &size)) {
        return last_error();
    }
    const auto whole = static_cast<std::uint64_t>(size.QuadPart);
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(limit, whole)), '\0');
    const result<std::size_t> filled = read_into(file, bytes.data(), bytes.size());
    if (!filled) {
        return filled.error();
    }
    bytes.resize(*filled);
    return file_start{std::move(bytes), whole};
}

result<void> system_interface::append_flushed(const std::wstring& path, const std::string& bytes) {
    if (bytes.size() > MAXDWORD) {
        return system_error(ERROR_INVALID_PARAMETER);
    }
    // Opened for appending alone, every write lands at the end, wherever the file ends by then.
    const owned_handle file = open_handle(CreateFileW(
        system_path(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        return last_error();
    }
    if (!reached_itself(file, path)) {
        return std::make_error_code(std::errc::file_exists);
    }
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        !FlushFileBuffers(file.get())) {
        return last_error();
    }
    if (written != bytes.size()) {
        return system_error(ERROR_DISK_FULL);
    }
    return {};
}

result<std::uint64_t> system_interface::free_space(const std::wstring& folder) {
    ULARGE_INTEGER available{};
    if (GetDiskFreeSpaceExW(system_path(folder).c_str(), &available, nullptr, nullptr) == 0) {
        return last_error();
    }
    return static_cast<std::uint64_t>(available.QuadPart);
}

result<appending_file> open_for_appending(const std::wstring& path) {
    HANDLE file =
        CreateFileW(system_path(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return last_error();
    }
    return appending_file{std::shared_ptr<void>(file, handle_closer())};
}

result<void> append_to(const appending_file& file, const std::string& bytes) {
    if (bytes.size() > MAXDWORD) {
        return system_error(ERROR_INVALID_PARAMETER);
    }
    DWORD written = 0;
    if (!WriteFile(file.handle.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   nullptr) ||
        !FlushFileBuffers(file.handle.get())) {
        return last_error();
    }
    if (written != bytes.size()) {
        return system_error(ERROR_DISK_FULL);
    }
    return {};
}

local_time now_local() {
    SYSTEMTIME time{};
    GetLocalTime(&time);
    return {time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond};
}

std::optional<std::wstring> system_interface::short_path(const std::wstring& path) {
    const std::wstring given = system_path(path);
    return text_from_system([&given](wchar_t* buffer, DWORD size) {
        return GetShortPathNameW(given.c_str(), buffer, size);
    });
}

namespace {

struct file_identity {
    DWORD volume;
    std::uint64_t index;
};

std::optional<file_identity> identity_of(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information)) {
        return std::nullopt;
    }
    return file_identity{information.dwVolumeSerialNumber,
                         joined(information.nFileIndexHigh, information.nFileIndexLow)};
}

// Whether `path` is one of the files that `held` has open. Asking for no access, the check passes
// the sharing that keeps everyone else out.
bool is_held(const std::wstring& path, const std::vector<owned_handle>& held) {
    const owned_handle file = open_handle(
        CreateFileW(path.c_str(), 0, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    const std::optional<file_identity> wanted = file ? identity_of(file.get()) : std::nullopt;
    return wanted && std::any_of(held.begin(), held.end(), [&wanted](const owned_handle& handle) {
               const std::optional<file_identity> have = identity_of(handle.get());
               return have && have->volume == wanted->volume && have->index == wanted->index;
           });
}

// A lock file holds this, so that one that a power cut left is told from a file of the user's.
// A run of an earlier version left its lock empty.
const std::string lock_content = "Quorvane holds this folder while it runs.\r\n";

// The folder's spelling in one letter case, as the file system compares names. Kernel32's own
// mapping: user32's would load user32 and its companions into the run for one call.
std::wstring upper_case(const std::wstring& text) {
    if (text.empty()) {
        return text;
    }
    std::wstring upper(text.size(), L'\0');
    const int length = static_cast<int>(text.size());
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.c_str(), length, upper.data(),
                      length, nullptr, nullptr, 0) != length) {
        return text;
    }
    return upper;
}

// A folder as the system reaches it, links followed and every element in its long form, in
// upper case, so that every spelling of one folder gives one text; nothing when it cannot be
// reached.
std::optional<std::wstring> normal_form(const std::wstring& folder) {
    const owned_handle opened = open_to_ask(system_path(folder));
    if (!opened) {
        return std::nullopt;
    }
    std::optional<std::wstring> reached = final_path(opened);
    if (!reached) {
        reached = place_on_volume(opened);
    }
    if (!reached) {
        return std::nullopt;
    }
    const std::size_t end = reached->find_last_not_of(L"\\/");
    std::wstring normal = reached->substr(0, end == std::wstring::npos ? 0 : end + 1);
    return upper_case(normal);
}

// The folders above a folder's normal form, each as its text up to a separator.
std::vector<std::wstring> folders_above(const std::wstring& normal) {
    std::vector<std::wstring> above;
    const std::wstring prefix = L"\\\\?\\";
    const std::size_t after_prefix = normal.rfind(prefix, 0) == 0 ? prefix.size() : 0;
    for (std::size_t at = normal.find(L'\\', after_prefix); at != std::wstring::npos;
         at = normal.find(L'\\', at + 1)) {
        above.push_back(normal.substr(0, at));
    }
    return above;
}

// The kinds of mark that a hold leaves: on the folder it holds, on the folder it holds with
// everything below, and on each folder above one that it holds.
enum class mark { held, held_below, worked_below };

// A system object's name has a bounded length, and may hold no backslash: the folder goes in as
// two independent 64-bit hashes of its normal form.
std::wstring mark_name(mark kind, const std::wstring& normal) {
    // FNV-1a, and for the second a variant from another start, so that the two never fail
    // together.
    constexpr std::uint64_t offset = 14695981039346656037ULL;
    constexpr std::uint64_t prime = 1099511628211ULL;
    constexpr std::uint64_t other_start = 0x5BD1E9955BD1E995ULL;
    std::uint64_t first = offset;
    std::uint64_t second = offset ^ other_start;
    for (wchar_t c : normal) {
        first = (first ^ static_cast<std::uint64_t>(c)) * prime;
        second = (second * prime) ^ static_cast<std::uint64_t>(c);
    }
    const wchar_t* kinds[] = {L"held", L"held-below", L"worked-below"};
    return L"Local\\quorvane-" + std::wstring(kinds[static_cast<int>(kind)]) + L"-" +
           std::to_wstring(first) + L"-" + std::to_wstring(second);
}

// A run tests the marks and leaves its own under this, so that two runs never both find a
// folder free.
class marks_guard {
  public:
    marks_guard() : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\quorvane-folder-marks")) {
        // Abandoned by a run that was killed meanwhile, it is this one's all the same.
        owned_ = mutex_ && WaitForSingleObject(mutex_.get(), INFINITE) != WAIT_FAILED;
    }
    ~marks_guard() {
        if (owned_) {
            ReleaseMutex(mutex_.get());
        }
    }
    marks_guard(const marks_guard&) = delete;
    marks_guard& operator=(const marks_guard&) = delete;
    marks_guard(marks_guard&&) = delete;
    marks_guard& operator=(marks_guard&&) = delete;

  private:
    owned_handle mutex_;
    bool owned_ = false;
};

struct held_folders {
    std::vector<owned_handle> files;
    std::vector<owned_handle> marks;
    // The names of the marks made here, which another process's test must see and this lock's
    // must not.
    std::vector<std::wstring> own_marks;
};

bool is_marked(const std::wstring& name, const std::vector<std::wstring>& own) {
    if (std::find(own.begin(), own.end(), name) != own.end()) {
        return false;
    }
    const owned_handle found(OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
    return found != nullptr;
}

// Whether another process's marks show it at work in the folder, below it where this hold
// reaches there, or above it with everything below.
bool marked_by_another(const std::wstring& normal, folder_reach reach,
                       const std::vector<std::wstring>& own) {
    if (is_marked(mark_name(mark::held, normal), own) ||
        (reach == folder_reach::and_below &&
         is_marked(mark_name(mark::worked_below, normal), own))) {
        return true;
    }
    const std::vector<std::wstring> above = folders_above(normal);
    return std::any_of(above.begin(), above.end(), [&own](const std::wstring& folder) {
        return is_marked(mark_name(mark::held_below, folder), own);
    });
}

void leave_mark(held_folders& held, const std::wstring& name) {
    if (std::find(held.own_marks.begin(), held.own_marks.end(), name) != held.own_marks.end()) {
        return;
    }
    if (owned_handle made{CreateEventW(nullptr, TRUE, FALSE, name.c_str())}) {
        held.marks.push_back(std::move(made));
        held.own_marks.push_back(name);
    }
}

void leave_marks(held_folders& held, const std::wstring& normal, folder_reach reach) {
    leave_mark(held, mark_name(mark::held, normal));
    if (reach == folder_reach::and_below) {
        leave_mark(held, mark_name(mark::held_below, normal));
    }
    for (const std::wstring& folder : folders_above(normal)) {
        leave_mark(held, mark_name(mark::worked_below, folder));
    }
}

// A lock file that a run left: a file of that very name, empty or of the lock's form. Its
// handle, opened with nobody else, is there to delete it.
bool is_left_lock(const owned_handle& file, const std::wstring& path) {
    if (!reached_itself(file, path)) {
        return false;
    }
    const result<std::size_t> size = size_of(file);
    if (!size || *size > lock_content.size()) {
        return false;
    }
    std::string content(*size, '\0');
    const result<std::size_t> filled = read_into(file, content.data(), content.size());
    return filled && *filled == *size && (content.empty() || content == lock_content);
}

bool delete_by_handle(const owned_handle& file) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition,
                                      sizeof disposition) != FALSE;
}

// What a power cut or a run of an earlier version left goes, so that a new one can be made;
// what no run left stays, and refuses the lock.
std::error_code clear_left_lock(const std::wstring& path, const std::vector<owned_handle>& held) {
    const owned_handle left = open_handle(
        CreateFileW(path.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!left) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) {
            return {};
        }
        if (error == ERROR_SHARING_VIOLATION) {
            return is_held(path, held) ? std::error_code{}
                                       : std::make_error_code(std::errc::device_or_resource_busy);
        }
        return system_error(error);
    }
    if (!is_left_lock(left, path)) {
        return std::make_error_code(std::errc::file_exists);
    }
    return delete_by_handle(left) ? std::error_code{} : last_error();
}

std::error_code make_lock_file(const std::wstring& path, std::vector<owned_handle>& held) {
    if (is_held(path, held)) {
        return {};
    }
    owned_handle file = open_handle(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                                CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        // Made by another run since it was found free.
        if (error == ERROR_FILE_EXISTS || error == ERROR_SHARING_VIOLATION) {
            return std::make_error_code(std::errc::device_or_resource_busy);
        }
        return system_error(error);
    }
    DWORD written = 0;
    WriteFile(file.get(), lock_content.data(), static_cast<DWORD>(lock_content.size()), &written,
              nullptr);
    held.push_back(std::move(file));
    return {};
}

} // namespace

std::wstring lock_file_path(const std::wstring& folder) {
    return join_path(folder, L"quorvane.lock");
}

result<void> system_interface::lock_folder(folder_lock& lock, const std::wstring& folder,
                                           folder_reach reach) {
    if (!lock.hold) {
        lock.hold = std::make_shared<held_folders>();
    }
    auto& held = *std::static_pointer_cast<held_folders>(lock.hold);
    const marks_guard guard;
    const std::optional<std::wstring> normal = normal_form(folder);
    if (normal && marked_by_another(*normal, reach, held.own_marks)) {
        return std::make_error_code(std::errc::device_or_resource_busy);
    }
    const std::wstring path = system_path(lock_file_path(folder));
    if (const std::error_code cleared = clear_left_lock(path, held.files)) {
        return cleared;
    }
    // The marks go on also when the folder takes no lock file (a read-only volume), where no
    // run can work either, so that the folders below and above it are still told apart.
    if (normal) {
        leave_marks(held, *normal, reach);
    }
    if (const std::error_code made = make_lock_file(path, held.files)) {
        return made;
    }
    return {};
}

result<void> system_interface::folder_free(const std::wstring& folder, folder_reach reach) {
    const marks_guard guard;
    const std::optional<std::wstring> normal = normal_form(folder);
    if (normal && marked_by_another(*normal, reach, {})) {
        return std::make_error_code(std::errc::device_or_resource_busy);
    }
    // Opened with nobody else, as lock_folder would open it, and let go at once.
    const std::wstring path = system_path(lock_file_path(folder));
    const owned_handle left = open_handle(
        CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!left) {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION) {
            return std::make_error_code(std::errc::device_or_resource_busy);
        }
        return {};
    }
    if (!is_left_lock(left, path)) {
        return std::make_error_code(std::errc::file_exists);
    }
    return {};
}

own_name_holds system_interface::what_holds_own_name(const std::wstring& path) {
    const std::wstring given = system_path(path);
    const owned_handle file = open_handle(
        CreateFileW(given.c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? own_name_holds::nothing
                   : own_name_holds::other;
    }
    return reached_itself(file, path) ? own_name_holds::plain_file : own_name_holds::other;
}

} // namespace platform
