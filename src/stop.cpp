#include "stop.hpp"

interrupt_scope::interrupt_scope(system_interface& system) : system_(system) {
    system_.catch_interrupts();
}

interrupt_scope::~interrupt_scope() {
    system_.release_interrupts();
}

bool stop_requested(system_interface& system) {
    return system.interrupted();
}

bool stop_requested_soon(system_interface& system) {
    // The event reaches every process of the console within milliseconds; this is ample on a
    // loaded machine and short beside a conversion.
    constexpr std::uint32_t delivery_wait = 2000; // milliseconds
    return system.interrupted_within(delivery_wait);
}
