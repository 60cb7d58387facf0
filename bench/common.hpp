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

// The times of `measured` and `baseline` in the round whose ratio is the median of `rounds`
// rounds, run by turns, each round starting with the one the last round ended with. The two runs
// of a round are side by side in time, so a machine growing busier or quieter between rounds
// moves both and favours neither.
std::pair<double, double> by_turns(int rounds, const std::function<double()>& measured,
                                   const std::function<double()>& baseline);

// The time of one whole run. Now and then Wine fails to start one of a run's many converter
// processes: a run that did less than its work is made again, at most three times, and said so.
// `timed` prepares and times one run; `shortfall` then says what it lacked, or nothing.
double complete_run(const std::string& what, const std::function<double()>& timed,
                    const std::function<std::string()>& shortfall);

// Prints the two times, their ratio and whether it is within the target, and says whether it
// is: a benchmark over its target fails, so that `make bench` does.
[[nodiscard]] bool report(const std::string& name, double measured,
                          const std::string& baseline_name, double baseline, double target_ratio);

} // namespace bench
