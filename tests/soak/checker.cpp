/*
 * Compares snapshots of the library's files by path and content hash, and gathers what breaks the
 * rules as violations. The constructor fixes which files must never change; after_run then judges
 * the state around one run, and after_last_run judges what a finished round leaves behind. Their
 * findings go through report, which drops repeats, and wait for take_new. The numbers given to
 * left_unjudged change how later checks treat those converter runs, so they have to be given
 * before the checks.
 */
#include "checker.hpp"

#include "text.hpp"

#include <unordered_set>

namespace soak {

namespace {

// Without a backslash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
// returned.
std::wstring file_name(const std::wstring& path) {
    return path.substr(path.find_last_of(L'\\') + 1);
}

bool is_good_package(const file_state& state) {
    return state.package.whole && state.package.failed_run == support::no_failed_run;
}

} // namespace

// Keeps a reference to `lib`, and later pointers into its titles, so the library must outlive the
// checker and its titles must stay put.
checker::checker(const library& lib, const snapshot& initial) : lib_(lib) {
    for (const auto& [path, state] : initial) {
        if (!state.package.is_package) {
            kept_[path] = state.hash;
        }
    }
}

void checker::after_run(const snapshot& before, const snapshot& after,
                        const std::vector<support::converter_run>& runs) {
    check_destination(after);
    check_kept(after);
    check_packages_kept(before, after, runs);
}

void checker::after_last_run(const snapshot& after,
                             const std::vector<support::converter_run>& runs) {
    check_nothing_temporary(after);
    check_filed_once(after, runs);
}

// The hash is part of the key, so a path whose wrong content changes to other wrong content counts
// again. Callers that pass no hash get one count per kind and path.
void checker::report(const std::string& kind, const std::wstring& path, std::uint64_t hash) {
    // A file found wrong stays wrong at the later checks of the round; it counts once.
    if (seen_.insert(kind + "|" + support::utf8(path) + "|" + std::to_string(hash)).second) {
        new_.push_back({kind, path});
    }
}

void checker::left_unjudged(std::int64_t converter_run) {
    unjudged_.insert(converter_run);
}

// Empties only new_. seen_ stays, so a violation already taken is not handed out again and count()
// keeps the round's total.
std::vector<violation> checker::take_new() {
    std::vector<violation> out;
    out.swap(new_);
    return out;
}

void checker::check_destination(const snapshot& after) {
    for (const auto& [path, state] : after) {
        // A kept file may itself end in .nsp here without being a package; check_kept judges it
        // instead.
        if (!is_below(path, lib_.destination) || kept_.count(path) != 0 ||
            !ends_with(path, L".nsp")) {
            continue;
        }
        const package_info& package = state.package;
        if (package.is_package && package.failed_run != support::no_failed_run) {
            report(unjudged_.count(package.failed_run) != 0
                       ? "comes from a failed conversion that a killed run left unjudged"
                       : "comes from a failed conversion",
                   path, state.hash);
        } else if (!package.is_package || !package.whole) {
            report("differs from what the converter wrote", path, state.hash);
        } else {
            // Title names are looked up by the package's own content, so a whole package under
            // another title's file name is caught too.
            const title* t = title_named(package.name);
            if (t == nullptr || t->filed_name != file_name(path)) {
                report("filed under a name not its own", path, state.hash);
            }
        }
    }
}

void checker::check_kept(const snapshot& after) {
    for (const auto& [path, hash] : kept_) {
        auto now = after.find(path);
        if (now == after.end() || now->second.hash != hash) {
            report("kept file changed or deleted", path);
        }
    }
    for (const auto& [path, state] : after) {
        if (is_below(path, lib_.images) && kept_.count(path) == 0) {
            report("file added to the image folder", path);
        }
    }
}

// A package may move, be copied or be set aside; its content must not vanish. Only the converter
// may write over a package it made before, when it makes it again.
void checker::check_packages_kept(const snapshot& before, const snapshot& after,
                                  const std::vector<support::converter_run>& runs) {
    // Every run on an image counts, whatever its outcome, since even a failing one may have
    // written over the package.
    std::set<const title*> remade;
    for (const support::converter_run& run : runs) {
        for (const title* t : titles_of_run(run)) {
            remade.insert(t);
        }
    }
    // Contents, not paths: a moved package is still found, and losing one of two identical copies
    // is no violation.
    std::unordered_set<std::uint64_t> hashes;
    for (const auto& [path, state] : after) {
        hashes.insert(state.hash);
    }
    for (const auto& [path, state] : before) {
        if (!state.package.is_package || hashes.count(state.hash) != 0) {
            continue;
        }
        // Temporaries, and files already found wrong, may go.
        if (is_below(path, lib_.destination) &&
            !(ends_with(path, L".nsp") && is_good_package(state))) {
            continue;
        }
        const title* t = title_named(state.package.name);
        // Excused only at a path where the converter itself writes this title; the same loss
        // elsewhere is reported.
        if (t != nullptr && remade.count(t) != 0 && is_made_at(lib_, *t, path)) {
            continue;
        }
        report("package deleted", path, state.hash);
    }
}

void checker::check_nothing_temporary(const snapshot& after) {
    for (const auto& [path, state] : after) {
        if (kept_.count(path) != 0 || ends_with(path, L".nsp") ||
            same_path(path, support::converter_log_path(lib_.log_folder))) {
            continue;
        }
        // Tested before the general case, so that a leftover in the work folder gets its own kind.
        if (is_below(path, lib_.work_folder) && is_leftover(path)) {
            report("leftover not cleaned", path);
        } else if (is_below(path, lib_.destination) ||
                   !(state.package.is_package || state.package.header_only)) {
            // Outside the destination a package, whatever its writer left of it, may lie set
            // aside under another name.
            report("temporary left", path);
        }
    }
}

std::set<const title*>
checker::successful_titles(const std::vector<support::converter_run>& runs) const {
    std::set<const title*> succeeded;
    for (const title& t : lib_.titles) {
        // A title without an image had its package waiting from the start, so it needs no
        // converter run.
        if (t.image.empty()) {
            succeeded.insert(&t);
        }
    }
    // A converter run's number is its place in the converter's log. A success that the
    // program could not see may have been set aside like a failure.
    for (std::size_t run = 0; run < runs.size(); ++run) {
        // The index serves as the run's number, so `runs` must start at the log's first run; a
        // partial list would shift every fate. One image may yield several titles.
        for (const title* t : titles_of_run(runs[run])) {
            if (unjudged_.count(static_cast<std::int64_t>(run)) == 0 &&
                support::fate_of(t->seed, run, t->fail_per_cent) == support::run_fate::succeeds) {
                succeeded.insert(t);
            }
        }
    }
    return succeeded;
}

void checker::check_filed_once(const snapshot& after,
                               const std::vector<support::converter_run>& runs) {
    for (const title* t : successful_titles(runs)) {
        const std::uint64_t good = support::hash_text(good_package(lib_, *t));
        std::size_t filed = 0;
        std::size_t copies = 0;
        for (const auto& [path, state] : after) {
            if (state.hash == good) {
                ++copies;
                filed += is_below(path, lib_.destination) ? 1u : 0u;
            }
        }
        // Used only to name the place in a report. A title without a filed name is not expected in
        // the destination, so its place is the converter's folder.
        const std::wstring where = t->filed_name.empty()
                                       ? lib_.converter_folder + L"\\" + t->package_path
                                       : lib_.destination + L"\\" + t->filed_name;
        // With three copies, one of them filed, nothing is reported; one copy and none filed gives
        // "never filed", but only for a title that has a filed name; two filed gives "filed more
        // than once".
        if (copies == 0) {
            report("package lost", where);
        } else if (!t->filed_name.empty() && filed == 0) {
            report("never filed", where);
        } else if (filed > 1) {
            report("filed more than once", where);
        }
    }
}

// Returns a pointer into lib_.titles, so the sets of titles can compare by address; null when no
// title has that name.
const title* checker::title_named(const std::string& package_name) const {
    for (const title& t : lib_.titles) {
        if (t.package_name == package_name) {
            return &t;
        }
    }
    return nullptr;
}

// The first argument is taken as the image's path; a run without arguments yields no titles.
std::vector<const title*> checker::titles_of_run(const support::converter_run& run) const {
    return run.arguments.empty() ? std::vector<const title*>{}
                                 : titles_of_image(lib_, run.arguments[0]);
}

} // namespace soak
