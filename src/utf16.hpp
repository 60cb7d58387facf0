// UTF-16's surrogates: a high one, then a low one, make a pair that stands for one code point
// past the basic plane; either half alone stands for nothing.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t first_high_surrogate = 0xD800;
inline constexpr std::uint32_t last_high_surrogate = 0xDBFF;
inline constexpr std::uint32_t first_low_surrogate = 0xDC00;
inline constexpr std::uint32_t last_low_surrogate = 0xDFFF;

constexpr bool is_high_surrogate(std::uint32_t unit) {
    return unit >= first_high_surrogate && unit <= last_high_surrogate;
}

constexpr bool is_low_surrogate(std::uint32_t unit) {
    return unit >= first_low_surrogate && unit <= last_low_surrogate;
}

constexpr bool is_surrogate(std::uint32_t unit) {
    return unit >= first_high_surrogate && unit <= last_low_surrogate;
}
