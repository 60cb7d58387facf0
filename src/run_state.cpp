#include "run_state.hpp"

void note_stop(run_state& state, const std::wstring& path) {
    if (state.stopped_at.empty()) {
        state.stopped_at = path;
    }
}
