// Ctrl+C and Ctrl+Break during a run. The run stops at its next step: it starts no further image
// and no further move, and the step that stops names the file it was working on (stop_at).
#pragma once

#include "platform/platform.hpp"

// Catches both for as long as it lives; outside it they end the program as they always did.
class interrupt_scope {
  public:
    explicit interrupt_scope(system_interface& system);
    ~interrupt_scope();
    interrupt_scope(const interrupt_scope&) = delete;
    interrupt_scope& operator=(const interrupt_scope&) = delete;

  private:
    system_interface& system_;
};

// Whether the user asked the run to stop.
bool stop_requested(system_interface& system);
// Whether the user asked, or does within a moment: the converter receives a Ctrl+Break typed in
// the console on its own and may end on it before this one hears of it.
bool stop_requested_soon(system_interface& system);

// The exit status of a run that Ctrl+C or Ctrl+Break stopped, as the system gives a program that
// they end (STATUS_CONTROL_C_EXIT).
constexpr int interrupted_status = static_cast<int>(0xC000013AU);
