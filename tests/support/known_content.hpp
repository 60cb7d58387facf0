// Packages of known content, for the kill test: the stand-in converters write them and the test
// recomputes them, so that a package cut short, mixed up or made by a failed run shows.
//
// A package is one header line, then bytes drawn from its file name. A package of a successful
// run is the same every time its image is converted, as a real converter's would be; one that a
// failing run wrote names that run in its header, so that each is told apart from all others.
#pragma once

#include <cstdint>
#include <string>

namespace support {

// splitmix64: every pseudo-random choice of the test and of the stand-in comes from it.
inline std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

inline std::uint64_t hash_text(const std::string& text) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (char c : text) {
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    return mix(h);
}

constexpr const char* known_package_mark = "quorvane soak package ";
// The run number that marks a package of a successful run.
constexpr std::int64_t no_failed_run = -1;

inline std::string known_package_header(const std::string& name, std::uint64_t size,
                                        std::int64_t failed_run) {
    std::string header = known_package_mark + name + " " + std::to_string(size);
    if (failed_run != no_failed_run) {
        header += " failed in run " + std::to_string(failed_run);
    }
    return header + "\n";
}

// `length` bytes from `offset` on of an endless stream drawn from `seed`: any part of a large
// file is made without the parts before it.
inline std::string drawn_bytes(std::uint64_t seed, std::uint64_t offset, std::size_t length) {
    std::string out(length, '\0');
    std::uint64_t bits = mix(seed + offset / 8);
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint64_t at = offset + i;
        if (at % 8 == 0) {
            bits = mix(seed + at / 8);
        }
        out[i] = static_cast<char>((bits >> (8 * (at % 8))) & 0xff);
    }
    return out;
}

// The whole package of `size` bytes (its header cut short when the size leaves no room).
inline std::string known_package(const std::string& name, std::uint64_t size,
                                 std::int64_t failed_run = no_failed_run) {
    std::string out = known_package_header(name, size, failed_run);
    if (out.size() >= size) {
        out.resize(static_cast<std::size_t>(size));
        return out;
    }
    return out + drawn_bytes(hash_text(name), 0, static_cast<std::size_t>(size - out.size()));
}

// How one converter run of an image goes, drawn from the image's seed and the run's number.
enum class run_fate { succeeds, fails_without_package, fails_with_part, fails_with_whole };

inline run_fate fate_of(std::uint64_t seed, std::uint64_t run, unsigned fail_per_cent) {
    const std::uint64_t draw = mix(seed ^ mix(run));
    if (draw % 100 >= fail_per_cent) {
        return run_fate::succeeds;
    }
    switch ((draw >> 32) % 3) {
    case 0:
        return run_fate::fails_without_package;
    case 1:
        return run_fate::fails_with_part;
    default:
        return run_fate::fails_with_whole;
    }
}

// Where a failing run stops writing a package of `size` bytes: somewhere inside it.
inline std::uint64_t cut_of(std::uint64_t seed, std::uint64_t run, std::uint64_t size) {
    return size < 2 ? 0 : 1 + mix(seed ^ mix(run) ^ 0x5eed) % (size - 1);
}

} // namespace support
