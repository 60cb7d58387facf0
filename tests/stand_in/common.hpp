// What both stand-in converters do alike: the statuses that tell a test bed's fault from the
// converter's own, the log of their starts, the verbs that talk to the console and end the run,
// and the fate that the kill test draws for a run.
#pragma once

#include "known_content.hpp"
#include "script.hpp"
#include "stand_in.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace stand_in {

// Started without an image.
constexpr int no_image_status = 2;
// A script line that no verb takes.
constexpr int script_failure_status = 97;
// The test bed refused one of its files.
constexpr int test_bed_failure_status = 98;

// Appends the run to the log in `log_folder` (see tests/support/stand_in.hpp), or in the folder
// that QUORVANE_STAND_IN_LOG_FOLDER names; its number, its place in the log from 0.
std::uint64_t log_start(const std::wstring& log_folder, const support::converter_run& run);

// Whether the work folder holds leftovers (.nca, .xml, .tik, .cert) anywhere below it.
bool holds_leftovers(const std::wstring& work_folder);

std::wstring current_directory();

// print, wait, wait-zero, exit, kill-parent and spin; exit sets `status`, the status the run ends
// with.
std::vector<support::verb> console_verbs(int& status);

// How run number `run` (from log_start) goes, for the kill test.
struct drawn_fate {
    std::uint64_t seed = 0;
    std::uint64_t run = 0;
    support::run_fate fate = support::run_fate::succeeds;
};
drawn_fate draw_fate(std::uint64_t run, unsigned fail_per_cent, std::uint64_t seed);
// The check of fail-sometimes: its first argument is a chance in per cent.
std::string chance_check(const support::instruction& i);

// Runs `body` and gives its status; a script error ends it with script_failure_status and any other
// exception with test_bed_failure_status, each with a line on standard error that begins with
// `name`. An exception left to the runtime would bring up Wine's debugger instead.
int guarded(const char* name, const std::function<int()>& body);

} // namespace stand_in
