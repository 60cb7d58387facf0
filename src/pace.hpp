// The pace of a run: how long its images take, measured as they convert, and the time that
// the rest will take at that pace.
#pragma once

#include "listing.hpp"
#include "platform/platform.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

// Milliseconds since it was made.
class stopwatch {
  public:
    [[nodiscard]] std::uint64_t milliseconds() const;

  private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The pace of a run: the size of each image, and the bytes and time of those converted so far;
// side by side, also the bytes of every image ended, converted or not.
struct run_pace {
    std::vector<std::uint64_t> sizes; // in the order of the images; 0 for one that cannot be read
    std::uint64_t bytes_done = 0;
    std::uint64_t milliseconds_done = 0;
    std::uint64_t bytes_ended = 0;
};
run_pace pace_of(system_interface& system, const path_list& images);
void note_converted(run_pace& pace, std::size_t index, std::uint64_t milliseconds);
// The time that the images from `index` on will take at the pace so far; nothing before an image
// has converted, or when those converted had no bytes.
std::optional<std::uint64_t> milliseconds_left(const run_pace& pace, std::size_t index);

// Side by side, images overlap and end out of turn: the time that those converted took is the
// time since converting began, and what is left is every image not yet ended, skipped or not.
void note_ended_side_by_side(run_pace& pace, std::size_t index, bool converted,
                             std::uint64_t milliseconds_since_start);
// The time that the images not yet ended will take at that pace; nothing before an image has
// converted, or once every image has ended.
std::optional<std::uint64_t> milliseconds_left_side_by_side(const run_pace& pace);
