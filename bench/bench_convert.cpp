// The conversion pass against its floor: 300 images with a converter that exits at once, as a
// whole quorvane run and as a cmd.exe batch loop that starts the same converter once per image.
#include "common.hpp"
#include "files.hpp"
#include "runner.hpp"
#include "stand_in.hpp"
#include "text.hpp"
#include "title_list.hpp"

#include <windows.h>

#include <cstdio>

using namespace bench;
using namespace e2e;
using namespace support;

namespace {

constexpr int images = 300;
constexpr int rounds = 5;

class library {
  public:
    library() {
        converter_ = install_stand_in(root_ / L"tool");
        for (int n = 0; n < images; ++n) {
            write_file(root_ / (L"images\\image " + std::to_wstring(n) + L".xci"), "");
        }
        make_folders(root_ / L"out");
        write_title_list(root_ / L"titles.dat", {});
        // Wine's cmd.exe expands no wildcard inside quotes, so the loop runs in the folder.
        write_file(root_ / L"loop.cmd", "@echo off\r\ncd /d \"" + utf8(root_ / L"images") +
                                            "\"\r\nfor %%f in (*.xci) do \"" + utf8(converter_) +
                                            "\" \"%%~ff\"\r\n");
    }

    double quorvane_run() {
        return timed(built_program(L"quorvane.exe"),
                     {root_ / L"images", root_ / L"out", converter_});
    }

    double batch_run() {
        wchar_t folder[MAX_PATH];
        GetSystemDirectoryW(folder, MAX_PATH);
        return timed(std::wstring(folder) + L"\\cmd.exe", {L"/c", root_ / L"loop.cmd"});
    }

  private:
    // Each side must have started the converter once per image, and no more. A converter that
    // Wine was slow to start may still run when its run has ended; it is waited for outside the
    // time, so that it does not burden the next run.
    double timed(const std::wstring& program, const std::vector<std::wstring>& arguments) {
        return complete_run(
            utf8(program),
            [&] {
                DeleteFileW(converter_log_path(root_ / L"tool").c_str());
                const double time = seconds([&] {
                    run(program, arguments, {root_.path(), "", {}});
                });
                wait_until_no_process_runs(converter_);
                return time;
            },
            [&] {
                const std::size_t runs = converter_log(root_ / L"tool").size();
                return runs == images ? std::string()
                                      : "started the converter " + std::to_string(runs) + " times";
            });
    }

    scratch_folder root_;
    std::wstring converter_;
};

} // namespace

int main() {
    try {
        library sample;
        const auto [ours, batch] = by_turns(
            rounds, [&] { return sample.quorvane_run(); }, [&] { return sample.batch_run(); });
        const bool within =
            report("conversion pass, 300 images", ours, "cmd.exe batch loop", batch, 1.1);
        return within ? 0 : 1;
    } catch (const std::exception& error) {
        std::printf("bench_convert failed: %s\n", error.what());
        return 1;
    }
}
