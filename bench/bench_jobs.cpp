// Several images at once against one at a time: 64 images with a converter that works a core
// for half a second on each, converted with --jobs 1, 2, 4 and 8 in one run. With four free
// cores, four at once must take at most 0.35 of the time of one at a time.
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

constexpr int images = 64;

class library {
  public:
    library() {
        converter_ = install_stand_in(root_ / L"tool");
        for (int n = 0; n < images; ++n) {
            write_file(root_ / (L"images\\image " + std::to_wstring(n) + L".xci"), "spin 500\n");
        }
        make_folders(root_ / L"out");
        write_title_list(root_ / L"titles.dat", {});
    }

    double run_with(int jobs) {
        return complete_run(
            "--jobs " + std::to_string(jobs),
            [&] {
                DeleteFileW(converter_log_path(root_ / L"tool").c_str());
                return seconds([&] {
                    run(built_program(L"quorvane.exe"),
                        {L"--jobs", std::to_wstring(jobs), root_ / L"images", root_ / L"out",
                         converter_},
                        {root_.path(), "", {{L"QUORVANE_STAND_IN_LOG_FOLDER", root_ / L"tool"}}});
                });
            },
            [&] {
                const std::size_t runs = converter_log(root_ / L"tool").size();
                return runs == images ? std::string()
                                      : "started the converter " + std::to_string(runs) + " times";
            });
    }

  private:
    scratch_folder root_;
    std::wstring converter_;
};

} // namespace

int main() {
    try {
        library sample;
        const auto [four, one] = by_turns(
            1, [&] { return sample.run_with(4); }, [&] { return sample.run_with(1); });
        const double two = sample.run_with(2);
        const double eight = sample.run_with(8);
        std::printf("--jobs 1: %.1f s, --jobs 2: %.1f s (%.2f), --jobs 4: %.1f s (%.2f), "
                    "--jobs 8: %.1f s (%.2f)\n",
                    one, two, two / one, four, four / one, eight, eight / one);
        const bool within =
            report("64 images of half a second, --jobs 4", four, "--jobs 1", one, 0.35);
        return within ? 0 : 1;
    } catch (const std::exception& error) {
        std::printf("bench_jobs failed: %s\n", error.what());
        return 1;
    }
}
