// What the kill test demands of the files after every run, and after the last run of a round.
#pragma once

#include "library.hpp"
#include "snapshot.hpp"
#include "stand_in.hpp"

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace soak {

struct violation {
    std::string kind;
    std::wstring path;
};

class checker {
  public:
    // `initial` is the library as made: all of it but the packages is the user's to keep.
    checker(const library& lib, const snapshot& initial);

    // After one run: no file under a package name in the destination differs from what the
    // converter wrote or comes from a failed run; nothing was deleted but leftovers and
    // temporaries. `runs` are the converter's runs of that run: each may have written over the
    // package it made before.
    void after_run(const snapshot& before, const snapshot& after,
                   const std::vector<support::converter_run>& runs);
    // After the last run: no temporary and no leftover is left, and every package of a
    // successful conversion is in the destination, once; copies that the converter made again
    // may lie in its folder.
    void after_last_run(const snapshot& after, const std::vector<support::converter_run>& runs);

    // The last converter run of a killed run: the program may never have seen how it ended.
    void left_unjudged(std::int64_t converter_run);
    // A violation that only the caller sees, such as a run that failed.
    void report(const std::string& kind, const std::wstring& path, std::uint64_t hash = 0);
    // Those found since the last call.
    std::vector<violation> take_new();
    std::size_t count() const {
        return seen_.size();
    }

  private:
    void check_destination(const snapshot& after);
    void check_kept(const snapshot& after);
    void check_packages_kept(const snapshot& before, const snapshot& after,
                             const std::vector<support::converter_run>& runs);
    void check_nothing_temporary(const snapshot& after);
    void check_filed_once(const snapshot& after, const std::vector<support::converter_run>& runs);
    // The waiting packages' titles, and those of which the program saw a conversion succeed.
    std::set<const title*> successful_titles(const std::vector<support::converter_run>& runs) const;
    const title* title_named(const std::string& package_name) const;
    // The titles whose packages the converter makes from the image of the run.
    std::vector<const title*> titles_of_run(const support::converter_run& run) const;

    const library& lib_;
    std::map<std::wstring, std::uint64_t> kept_; // path and hash of each file to keep
    std::set<std::int64_t> unjudged_;
    std::set<std::string> seen_;
    std::vector<violation> new_;
};

} // namespace soak
