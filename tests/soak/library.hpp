// A generated library for the kill test: images for the stand-in converter, the title list, the
// converter's folder with what a user keeps there, and the destination.
#pragma once

#include "known_content.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace soak {

class random_source {
  public:
    explicit random_source(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        return support::mix(state_++);
    }
    // 0 to n - 1.
    std::uint64_t below(std::uint64_t n) {
        return next() % n;
    }
    bool chance(unsigned per_cent) {
        return below(100) < per_cent;
    }

  private:
    std::uint64_t state_;
};

// One title: the package its converter makes, or that an earlier run left waiting.
struct title {
    std::string package_name;  // "0100....nsp", the name the known content is drawn from
    std::wstring package_path; // where the converter leaves it
    std::uint64_t size = 0;
    // Its name in the destination; empty when the program must leave it where it is (not in the
    // title list, or a name that no file may have).
    std::wstring filed_name;
    std::wstring image; // empty for a package waiting from an earlier run; shared by the titles
                        // that the faithful converter makes from one image
    unsigned fail_per_cent = 0;
    std::uint64_t seed = 0;
};

// Which stand-in plays the converter: the one that keeps to the converter's contract as first
// written, or the one that behaves as the real converter does (its keys, work folder and PFS0
// packages relative to its current directory, several packages for an image, a copy of itself
// that writes on after it has ended).
enum class converter_mode { specified, faithful };

struct library {
    converter_mode mode = converter_mode::specified;
    // How many images a run converts at once (its --jobs); above 1 each converter runs in a job
    // folder of its own below the converter's folder.
    std::size_t jobs = 1;
    std::wstring root; // the current directory of the runs, holding titles.dat
    std::wstring images;
    std::wstring converter_folder;
    std::wstring converter;
    std::wstring work_folder;
    // Where the converter's log is: beside it, or with several at once outside its folder, where
    // no job folder gets a copy of it.
    std::wstring log_folder;
    std::wstring destination;
    bool across_volumes = false;
    std::vector<title> titles;
};

// Makes a library below `root`, with its destination below `other_volume` when that is not
// empty, for runs that convert `jobs` images at once. Everything it writes before the first run
// is what the program must keep, except the waiting packages. Without faults no conversion fails
// and no title row names a file that no name may have.
library make_library(random_source& random, const std::wstring& root,
                     const std::wstring& other_volume, bool with_faults, converter_mode mode,
                     std::size_t jobs);

// The bytes of the title's package as a successful conversion writes it.
std::string good_package(const library& lib, const title& t);

// The titles whose packages the converter makes from that image.
std::vector<const title*> titles_of_image(const library& lib, const std::wstring& image_path);

bool ends_with(const std::wstring& text, const std::wstring& tail);
bool is_leftover(const std::wstring& path);
bool is_below(const std::wstring& path, const std::wstring& folder);
// Paths compared as the file system compares them, in either letter case.
bool same_path(const std::wstring& a, const std::wstring& b);
// Whether `path` is where the converter makes the title's package: below its folder or, with
// several at once, below a job folder.
bool is_made_at(const library& lib, const title& t, const std::wstring& path);

} // namespace soak
