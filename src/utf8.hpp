// UTF-8, as the record and the log write it: a lead byte tells how many continuation bytes
// follow, each of which carries six bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace utf8 {

inline constexpr std::uint32_t one_byte_limit = 0x80;
inline constexpr std::uint32_t two_byte_limit = 0x800;
inline constexpr std::uint32_t three_byte_limit = 0x10000;
inline constexpr unsigned continuation_tag = 0x80;
inline constexpr unsigned continuation_mask = 0xC0;
inline constexpr unsigned continuation_payload = 0x3F;
inline constexpr unsigned continuation_bits = 6;
inline constexpr unsigned two_byte_lead = 0xC0;
inline constexpr unsigned three_byte_lead = 0xE0;
inline constexpr unsigned four_byte_lead = 0xF0;

// Appends a code point in its shortest form.
inline void append(std::string& out, std::uint32_t code) {
    if (code < one_byte_limit) {
        out += static_cast<char>(code);
        return;
    }
    const std::size_t trailing = code < two_byte_limit ? 1 : code < three_byte_limit ? 2 : 3;
    constexpr std::array<unsigned, 4> lead = {0, two_byte_lead, three_byte_lead, four_byte_lead};
    out += static_cast<char>(lead[trailing] | code >> (continuation_bits * trailing));
    for (std::size_t i = trailing; i-- > 0;) {
        out += static_cast<char>(continuation_tag |
                                 (code >> (continuation_bits * i) & continuation_payload));
    }
}

} // namespace utf8
