// The title list at the size of a full catalogue: loading and splitting it against touching each
// of its bytes once, and lookups in it against lookups in a small one.
#include "common.hpp"
#include "files.hpp"
#include "platform/platform.hpp"
#include "title_list.hpp"
#include "titles.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

using namespace bench;

namespace {

constexpr int large_rows = 200000;
constexpr int small_rows = 2000;
constexpr int lookups = 2000;
constexpr int load_rounds = 9;
constexpr int lookup_rounds = 51;

std::wstring title_id(int n) {
    wchar_t id[17];
    std::swprintf(id, 17, L"0100%012X", static_cast<unsigned>(n) * 0x1000u);
    return id;
}

std::string title_list_bytes(int rows) {
    std::vector<support::title_row> games;
    games.reserve(static_cast<std::size_t>(rows));
    for (int n = 0; n < rows; ++n) {
        games.push_back({title_id(n), L"Game " + std::to_wstring(n) + L": Part 2",
                         L"Rev. 1." + std::to_wstring(n % 10), L"Eur, Jpn"});
    }
    return support::utf16(support::title_list(games));
}

// The least any reading of the list can do: its bytes into memory as the program reads them,
// each line feed counted.
std::size_t count_line_feeds(const std::wstring& path) {
    system_interface system;
    const result<platform::unit_buffer> units = system.read_file_units(path);
    if (!units) {
        throw std::runtime_error("the title list cannot be read");
    }
    return static_cast<std::size_t>(
        std::count(units->units.get() + 1, units->units.get() + units->size, L'\n'));
}

// The table is dropped outside the timing: the run keeps it until it ends.
double load_seconds(std::size_t expected_rows) {
    title_table table;
    system_interface system;
    const double time = seconds([&] {
        load_title_table(system, table);
        parse_title_lines(table);
    });
    if (table.keys().size() != expected_rows) {
        throw std::runtime_error("the title list did not load whole");
    }
    return time;
}

bool bench_loading() {
    support::scratch_folder folder;
    const std::string bytes = title_list_bytes(large_rows);
    support::write_file(folder / L"titles.dat", bytes);
    const support::current_directory in_folder(folder.path());

    std::vector<double> loading;
    std::vector<double> counting;
    std::size_t line_feeds = 0;
    for (int round = 0; round < load_rounds; ++round) {
        counting.push_back(seconds([&] { line_feeds = count_line_feeds(L"titles.dat"); }));
        loading.push_back(load_seconds(large_rows + 1));
    }
    std::printf("title list: %d rows, %zu lines, %.1f MB\n", large_rows, line_feeds + 1,
                static_cast<double>(bytes.size()) / 1e6);
    return report("load and split", median(loading), "read and count line feeds", median(counting),
                  2.0);
}

title_table table_of(int rows) {
    const std::string bytes = title_list_bytes(rows);
    platform::unit_buffer units;
    units.size = bytes.size() / 2;
    units.units = std::make_unique<wchar_t[]>(units.size);
    std::memcpy(units.units.get(), bytes.data(), 2 * units.size);
    title_table table;
    decode_title_lines(table, std::move(units));
    parse_title_lines(table);
    return table;
}

// Packages whose rows lie spread over the whole of a list of `rows` rows.
std::vector<std::wstring> package_paths(int rows) {
    std::vector<std::wstring> paths;
    paths.reserve(lookups);
    for (int i = 0; i < lookups; ++i) {
        paths.push_back(L"C:\\tools\\" + title_id(i * (rows / lookups)) + L".nsp");
    }
    return paths;
}

// One round of the lookups; every package has its row.
double lookup_seconds(const title_table& table, const std::vector<std::wstring>& paths) {
    std::int64_t found = 0;
    const double time = seconds([&] {
        for (const std::wstring& path : paths) {
            found += find_title(table, path).row ? 1 : 0;
        }
    });
    if (found != lookups) {
        throw std::runtime_error("a lookup found no row");
    }
    return time;
}

// Rounds against the two lists take turns, so that a change in the machine's pace meets both.
bool bench_lookups() {
    const title_table large = table_of(large_rows);
    const title_table small = table_of(small_rows);
    const std::vector<std::wstring> large_paths = package_paths(large_rows);
    const std::vector<std::wstring> small_paths = package_paths(small_rows);
    std::vector<double> large_times;
    std::vector<double> small_times;
    for (int round = 0; round < lookup_rounds; ++round) {
        large_times.push_back(lookup_seconds(large, large_paths));
        small_times.push_back(lookup_seconds(small, small_paths));
    }
    return report("2000 lookups, 200000 rows", median(large_times), "2000 rows",
                  median(small_times), 1.3);
}

} // namespace

int main() {
    try {
        // The lookups first, on tables made as the program makes its one table: on a heap that
        // has not yet held others.
        const bool lookups_within = bench_lookups();
        const bool loading_within = bench_loading();
        return lookups_within && loading_within ? 0 : 1;
    } catch (const std::exception& error) {
        std::printf("bench_titles: %s\n", error.what());
        return 1;
    }
}
