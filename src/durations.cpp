/*
 * Turns millisecond counts into text with integer arithmetic alone. One function rounds to the
 * nearest second before it splits the total into units; the other rounds up to whole minutes.
 * Neither keeps any state.
 */
#include "durations.hpp"

namespace {

constexpr std::uint64_t millisecond_per_second = 1000;
constexpr std::uint64_t seconds_per_minute = 60;
constexpr std::uint64_t minutes_per_hour = 60;
constexpr std::uint64_t two_digits = 10;

std::wstring padded(std::uint64_t value) {
    return (value < two_digits ? L"0" : L"") + std::to_wstring(value);
}

} // namespace

std::wstring duration_text(std::uint64_t milliseconds) {
    // Half a second is added before the division, so 1499 gives 1 and 1500 gives 2. Rounding
    // before the split carries over: 59500 becomes 60 seconds and reads "1 MIN 00 S".
    const std::uint64_t total =
        (milliseconds + millisecond_per_second / 2) / millisecond_per_second;
    const std::uint64_t seconds = total % seconds_per_minute;
    const std::uint64_t minutes = total / seconds_per_minute % minutes_per_hour;
    const std::uint64_t hours = total / seconds_per_minute / minutes_per_hour;
    if (hours > 0) {
        return std::to_wstring(hours) + L" H " + padded(minutes) + L" MIN " + padded(seconds) +
               L" S";
    }
    if (minutes > 0) {
        return std::to_wstring(minutes) + L" MIN " + padded(seconds) + L" S";
    }
    return std::to_wstring(seconds) + L" S";
}

std::wstring time_left_text(std::uint64_t milliseconds) {
    constexpr std::uint64_t minute = seconds_per_minute * millisecond_per_second;
    const std::uint64_t total = milliseconds / minute + (milliseconds % minute > 0 ? 1 : 0);
    // At least one minute is kept, as 0 would skip both units below and leave a text without a
    // number.
    const std::uint64_t whole_minutes = total > 0 ? total : 1;
    const std::uint64_t hours = whole_minutes / minutes_per_hour;
    const std::uint64_t minutes = whole_minutes % minutes_per_hour;
    std::wstring text = L"about ";
    if (hours > 0) {
        text += std::to_wstring(hours) + L" h" + (minutes > 0 ? L" " : L"");
    }
    if (minutes > 0) {
        text += std::to_wstring(minutes) + L" min";
    }
    return text + L" left";
}
