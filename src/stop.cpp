#include "stop.hpp"

#include "platform/platform.hpp"

interrupt_scope::interrupt_scope() {
    platform::catch_interrupts();
}

interrupt_scope::~interrupt_scope() {
    platform::release_interrupts();
}

bool stop_requested() {
    return platform::interrupted();
}

bool stop_requested_soon() {
    // The event reaches every process of the console within milliseconds; this is ample on a
    // loaded machine and short beside a conversion.
    constexpr std::uint32_t delivery_wait = 2000; // milliseconds
    return platform::interrupted_within(delivery_wait);
}
