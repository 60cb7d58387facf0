/*
 * Estimates the time left by scaling the bytes still to convert by the milliseconds per byte so
 * far. The sizes are gathered first, and the note functions then update the same run_pace that the
 * estimates read. Converting in turn sums the time of each image, side by side stores elapsed
 * time, so one run_pace must not mix the two.
 */
#include "pace.hpp"

#include <numeric>

std::uint64_t stopwatch::milliseconds() const {
    const auto taken = std::chrono::steady_clock::now() - start_;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(taken).count());
}

run_pace pace_of(system_interface& system, const path_list& images) {
    run_pace pace;
    for (const std::wstring& image : images) {
        const result<platform::file_stamp> stamp = system.stamp_of(image);
        // An unreadable image still takes a slot, so that indexes match the list.
        pace.sizes.push_back(stamp ? stamp->size : 0);
    }
    return pace;
}

void note_converted(run_pace& pace, std::size_t index, std::uint64_t milliseconds) {
    pace.bytes_done += pace.sizes.at(index);
    pace.milliseconds_done += milliseconds;
}

namespace {

// The time that `bytes_left` will take at the pace so far.
std::uint64_t at_pace(const run_pace& pace, std::uint64_t bytes_left) {
    // In floating point: bytes times milliseconds passes 64 bits for a large library.
    const double left = static_cast<double>(bytes_left) *
                        static_cast<double>(pace.milliseconds_done) /
                        static_cast<double>(pace.bytes_done);
    return static_cast<std::uint64_t>(left);
}

} // namespace

std::optional<std::uint64_t> milliseconds_left(const run_pace& pace, std::size_t index) {
    if (pace.bytes_done == 0 || index >= pace.sizes.size()) {
        return std::nullopt;
    }
    const auto first = pace.sizes.begin() + static_cast<std::ptrdiff_t>(index);
    // Sizes 100, 300 and 200 with the first done in 50 ms: from index 1, 500 * 50 / 100 gives 250
    // ms.
    return at_pace(pace, std::accumulate(first, pace.sizes.end(), std::uint64_t{0}));
}

void note_ended_side_by_side(run_pace& pace, std::size_t index, bool converted,
                             std::uint64_t milliseconds_since_start) {
    pace.bytes_ended += pace.sizes.at(index);
    if (converted) {
        pace.bytes_done += pace.sizes.at(index);
        // Assigned, not added: overlapping times would count twice.
        pace.milliseconds_done = milliseconds_since_start;
    }
}

std::optional<std::uint64_t> milliseconds_left_side_by_side(const run_pace& pace) {
    const std::uint64_t bytes =
        std::accumulate(pace.sizes.begin(), pace.sizes.end(), std::uint64_t{0});
    // This also keeps the unsigned subtraction below from wrapping.
    if (pace.bytes_done == 0 || pace.bytes_ended >= bytes) {
        return std::nullopt;
    }
    return at_pace(pace, bytes - pace.bytes_ended);
}
