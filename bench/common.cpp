/*
 * Times actions on a steady clock and reduces the repeated times to one figure that is judged as a
 * ratio to a baseline; exceptions from the callbacks pass through to the caller.
 */
#include "common.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace bench {

double seconds(const std::function<void()>& action) {
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Needs at least one time. An even count gives the upper of the two middle values: of four, index
// 2.
double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::pair<double, double> by_turns(int rounds, const std::function<double()>& measured,
                                   const std::function<double()>& baseline) {
    std::vector<std::pair<double, double>> pairs;
    for (int i = 0; i < rounds; ++i) {
        if (i % 2 == 0) {
            // Held in a local because the order in which a call's arguments are evaluated is
            // unspecified; the pair stays measured first, whichever ran first.
            const double first = measured();
            pairs.emplace_back(first, baseline());
        } else {
            const double first = baseline();
            pairs.emplace_back(measured(), first);
        }
    }
    // Sorting whole pairs by ratio keeps both returned times from one round; with 5 rounds it is
    // index 2, and `rounds` must be at least 1.
    std::sort(pairs.begin(), pairs.end(),
              [](const auto& a, const auto& b) { return a.first / a.second < b.first / b.second; });
    return pairs[pairs.size() / 2];
}

double complete_run(const std::string& what, const std::function<double()>& timed,
                    const std::function<std::string()>& shortfall) {
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        const double time = timed();
        const std::string lacked = shortfall();
        if (lacked.empty()) {
            return time;
        }
        std::printf("(%s: %s; %s)\n", what.c_str(), lacked.c_str(),
                    attempt < attempts ? "run again" : "giving up");
        // Tested after the message, so a third shortfall is printed too before it is thrown.
        if (attempt == attempts) {
            throw std::runtime_error(what + ": " + lacked);
        }
    }
}

bool report(const std::string& name, double measured, const std::string& baseline_name,
            double baseline, double target_ratio) {
    const double ratio = measured / baseline;
    const bool within = ratio <= target_ratio;
    std::printf("%s: %.1f ms against %s: %.1f ms; ratio %.2f (target <= %.2f: %s)\n", name.c_str(),
                measured * 1000, baseline_name.c_str(), baseline * 1000, ratio, target_ratio,
                within ? "within" : "OVER");
    std::fflush(stdout);
    return within;
}

} // namespace bench
