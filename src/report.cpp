#include "report.hpp"

void stop_at(run_state& state, run_reporter& report, const std::wstring& path) {
    if (state.stopped_at.empty()) {
        state.stopped_at = path;
        report.run_stopped(path);
    }
}
