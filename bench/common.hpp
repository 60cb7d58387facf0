// What every benchmark shares: timing and the report line. A figure is always a ratio against
// a baseline measured in the same run, since these machines are noisy.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace bench {

// Seconds taken by one call.
double seconds(const std::function<void()>& action);
// The median of `rounds` timings.
double median_seconds(int rounds, const std::function<void()>& action);

// Prints the two times, their ratio and whether it is within the target.
void report(const std::string& name, double measured, const std::string& baseline_name,
            double baseline, double target_ratio);

} // namespace bench
