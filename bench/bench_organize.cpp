// The organize pass at scale, and a whole run against the simplest script that does the same
// work: the converter once per image, then its package moved.
#include "common.hpp"
#include "files.hpp"
#include "runner.hpp"
#include "stand_in.hpp"
#include "text.hpp"
#include "title_list.hpp"

#include <windows.h>

#include <cstdio>
#include <functional>
#include <stdexcept>

using namespace bench;
using namespace e2e;
using namespace support;

namespace {

constexpr int rounds = 5;

std::wstring title_id(int n) {
    wchar_t id[17];
    std::swprintf(id, 17, L"0100%012X", n);
    return id;
}

title_row game(int n) {
    return {title_id(n), L"Game Number " + std::to_wstring(n),
            L"Rev 1.0." + std::to_wstring(n % 10), L"Eur, Jpn"};
}

// Rows for the titles 0 to listed - 1, after `other_rows` rows of other titles, so that every
// package's row is as far down the list as it can be.
void write_titles(const std::wstring& path, int listed, int other_rows) {
    std::vector<title_row> rows;
    rows.reserve(static_cast<std::size_t>(listed) + static_cast<std::size_t>(other_rows));
    for (int n = 0; n < other_rows; ++n) {
        rows.push_back(game(listed + n));
    }
    for (int n = 0; n < listed; ++n) {
        rows.push_back(game(n));
    }
    write_title_list(path, rows);
}

void expect_moved(const std::wstring& destination, std::size_t count, const char* what) {
    const std::size_t moved = tree(destination).size();
    if (moved != count) {
        throw std::runtime_error(std::string(what) + ": " + std::to_string(moved) + " of " +
                                 std::to_string(count) + " packages arrived");
    }
}

// A library with an empty image folder: only the first organize pass has work.
class waiting_packages {
  public:
    explicit waiting_packages(int count) : count_(count) {
        make_folders(root_ / L"images");
        converter_ = install_stand_in(root_ / L"tool");
    }

    double run_with_list(int other_rows) {
        write_titles(root_ / L"titles.dat", count_, other_rows);
        remove_tree(root_ / L"out");
        make_folders(root_ / L"out");
        for (int n = 0; n < count_; ++n) {
            write_file(root_ / (L"tool\\" + title_id(n) + L".nsp"), "package");
        }
        const double time = seconds([&] {
            run_quorvane({root_ / L"images", root_ / L"out", converter_}, {root_.path(), "", {}});
        });
        expect_moved(root_ / L"out", static_cast<std::size_t>(count_), "organize pass");
        return time;
    }

  private:
    int count_;
    scratch_folder root_;
    std::wstring converter_;
};

bool bench_long_title_list() {
    constexpr int packages = 2000;
    constexpr int long_list = 200000;
    waiting_packages library(packages);
    const auto [long_list_time, short_list_time] = by_turns(
        rounds, [&] { return library.run_with_list(long_list - packages); },
        [&] { return library.run_with_list(0); });
    return report("2,000 packages, 200,000-row list", long_list_time, "2,000-row list",
                  short_list_time, 1.3);
}

// The plain way: the converter for each image, then its package moved, keeping its identifier
// as its name. Wine's cmd.exe expands no wildcard inside quotes, hence the change of folder.
std::string batch_loop(const std::string& images, const std::string& converter,
                       const std::string& tool, const std::string& out) {
    std::string script = "@echo off\r\n";
    script += "cd /d \"" + images + "\"\r\n";
    script += "for %%f in (*.xci) do (\r\n";
    script += "  \"" + converter + "\" \"%%~ff\"\r\n";
    script += "  move \"" + tool + R"(\%%~nf.nsp" ")" + out + "\" >nul\r\n";
    return script + ")\r\n";
}

// 300 images, each of which the converter turns into one package.
class image_library {
  public:
    explicit image_library(int count) : count_(count) {
        converter_ = install_stand_in(root_ / L"tool");
        for (int n = 0; n < count_; ++n) {
            write_file(root_ / (L"images\\" + title_id(n) + L".xci"),
                       "package " + utf8(title_id(n)) + ".nsp\n");
        }
        write_titles(root_ / L"titles.dat", count_, 0);
        write_file(root_ / L"loop.cmd", batch_loop(utf8(root_ / L"images"), utf8(converter_),
                                                   utf8(root_ / L"tool"), utf8(root_ / L"out")));
    }

    double quorvane_run() {
        return complete_run("quorvane", [&] {
            run_quorvane({root_ / L"images", root_ / L"out", converter_}, {root_.path(), "", {}});
        });
    }

    double batch_run() {
        return complete_run("batch loop", [&] {
            run(command_interpreter(), {L"/c", root_ / L"loop.cmd"});
        });
    }

  private:
    static std::wstring command_interpreter() {
        wchar_t folder[MAX_PATH];
        GetSystemDirectoryW(folder, MAX_PATH);
        return std::wstring(folder) + L"\\cmd.exe";
    }

    // A converter that Wine was slow to start may still run when its run has ended; it is waited
    // for outside the time, so that it does not burden the next run.
    double complete_run(const char* what, const std::function<void()>& action) {
        return bench::complete_run(
            what,
            [&] {
                remove_tree(root_ / L"out");
                make_folders(root_ / L"out");
                remove_tree(converter_log_path(root_ / L"tool"));
                const double time = seconds(action);
                wait_until_no_process_runs(converter_);
                return time;
            },
            [&] {
                const std::size_t moved = tree(root_ / L"out").size();
                return moved == static_cast<std::size_t>(count_)
                           ? std::string()
                           : std::to_string(moved) + " of " + std::to_string(count_) +
                                 " packages arrived";
            });
    }

    int count_;
    scratch_folder root_;
    std::wstring converter_;
};

bool bench_whole_run() {
    image_library library(300);
    const auto [ours, batch] = by_turns(
        rounds, [&] { return library.quorvane_run(); }, [&] { return library.batch_run(); });
    return report("whole run, 300 images", ours, "cmd.exe batch loop", batch, 1.1);
}

} // namespace

int main() {
    try {
        const bool long_list_within = bench_long_title_list();
        const bool whole_run_within = bench_whole_run();
        return long_list_within && whole_run_within ? 0 : 1;
    } catch (const std::exception& error) {
        std::printf("bench_organize failed: %s\n", error.what());
        return 1;
    }
}
