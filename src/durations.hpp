// Spans of time as the run's lines show them: the time the run took, for the tally, and the
// time it still needs, for the console's title.
#pragma once

#include <cstdint>
#include <string>

// "1 H 02 MIN 05 S", "3 MIN 00 S", "5 S": the larger units only when they are not 0, each unit
// after the first in two digits, rounded to the nearest second.
std::wstring duration_text(std::uint64_t milliseconds);

// "about 2 h 10 min left", "about 2 h left", "about 7 min left": whole minutes, rounded up, so
// that even the last seconds say "about 1 min left".
std::wstring time_left_text(std::uint64_t milliseconds);
