// The kill test. It runs quorvane.exe again and again on generated libraries, ends it outright
// at random moments (during copies to another volume, while a converter runs, anywhere), lets a
// converter that a killed run started finish, and ends each round with a run left to finish.
// After every run it checks the files (checker.hpp).
//
//   soak [--kills N] [--seed S] [--no-faults] [--faithful] [--jobs J]
//
// It goes on until N kill points (default 300) have been made. The seed, printed first, replays
// the same libraries, failures and kill moments; QUORVANE_SOAK_SEED gives it too. With
// --no-faults the converter never fails and the title list names no file that cannot be made:
// only kills. With --faithful the converter is the stand-in that behaves as the real one (its
// PFS0 packages in its current directory, several from one image, a copy of itself writing on
// after it has ended), and some kills end the converter alone, with the status 0 that Wine
// reports for it, while the run goes on. With --jobs J the runs convert J images at once, each
// round with a stand-in drawn at random unless --faithful names it, and some kills wait until
// several converters run. The last line reads "N kill points, M violations"; the exit status is
// 1 when M is not 0.
#include "checker.hpp"
#include "files.hpp"
#include "library.hpp"
#include "processes.hpp"
#include "snapshot.hpp"
#include "stand_in.hpp"
#include "text.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace {

using namespace soak;

struct options {
    std::uint64_t kills = 300;
    std::uint64_t seed = 0;
    bool faults = true;
    bool faithful = false;
    std::size_t jobs = 1;
};

options read_options(int argc, char** argv) {
    options out;
    const char* from_environment = std::getenv("QUORVANE_SOAK_SEED");
    out.seed = from_environment != nullptr
                   ? std::strtoull(from_environment, nullptr, 10)
                   : support::mix(GetTickCount64() ^ (std::uint64_t{GetCurrentProcessId()} << 32));
    for (int i = 1; i < argc; ++i) {
        const bool valued = i + 1 < argc;
        if (valued && std::strcmp(argv[i], "--kills") == 0) {
            out.kills = std::strtoull(argv[++i], nullptr, 10);
        } else if (valued && std::strcmp(argv[i], "--seed") == 0) {
            out.seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--no-faults") == 0) {
            out.faults = false;
        } else if (std::strcmp(argv[i], "--faithful") == 0) {
            out.faithful = true;
        } else if (valued && std::strcmp(argv[i], "--jobs") == 0) {
            out.jobs = std::max<std::size_t>(1, std::strtoull(argv[++i], nullptr, 10));
        } else {
            throw std::runtime_error(std::string("unknown option ") + argv[i]);
        }
    }
    return out;
}

struct totals {
    std::uint64_t rounds = 0;
    std::uint64_t runs = 0;
    std::uint64_t kill_points = 0;
    std::uint64_t during_copies = 0;
    std::uint64_t converters_left = 0;
    std::uint64_t job_folders_left = 0;
    std::uint64_t converters_alone = 0;
    std::uint64_t converters_never_ran = 0;
    std::uint64_t violations = 0;
    std::map<std::string, std::uint64_t> by_kind;
    // How long a run that finishes takes, for kills at a random moment of one.
    std::uint64_t full_run_microseconds = 2000000;
};

std::size_t image_count(const library& lib) {
    std::set<std::wstring> images;
    for (const title& t : lib.titles) {
        if (!t.image.empty()) {
            images.insert(t.image);
        }
    }
    return images.size();
}

// Most kills wait for a moment worth hitting; the rest fall anywhere in a run. With the faithful
// converter some end the converter alone. With several images at once, a kill during conversion
// waits for one to all of the converters that may run together.
kill_moment choose_kill(random_source& random, const library& lib, std::uint64_t full_run) {
    if (lib.mode == converter_mode::faithful && random.chance(35)) {
        return {kill_plan::converter_alone, random.below(60000)};
    }
    const bool across_volumes = lib.across_volumes;
    const std::uint64_t draw = random.below(100);
    if (across_volumes && draw < 40) {
        return {kill_plan::during_copy, random.below(4000)};
    }
    if (draw < 65) {
        const std::size_t together = std::min(lib.jobs, image_count(lib));
        return {kill_plan::during_converter, random.below(60000), 1 + random.below(together)};
    }
    return {kill_plan::after_delay, random.below(full_run)};
}

std::wstring scratch_root(const std::wstring& base, std::uint64_t round) {
    return base + L"\\quorvane-soak\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(round);
}

std::wstring temporary_folder() {
    wchar_t buffer[MAX_PATH];
    DWORD size = GetTempPathW(MAX_PATH, buffer);
    return std::wstring(buffer, size > 0 ? size - 1 : 0);
}

std::wstring shown_path(const library& lib, const std::wstring& path) {
    if (is_below(path, lib.destination)) {
        return L"dest" + path.substr(lib.destination.size());
    }
    return is_below(path, lib.root) ? path.substr(lib.root.size() + 1) : path;
}

// A kill fell during a copy when it left a file in the destination that is new or changed and
// not a whole package under a package's name.
bool copy_unfinished(const library& lib, const snapshot& before, const snapshot& after) {
    return std::any_of(after.begin(), after.end(), [&](const auto& file) {
        const auto& [path, state] = file;
        if (!is_below(path, lib.destination) || (ends_with(path, L".nsp") && state.package.whole)) {
            return false;
        }
        auto was = before.find(path);
        return was == before.end() || was->second.hash != state.hash;
    });
}

// A killed run that converted several images at once may leave job folders for the next.
bool holds_job_folder(const library& lib, const snapshot& files) {
    const std::wstring jobs = lib.converter_folder + L"\\quorvane-jobs";
    return std::any_of(files.begin(), files.end(),
                       [&](const auto& file) { return is_below(file.first, jobs); });
}

class round_runner {
  public:
    round_runner(std::uint64_t number, std::uint64_t seed, const options& opts, totals& sum)
        : number_(number), random_(seed), faults_(opts.faults), faithful_(opts.faithful),
          jobs_(opts.jobs), sum_(sum) {}

    void run() {
        const std::wstring other = support::other_drive();
        const bool across = !other.empty() && random_.chance(75);
        const std::wstring root = scratch_root(temporary_folder(), number_);
        const std::wstring away = across ? scratch_root(other, number_) : L"";
        support::remove_tree(root);
        support::make_folders(root + L"\\runs");
        const bool faithful = faithful_ || (jobs_ > 1 && random_.chance(50));
        library lib =
            make_library(random_, root, away, faults_,
                         faithful ? converter_mode::faithful : converter_mode::specified, jobs_);
        play(lib);
        support::remove_tree(root);
        if (across) {
            support::remove_tree(away);
        }
    }

  private:
    void play(const library& lib) {
        snapshot_taker taker(
            {lib.images, lib.converter_folder, lib.destination, lib.root + L"\\titles.dat"});
        snapshot before = taker.take();
        checker check(lib, before);
        std::size_t logged = 0;
        std::uint64_t kills = 0;
        const std::uint64_t killed_runs = 2 + random_.below(5);
        for (std::uint64_t run = 0; run <= killed_runs; ++run) {
            const bool last = run == killed_runs;
            const kill_moment moment =
                last ? kill_moment{} : choose_kill(random_, lib, sum_.full_run_microseconds);
            const run_outcome outcome =
                run_quorvane(lib, lib.root + L"\\runs\\" + std::to_wstring(run) + L".txt", moment);
            const snapshot after = taker.take();
            count(outcome, last, kills, copy_unfinished(lib, before, after));
            sum_.job_folders_left += outcome.killed && holds_job_folder(lib, after) ? 1u : 0u;
            const std::vector<support::converter_run> all = support::converter_log(lib.log_folder);
            const std::vector<support::converter_run> during(
                all.begin() + static_cast<std::ptrdiff_t>(logged), all.end());
            logged = all.size();
            // The converters that ran when the run was killed: the last ones logged.
            if (outcome.killed) {
                for (std::size_t k = 1; k <= std::min(lib.jobs, during.size()); ++k) {
                    check.left_unjudged(static_cast<std::int64_t>(logged - k));
                }
            }
            // The run took that converter's status 0 for a success that nobody saw.
            for (const std::int64_t converter_run : outcome.converter_killed) {
                check.left_unjudged(converter_run);
            }
            check.after_run(before, after, during);
            // A run that was not killed ends by itself, whatever its converter did.
            if (!outcome.ended) {
                check.report("run did not end", lib.root);
            }
            if (last) {
                judge_last_run(check, lib, outcome);
                check.after_last_run(after, all);
            }
            print(check, lib, run);
            before = after;
        }
        std::printf("round %llu: %zu titles, %s, %llu kill points, %zu violations\n",
                    static_cast<unsigned long long>(number_), lib.titles.size(),
                    lib.across_volumes ? "across volumes" : "one volume",
                    static_cast<unsigned long long>(kills), check.count());
        std::fflush(stdout);
        sum_.violations += check.count();
        ++sum_.rounds;
    }

    void count(const run_outcome& outcome, bool last, std::uint64_t& kills, bool during_copy) {
        ++sum_.runs;
        if (outcome.killed) {
            ++kills;
            ++sum_.kill_points;
            sum_.during_copies += during_copy ? 1 : 0;
            sum_.converters_left += outcome.converter_left ? 1 : 0;
        }
        if (!outcome.converter_killed.empty()) {
            ++kills;
            ++sum_.kill_points;
            ++sum_.converters_alone;
        }
        sum_.converters_never_ran += outcome.converters_never_ran;
        if (last && outcome.ended) {
            sum_.full_run_microseconds = outcome.microseconds;
        }
    }

    static void judge_last_run(checker& check, const library& lib, const run_outcome& outcome) {
        if (outcome.ended && outcome.status != 0) {
            check.report("run ended with status " +
                             std::to_string(static_cast<std::int32_t>(outcome.status)),
                         lib.root);
        }
    }

    void print(checker& check, const library& lib, std::uint64_t run) {
        for (const violation& v : check.take_new()) {
            ++sum_.by_kind[v.kind];
            std::printf("  round %llu run %llu: %s: %s\n", static_cast<unsigned long long>(number_),
                        static_cast<unsigned long long>(run), v.kind.c_str(),
                        support::utf8(shown_path(lib, v.path)).c_str());
        }
    }

    std::uint64_t number_;
    random_source random_;
    bool faults_;
    bool faithful_;
    std::size_t jobs_;
    totals& sum_;
};

int soak_main(const options& opts) {
    std::printf("seed %llu (replay with --seed %llu or QUORVANE_SOAK_SEED=%llu)\n",
                static_cast<unsigned long long>(opts.seed),
                static_cast<unsigned long long>(opts.seed),
                static_cast<unsigned long long>(opts.seed));
    std::printf("converter: %s", opts.faithful   ? "the faithful stand-in"
                                 : opts.jobs > 1 ? "either stand-in, drawn for each round"
                                                 : "the stand-in of the specified contract");
    if (opts.jobs > 1) {
        std::printf(", %zu images at once", opts.jobs);
    }
    std::printf("\n");
    if (support::other_drive().empty()) {
        std::printf("no other volume mapped to Q:, every round on one volume\n");
    }
    std::fflush(stdout);
    const ULONGLONG started = GetTickCount64();
    totals sum;
    while (sum.kill_points < opts.kills) {
        round_runner(sum.rounds + 1, support::mix(opts.seed + sum.rounds), opts, sum).run();
    }
    std::printf("%llu rounds, %llu runs in %.0f s; kill points: %llu during copies to another "
                "volume, %llu with a converter left running, %llu with job folders left, %llu of "
                "the converter alone; %llu converters that never ran were ended\n",
                static_cast<unsigned long long>(sum.rounds),
                static_cast<unsigned long long>(sum.runs),
                static_cast<double>(GetTickCount64() - started) / 1000.0,
                static_cast<unsigned long long>(sum.during_copies),
                static_cast<unsigned long long>(sum.converters_left),
                static_cast<unsigned long long>(sum.job_folders_left),
                static_cast<unsigned long long>(sum.converters_alone),
                static_cast<unsigned long long>(sum.converters_never_ran));
    for (const auto& [kind, n] : sum.by_kind) {
        std::printf("  %llu %s\n", static_cast<unsigned long long>(n), kind.c_str());
    }
    std::printf("%llu kill points, %llu violations\n",
                static_cast<unsigned long long>(sum.kill_points),
                static_cast<unsigned long long>(sum.violations));
    return sum.violations == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return soak_main(read_options(argc, argv));
    } catch (const std::exception& error) {
        std::printf("soak: %s\n", error.what());
        return 2;
    }
}
