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

// The code points past the basic plane, which UTF-16 writes as a pair of surrogates.
inline constexpr std::uint32_t first_supplementary = 0x10000;
inline constexpr unsigned surrogate_bits = 10;

// The code point that a high and a low surrogate stand for together.
constexpr std::uint32_t code_of_pair(std::uint32_t high, std::uint32_t low) {
    return first_supplementary + ((high - first_high_surrogate) << surrogate_bits) +
           (low - first_low_surrogate);
}
