// Runs of quorvane.exe on a library, each ended outright at a chosen moment or left to finish,
// and the converters that a killed run leaves behind.
#pragma once

#include "library.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace soak {

enum class kill_plan {
    none,             // the run finishes
    after_delay,      // at a moment after the start
    during_copy,      // once a copy to another volume has begun in the destination
    during_converter, // once `converters` converters have started
    // Once a converter has started, the converter alone, with the status 0 that Wine reports for
    // a program killed from outside; the run goes on. Only a converter run that would succeed is
    // ended so, as the status then says what the run would have said.
    converter_alone,
};

struct kill_moment {
    kill_plan plan = kill_plan::none;
    // From the start, or from the event that the plan waits for.
    std::uint64_t delay_microseconds = 0;
    // How many converters a run's kill during conversion waits to see started: with several at
    // once, more than one may be running then.
    std::size_t converters = 1;
};

struct run_outcome {
    bool killed = false;         // ended by the test, not by itself
    bool ended = true;           // false when it had to be ended after too long a wait
    std::uint32_t status = 0;    // its exit status when it ended by itself
    bool converter_left = false; // a converter it started ran on after it
    // Converters that its kill left never to run (under Wine), ended by the test.
    std::uint64_t converters_never_ran = 0;
    // The converter runs (by their place in the converter's log) that one converter ended alone
    // may have been; empty when none was.
    std::vector<std::int64_t> converter_killed;
    std::uint64_t microseconds = 0;
};

// Runs quorvane.exe in the library's folder with its three paths (and its --jobs when it converts
// several images at once), its output to `output`;
// returns once the run and every converter it started have ended.
run_outcome run_quorvane(const library& lib, const std::wstring& output, const kill_moment& kill);

} // namespace soak
