// A stand-in for the outside converter, for the tests. It logs how it was started, then does
// what the image it is given tells it, one instruction per line:
//   package <relative path> [size]  write a package of that many bytes (default 16) there,
//                                   below its own folder
//   leftover <relative path>        write a file below its work folder
//   print <text>                    write the text and a line break to standard output
//   exit <status>                   end with this exit status (default 0)
// Its log, stand_in.log in its own folder, gets one UTF-8 line per run: the current directory,
// 1 or 0 for leftovers (.nca, .xml, .tik, .cert) in its work folder at the start, then every
// argument, separated by U+001F.
#include "harness.hpp"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::wstring relative_path(const std::string& text) {
    std::wstring path = e2e::from_utf8(text);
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
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool found = false;
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        found = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    ? holds_leftovers(folder + L"\\" + name)
                    : is_leftover(name);
    } while (!found && FindNextFileW(search, &data) != FALSE);
    FindClose(search);
    return found;
}

void make_parents(const std::wstring& path) {
    for (std::size_t at = path.find(L'\\', 3); at != std::wstring::npos;
         at = path.find(L'\\', at + 1)) {
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    }
}

void write_bytes(const std::wstring& path, const std::string& bytes) {
    make_parents(path);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// Under Wine the run before may still hold the log for a moment after its end is reported, so
// the log is shared for writing and opening it is tried again rather than a line being lost.
void append_log(const std::wstring& folder, const std::wstring& line) {
    const std::wstring path = folder + L"\\stand_in.log";
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int tries = 0; tries < 200 && file == INVALID_HANDLE_VALUE; ++tries) {
        if (tries > 0) {
            Sleep(10);
        }
        file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    std::string bytes = e2e::utf8(line) + "\n";
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::string read_all(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    std::string out;
    if (file == INVALID_HANDLE_VALUE) {
        return out;
    }
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        out.append(buffer, got);
    }
    CloseHandle(file);
    return out;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring folder = e2e::program_folder();
    const std::wstring work_folder = folder + L"\\4nxci_extracted_xci";

    wchar_t directory[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, directory);
    std::wstring line = directory;
    line += holds_leftovers(work_folder) ? L"\x1f"
                                           L"1"
                                         : L"\x1f"
                                           L"0";
    for (int i = 1; i < argc; ++i) {
        line += L'\x1f';
        line += argv[i];
    }
    append_log(folder, line);

    if (argc < 2) {
        return 2;
    }
    int status = 0;
    std::string script = read_all(argv[1]);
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
            std::size_t size = 16;
            std::size_t last = rest.rfind(' ');
            if (last != std::string::npos &&
                rest.find_first_not_of("0123456789", last + 1) == std::string::npos) {
                size = std::strtoull(rest.c_str() + last + 1, nullptr, 10);
                rest.resize(last);
            }
            std::string content = "package made from " + e2e::utf8(argv[1]) + "\n";
            content.resize(size, '.');
            write_bytes(folder + L"\\" + relative_path(rest), content);
        } else if (verb == "leftover") {
            write_bytes(work_folder + L"\\" + relative_path(rest), "leftover\n");
        } else if (verb == "print") {
            std::printf("%s\n", rest.c_str());
        } else if (verb == "exit") {
            status = std::atoi(rest.c_str());
        }
    }
    std::fflush(stdout);
    return status;
}
