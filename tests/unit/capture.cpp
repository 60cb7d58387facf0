/*
 * Points the process's standard output at a temporary file while the action runs, then reads back
 * what arrived there.
 */
#include "capture.hpp"

#include <windows.h>

#include <stdexcept>

std::string captured_output(const std::function<void()>& action) {
    wchar_t folder[MAX_PATH];
    wchar_t file[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"cap", 0, file);
    HANDLE sink = CreateFileW(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (sink == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot make a capture file");
    }
    HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    // This reaches code that asks for the standard handle from now on; a handle fetched earlier
    // still leads to the old output.
    SetStdHandle(STD_OUTPUT_HANDLE, sink);
    try {
        action();
    } catch (...) {
        // Restored before the sink closes, so that later output does not go to a closed handle.
        SetStdHandle(STD_OUTPUT_HANDLE, saved);
        CloseHandle(sink);
        throw;
    }
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    std::string out(GetFileSize(sink, nullptr), '\0');
    // The writes left the file pointer at the end, where a read would return nothing.
    SetFilePointer(sink, 0, nullptr, FILE_BEGIN);
    DWORD got = 0;
    ReadFile(sink, out.data(), static_cast<DWORD>(out.size()), &got, nullptr);
    out.resize(got);
    CloseHandle(sink);
    return out;
}
