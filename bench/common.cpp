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

double median_seconds(int rounds, const std::function<void()>& action) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        times.push_back(seconds(action));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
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
