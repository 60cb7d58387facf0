// A second run with --skip-converted over a library that has not changed since the first one
// converted it, against a run over an empty image folder: passing over 300 images by the record
// must cost little more than starting the program at all.
#include "common.hpp"
#include "files.hpp"
#include "runner.hpp"
#include "stand_in.hpp"
#include "text.hpp"
#include "title_list.hpp"

#include <cstdio>
#include <stdexcept>

using namespace bench;
using namespace e2e;
using namespace support;

namespace {

constexpr int images = 300;
constexpr int rounds = 9;

std::wstring title_id(int n) {
    wchar_t id[17];
    std::swprintf(id, 17, L"0100%012X", n);
    return id;
}

// Every image makes one package of a listed title; the first run converts and files them all,
// and records each conversion. The runs measured convert nothing.
class converted_library {
  public:
    converted_library() {
        converter_ = install_stand_in(root_ / L"tool");
        std::vector<title_row> rows;
        for (int n = 0; n < images; ++n) {
            const std::wstring id = title_id(n);
            write_file(root_ / (L"images\\image " + std::to_wstring(n) + L".xci"),
                       "package " + utf8(id) + ".nsp\n");
            rows.push_back({id, L"Game Number " + std::to_wstring(n), L"v1", L"Eur"});
        }
        write_title_list(root_ / L"titles.dat", rows);
        make_folders(root_ / L"out");
        make_folders(root_ / L"empty");
        // Under Wine a start of the converter fails now and then for Wine's own reasons; the
        // runs after the first convert only what it missed, as they are meant to.
        for (int attempt = 0; attempt < 3 && tree(root_ / L"out").size() != images + 1; ++attempt) {
            run_quorvane({root_ / L"images", root_ / L"out", converter_, L"--skip-converted"},
                         {root_.path(), "", {}});
        }
        // Every package and the record.
        if (tree(root_ / L"out").size() != images + 1) {
            throw std::runtime_error("the first runs did not file every package");
        }
    }

    double second_run() {
        return run_once(L"images", true);
    }

    // Without the option: the plainest run there is.
    double empty_run() {
        return run_once(L"empty", false);
    }

  private:
    // Neither run may start the converter.
    double run_once(const std::wstring& source, bool skip) {
        remove_tree(converter_log_path(root_ / L"tool"));
        std::vector<std::wstring> line = {root_ / source, root_ / L"out", converter_};
        if (skip) {
            line.emplace_back(L"--skip-converted");
        }
        const double time = seconds([&] { run_quorvane(line, {root_.path(), "", {}}); });
        const std::size_t runs = converter_log(root_ / L"tool").size();
        if (runs != 0) {
            throw std::runtime_error("a run over " + utf8(source) + " started the converter " +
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
        converted_library library;
        const auto [second, empty] = by_turns(
            rounds, [&] { return library.second_run(); }, [&] { return library.empty_run(); });
        const bool within = report("second --skip-converted run, 300 unchanged images", second,
                                   "a run over an empty image folder", empty, 2.0);
        return within ? 0 : 1;
    } catch (const std::exception& error) {
        std::printf("bench_skip failed: %s\n", error.what());
        return 1;
    }
}
