/*
 * Makes, reads and removes the folders, files, links and watches that the tests work on, by direct
 * calls to the Windows API. One walker, collect_tree(), feeds the sorted or filtered lists of
 * tree(), tree_contents() and tree_but_lock(), and remove_tree() deletes by its list in reverse.
 * The classes tie a state of the disk or the process to an object's life: the constructor sets it
 * up and the destructor undoes it. Failures that are reported go through fail().
 */
#include "files.hpp"

#include "text.hpp"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace support {

namespace {

std::wstring temporary_root() {
    wchar_t buffer[MAX_PATH];
    DWORD size = GetTempPathW(MAX_PATH, buffer);
    return std::wstring(buffer, size) + L"quorvane-tests";
}

// A path as the system takes it at any length: a long one with a drive in its \\?\ form, so that
// the deep folders of the tests of long paths go with their scratch folders.
std::wstring any_length(const std::wstring& path) {
    if (path.size() < 248 || path.size() < 3 || path[1] != L':' || path[2] != L'\\') {
        return path;
    }
    std::wstring out = L"\\\\?\\" + path;
    // Behind the prefix the system no longer turns forward slashes into backslashes.
    std::replace(out.begin(), out.end(), L'/', L'\\');
    return out;
}

void collect_tree(const std::wstring& root, const std::wstring& relative,
                  std::vector<std::wstring>& out) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(any_length(root + L"\\" + relative + L"*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") {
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
    } while (FindNextFileW(search, &data) != FALSE);
    FindClose(search);
}

std::wstring mapped_drive(const wchar_t* letter) {
    std::wstring root = std::wstring(letter) + L"\\";
    DWORD attributes = GetFileAttributesW(root.c_str());
    bool usable =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return usable ? std::wstring(letter) : std::wstring();
}

} // namespace

// Reads the system's error itself, so call it before any other system call that could replace that
// error.
void fail(const std::string& what, const std::wstring& path) {
    throw std::runtime_error(what + ": " + utf8(path) + " (error " +
                             std::to_string(GetLastError()) + ")");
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

scratch_folder::scratch_folder(const std::wstring& base) {
    static std::atomic<unsigned> counter{0};
    const std::wstring root = base.empty() ? temporary_root() : base + L"\\quorvane-tests";
    make_folders(root);
    // The process id keeps programs that run side by side apart, the counter the objects of one
    // program: process 1234 gets 1234-0, then 1234-1.
    path_ =
        root + L"\\" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
    // Process ids come round again, so a process that ended without its destructors may have left
    // a folder of this name; the new one must start empty.
    remove_tree(path_);
    make_folders(path_);
}

scratch_folder::~scratch_folder() {
    // In the form without a limit on length, so that deep trees that tests made go too.
    remove_tree(L"\\\\?\\" + path_);
}

std::wstring scratch_folder::operator/(const std::wstring& relative) const {
    std::wstring tail = relative;
    std::replace(tail.begin(), tail.end(), L'/', L'\\');
    return tail.empty() ? path_ : path_ + L"\\" + tail;
}

// The current directory belongs to the whole process, so guards that overlap must go in the
// reverse order of their making. When the change fails, the constructor throws and no destructor
// runs.
current_directory::current_directory(const std::wstring& path) {
    wchar_t buffer[MAX_PATH];
    saved_.assign(buffer, GetCurrentDirectoryW(MAX_PATH, buffer));
    if (!SetCurrentDirectoryW(path.c_str())) {
        fail("cannot make current", path);
    }
}

current_directory::~current_directory() {
    SetCurrentDirectoryW(saved_.c_str());
}

// The search starts at index 3, behind the drive's C:\, so C:\a\b gives C:\a and then C:\a\b.
// Results are not looked at, since CreateDirectoryW also fails for a folder that exists already.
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

std::string read_file(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        fail("cannot read", path);
    }
    std::string out;
    char buffer[65536];
    DWORD got = 0;
    // A read that succeeds with zero bytes is the end of the file: 150000 bytes come in as 65536,
    // 65536 and 18928, then 0.
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        out.append(buffer, got);
    }
    CloseHandle(file);
    return out;
}

// True for files and folders alike. For a symbolic link the attributes are the link's own, not its
// target's.
bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void set_read_only(const std::wstring& path, bool read_only) {
    SetFileAttributesW(path.c_str(), read_only ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
}

std::uint64_t last_written(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        fail("cannot read the time of", path);
    }
    // The high half is widened before the shift, which would not fit in 32 bits: high 1 and low 5
    // give 4294967301.
    return static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 |
           data.ftLastWriteTime.dwLowDateTime;
}

void set_last_written(const std::wstring& path, std::uint64_t time) {
    // A folder opens only for its backup semantics.
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        fail("cannot open", path);
    }
    // Splits the number as last_written() joins it. The null pointers below leave the creation and
    // access times as they are.
    const FILETIME written{static_cast<DWORD>(time & 0xFFFFFFFF), static_cast<DWORD>(time >> 32)};
    const BOOL ok = SetFileTime(file, nullptr, nullptr, &written);
    CloseHandle(file);
    if (!ok) {
        fail("cannot set the time of", path);
    }
}

// A path that does not exist is no error. Linked folders inside the tree are listed but not
// walked, so what they hold is not deleted through them.
void remove_tree(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(any_length(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // DeleteFileW refuses a read-only file, so the attributes are cleared first.
        SetFileAttributesW(any_length(path).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(any_length(path).c_str());
        return;
    }
    std::vector<std::wstring> entries;
    collect_tree(path, L"", entries);
    // Deepest first, so that every folder is empty when its turn comes.
    std::sort(entries.rbegin(), entries.rend());
    for (const std::wstring& entry : entries) {
        const std::wstring full = any_length(path + L"\\" + entry);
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
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<tree_entry> tree_contents(const std::wstring& root) {
    std::vector<tree_entry> entries;
    for (const std::wstring& path : tree(root)) {
        const std::wstring full = root + L"\\" + path;
        // A lock file, which a run holds open unshared, is listed without its bytes.
        const std::size_t name_start = path.find_last_of(L'\\') + 1;
        if (path.back() == L'\\' || path.substr(name_start) == lock_file_name) {
            entries.push_back({path, "", 0});
        } else {
            entries.push_back({path, read_file(full), last_written(full)});
        }
    }
    return entries;
}

std::vector<std::wstring> tree_but_lock(const std::wstring& root) {
    std::vector<std::wstring> out = tree(root);
    // Whole relative paths are compared, so a lock file deeper down, such as a\quorvane.lock,
    // stays in the list.
    out.erase(std::remove(out.begin(), out.end(), lock_file_name), out.end());
    return out;
}

// Holds one overlapped read at a time: read() starts it, taken() waits for it and unpacks it.
// While it is pending the system writes into `overlapped` and `buffer`, so neither may move or be
// freed.
struct folder_watch::watch {
    std::wstring folder;
    HANDLE handle = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped{};
    // Aligned for the records the system writes into it.
    std::vector<DWORD> buffer = std::vector<DWORD>(16384);
    std::vector<std::wstring> names;

    void read() {
        ResetEvent(overlapped.hEvent);
        // FALSE leaves out changes inside subfolders. Once the first read is made, the system
        // keeps collecting changes for the handle between reads.
        if (!ReadDirectoryChangesW(handle, buffer.data(),
                                   static_cast<DWORD>(buffer.size() * sizeof(DWORD)), FALSE,
                                   FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME,
                                   nullptr, &overlapped, nullptr)) {
            fail("cannot watch", folder);
        }
    }

    // The names that the last read brought.
    std::vector<std::wstring> taken() {
        DWORD size = 0;
        // A size of 0 means that more changes came than the buffer could hold and their names are
        // gone, so it fails just as a wait of 60 seconds does.
        if (WaitForSingleObject(overlapped.hEvent, 60000) != WAIT_OBJECT_0 ||
            !GetOverlappedResult(handle, &overlapped, &size, FALSE) || size == 0) {
            fail("lost the changes of", folder);
        }
        std::vector<std::wstring> added;
        // Copied out of the buffer: Wine does not align the records that follow the first.
        const auto* bytes = reinterpret_cast<const char*>(buffer.data());
        const std::size_t name_at = offsetof(FILE_NOTIFY_INFORMATION, FileName);
        for (DWORD at = 0;;) {
            FILE_NOTIFY_INFORMATION record;
            std::memcpy(&record, bytes + at, name_at);
            if (record.Action == FILE_ACTION_ADDED ||
                record.Action == FILE_ACTION_RENAMED_NEW_NAME) {
                // FileNameLength counts bytes, and the name has no closing NUL: 10 bytes make 5
                // characters.
                std::wstring name(record.FileNameLength / sizeof(wchar_t), L'\0');
                std::memcpy(name.data(), bytes + at + name_at, name.size() * sizeof(wchar_t));
                added.push_back(std::move(name));
            }
            if (record.NextEntryOffset == 0) {
                return added;
            }
            at += record.NextEntryOffset;
        }
    }
};

folder_watch::folder_watch(const std::wstring& folder) : watch_(std::make_unique<watch>()) {
    watch_->folder = folder;
    watch_->handle = CreateFileW(
        folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    watch_->overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (watch_->handle == INVALID_HANDLE_VALUE || watch_->overlapped.hEvent == nullptr) {
        fail("cannot watch", folder);
    }
    // The read is pending before the constructor returns, so changes made right after it count.
    watch_->read();
}

folder_watch::~folder_watch() {
    // Cancelling only asks for the read to end. The wait below lasts until the system has let go
    // of the buffer, which is freed after this body.
    CancelIoEx(watch_->handle, &watch_->overlapped);
    DWORD size = 0;
    GetOverlappedResult(watch_->handle, &watch_->overlapped, &size, TRUE);
    CloseHandle(watch_->handle);
    CloseHandle(watch_->overlapped.hEvent);
}

// The system reports the changes in order, and may report them late: a file made at the end is
// reported after all of them.
std::vector<std::wstring> folder_watch::end() {
    const std::wstring last = L"quorvane-tests-watch-end";
    write_file(watch_->folder + L"\\" + last, "");
    // Names ahead of the marker are kept, and those after it in the same batch are dropped. No new
    // read is started once the marker is seen, so end() is for one call per watch.
    for (bool seen = false; !seen;) {
        for (std::wstring& name : watch_->taken()) {
            seen = seen || name == last;
            if (!seen) {
                watch_->names.push_back(std::move(name));
            }
        }
        if (!seen) {
            watch_->read();
        }
    }
    remove_tree(watch_->folder + L"\\" + last);
    return watch_->names;
}

namespace {

std::wstring unix_form(std::wstring path) {
    std::replace(path.begin(), path.end(), L'\\', L'/');
    return path;
}

bool is_reparse_point(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

} // namespace

// Tries a Windows link first, checks that a link truly came about, and then falls back to ln. When
// neither works nothing is thrown and made() is false, so callers must ask it.
link_guard::link_guard(const std::wstring& folder, const std::wstring& name,
                       const std::wstring& target, bool to_folder)
    : folder_(folder), name_(name) {
    const std::wstring link = folder + L"\\" + name;
    const DWORD flags = (to_folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) |
                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) && is_reparse_point(link)) {
        windows_link_ = true;
    } else if (run_unix(L"ln", L"ln -s \"" + unix_form(target) + L"\" \"" + name + L"\"")) {
        unix_link_ = true;
    }
}

link_guard::~link_guard() {
    const std::wstring link = folder_ + L"\\" + name_;
    if (windows_link_) {
        // RemoveDirectoryW takes a link to a folder and refuses one to a file, which DeleteFileW
        // then takes, so the kind of link need not be stored.
        if (!RemoveDirectoryW(link.c_str())) {
            DeleteFileW(link.c_str());
        }
    } else if (unix_link_) {
        run_unix(L"rm", L"rm \"" + name_ + L"\"");
    }
}

// Under Wine the wait does not see a Unix program end, so its outcome is waited for.
bool link_guard::run_unix(const std::wstring& tool, std::wstring line) const {
    const std::wstring program = L"Z:\\bin\\" + tool;
    if (!exists(program)) {
        return false;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder_.c_str(), &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // ln is done when the link exists, rm when it no longer does. 500 tries of 10 ms give either
    // about 5 seconds.
    const bool wanted = tool == L"ln";
    for (int tries = 0; tries < 500; ++tries) {
        if (exists(folder_ + L"\\" + name_) == wanted) {
            return true;
        }
        Sleep(10);
    }
    return false;
}

std::wstring other_drive() {
    return mapped_drive(L"Q:");
}

std::wstring small_drive() {
    return mapped_drive(L"R:");
}

std::wstring margin_drive() {
    return mapped_drive(L"S:");
}

std::wstring read_only_drive() {
    return mapped_drive(L"P:");
}

std::wstring read_only_drive_contents() {
    return other_drive() + L"\\read-only";
}

} // namespace support
