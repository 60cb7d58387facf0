// The passes of a run over its checked paths, one after another: what a killed run's conversion
// left set aside, the waiting packages filed, then each image converted and its packages filed,
// the last cleanup, and the run's end told. Or, in a dry run, the same judgements told and
// nothing done. Every call to the system goes through `system`, and every event to `report`.
#pragma once

#include "platform/platform.hpp"
#include "report.hpp"
#include "run_state.hpp"
#include "titles.hpp"

// The run's status: 0, or STATUS_CONTROL_C_EXIT when Ctrl+C stopped it. Throws run_error for an
// error that ends the run.
int run_passes(system_interface& system, const run_paths& paths, const title_table& table,
               run_state& state, run_reporter& report);

// A dry run: what the passes would do, each told, and nothing done. No converter runs, nothing
// is moved, set aside, deleted or written, and no folder is held. Ctrl+C stops the account at
// the package or image in hand; its status is then STATUS_CONTROL_C_EXIT, as a run's.
int preview_passes(system_interface& system, const run_paths& paths, const title_table& table,
                   bool skip_converted, run_state& state, run_reporter& report);
