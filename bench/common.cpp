#include "common.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace bench {

double seconds(const std::function<void()>& action) {
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::pair<double, double> by_turns(int rounds, const std::function<double()>& measured,
                                   const std::function<double()>& baseline) {
    std::vector<double> measured_times;
    std::vector<double> baseline_times;
    for (int i = 0; i < rounds; ++i) {
        if (i % 2 == 0) {
            measured_times.push_back(measured());
            baseline_times.push_back(baseline());
        } else {
            baseline_times.push_back(baseline());
            measured_times.push_back(measured());
        }
    }
    return {median(measured_times), median(baseline_times)};
}

void report(const std::string& name, double measured, const std::string& baseline_name,
            double baseline, double target_ratio) {
    const double ratio = measured / baseline;
    std::printf("%s: %.1f ms against %s: %.1f ms; ratio %.2f (target <= %.2f: %s)\n", name.c_str(),
                measured * 1000, baseline_name.c_str(), baseline * 1000, ratio, target_ratio,
                ratio <= target_ratio ? "within" : "OVER");
    std::fflush(stdout);
}

} // namespace bench
