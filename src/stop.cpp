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
