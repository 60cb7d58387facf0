// The conversion pass against its floor: 300 images with a converter that exits at once, as a
// whole quorvane run and as a cmd.exe batch loop that starts the same converter once per image.
#include "common.hpp"
#include "harness.hpp"

#include <windows.h>

#include <cstdio>
#include <stdexcept>

using namespace bench;
using namespace e2e;

namespace {

constexpr int images = 300;
constexpr int rounds = 4;

// Starts a program with its output thrown away and waits for it; both sides pay the same.
void run_line(const std::wstring& program, std::wstring line, const std::wstring& directory) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE sink =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = sink;
    startup.hStdOutput = sink;
    startup.hStdError = sink;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, directory.c_str(), &startup, &process);
    CloseHandle(sink);
    if (!started) {
        throw std::runtime_error("cannot start " + utf8(program));
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
}

class library {
  public:
    library() {
        converter_ = install_stand_in(root_ / L"tool");
        for (int n = 0; n < images; ++n) {
            write_file(root_ / (L"images\\image " + std::to_wstring(n) + L".xci"), "");
        }
        make_folders(root_ / L"out");
        write_file(root_ / L"titles.dat", "\xff\xfe");
        // Wine's cmd.exe expands no wildcard inside quotes, so the loop runs in the folder.
        write_file(root_ / L"loop.cmd", "@echo off\r\ncd /d \"" + utf8(root_ / L"images") +
                                            "\"\r\nfor %%f in (*.xci) do \"" + utf8(converter_) +
                                            "\" \"%%~ff\"\r\n");
    }

    double quorvane_run() {
        const std::wstring program = built_program(L"quorvane.exe");
        return timed(program, quote_argument(program) + L" " + quote_argument(root_ / L"images") +
                                  L" " + quote_argument(root_ / L"out") + L" " +
                                  quote_argument(converter_));
    }

    double batch_run() {
        wchar_t folder[MAX_PATH];
        GetSystemDirectoryW(folder, MAX_PATH);
        const std::wstring cmd = std::wstring(folder) + L"\\cmd.exe";
        return timed(cmd, quote_argument(cmd) + L" /c \"" + (root_ / L"loop.cmd") + L"\"");
    }

  private:
    // Each side must have started the converter once per image, and no more.
    double timed(const std::wstring& program, const std::wstring& line) {
        DeleteFileW((root_ / L"tool\\stand_in.log").c_str());
        const double time = seconds([&] { run_line(program, line, root_.path()); });
        const std::size_t runs = converter_log(root_ / L"tool").size();
        if (runs != images) {
            throw std::runtime_error(utf8(program) + " started the converter " +
                                     std::to_string(runs) + " times");
        }
        return time;
    }

    scratch_folder root_;
    std::wstring converter_;
};

} // namespace

int main() {
    try {
        library images;
        const auto [ours, batch] = by_turns(
            rounds, [&] { return images.quorvane_run(); }, [&] { return images.batch_run(); });
        report("conversion pass, 300 images", ours, "cmd.exe batch loop", batch, 1.1);
    } catch (const std::exception& error) {
        std::printf("bench_convert failed: %s\n", error.what());
        return 1;
    }
    return 0;
}
