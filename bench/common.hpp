// What every benchmark shares: timing and the report line. A figure is always a ratio against
// a baseline measured in the same run, since these machines are noisy.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Seconds taken by one call.
double seconds(const std::function<void()>& action);
double median(std::vector<double> times);

// The medians of `measured` and `baseline` over `rounds` rounds, run by turns, each round
// starting with the one the last round ended with, so that a machine growing busier or quieter
// favours neither.
std::pair<double, double> by_turns(int rounds, const std::function<double()>& measured,
                                   const std::function<double()>& baseline);

// Prints the two times, their ratio and whether it is within the target.
void report(const std::string& name, double measured, const std::string& baseline_name,
            double baseline, double target_ratio);

} // namespace bench
