// The memory of a whole run with a full catalogue for a title list and nothing to convert: the
// program's peak working set against the size of the list that it read.
#include "common.hpp"
#include "files.hpp"
#include "runner.hpp"
#include "stand_in.hpp"
#include "title_list.hpp"

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

using namespace support;

namespace {

constexpr int rows = 200000;
constexpr int rounds = 5;
constexpr double target_ratio = 2.0;

std::wstring title_id(int n) {
    wchar_t id[17];
    std::swprintf(id, 17, L"0100%012X", static_cast<unsigned>(n) * 0x1000u);
    return id;
}

// Rows of the usual shape, notes after the fourth separator and all, each under a title of its
// own.
std::string title_list_bytes() {
    std::wstring text = L"| Title || Name || Version || Region || \n";
    for (int n = 0; n < rows; ++n) {
        text += L"| " + title_id(n) +
                L" || Sample Quest: Part 2 || Rev. 1.0.2 || Eur, Jpn || "
                L"notes ||\n";
    }
    return utf16(text);
}

SIZE_T peak_so_far(HANDLE process) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return GetProcessMemoryInfo(process, &counters, sizeof counters) ? counters.PeakWorkingSetSize
                                                                     : 0;
}

// Windows keeps a process's figures until its last handle is closed, so the peak is read once
// the run has ended. Wine forgets them when the process ends, so the peak, which only grows, is
// also read while the run goes on; the larger of the two is the run's.
SIZE_T peak_working_set(const std::wstring& program, const std::vector<std::wstring>& arguments,
                        const std::wstring& directory) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nothing =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = nothing;
    startup.hStdError = nothing;
    PROCESS_INFORMATION process{};
    std::wstring line = e2e::command_line(program, arguments);
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, directory.c_str(), &startup, &process);
    CloseHandle(nothing);
    if (!started) {
        throw std::runtime_error("quorvane.exe cannot be started");
    }
    CloseHandle(process.hThread);
    SIZE_T peak = 0;
    while (WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT) {
        peak = std::max(peak, peak_so_far(process.hProcess));
    }
    peak = std::max(peak, peak_so_far(process.hProcess));
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    if (status != 0) {
        throw std::runtime_error("the run ended with status " + std::to_string(status));
    }
    if (peak == 0) {
        throw std::runtime_error("the program's memory figures cannot be read");
    }
    return peak;
}

} // namespace

int main() {
    try {
        scratch_folder root;
        make_folders(root / L"images");
        make_folders(root / L"out");
        const std::wstring converter = install_stand_in(root / L"tool");
        const std::string bytes = title_list_bytes();
        write_file(root / L"titles.dat", bytes);
        std::vector<double> peaks;
        peaks.reserve(rounds);
        for (int round = 0; round < rounds; ++round) {
            peaks.push_back(static_cast<double>(
                peak_working_set(built_program(L"quorvane.exe"),
                                 {root / L"images", root / L"out", converter}, root.path())));
        }
        const double peak = bench::median(peaks);
        const auto size = static_cast<double>(bytes.size());
        const double ratio = peak / size;
        const bool within = ratio <= target_ratio;
        std::printf("peak working set, a whole run with %d rows and nothing to convert: %.1f MB "
                    "against the list's %.1f MB; ratio %.2f (target <= %.2f: %s)\n",
                    rows, peak / 1e6, size / 1e6, ratio, target_ratio, within ? "within" : "OVER");
        return within ? 0 : 1;
    } catch (const std::exception& error) {
        std::printf("bench_memory: %s\n", error.what());
        return 1;
    }
}
