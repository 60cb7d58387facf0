#include "stop.hpp"

#include "platform/platform.hpp"

namespace {

std::wstring stop_point;

} // namespace

interrupt_scope::interrupt_scope() {
    platform::catch_interrupts();
}

interrupt_scope::~interrupt_scope() {
    platform::release_interrupts();
}

bool stop_requested() {
    return platform::interrupted();
}

void note_stop(const std::wstring& path) {
    if (stop_point.empty()) {
        stop_point = path;
    }
}

const std::wstring& stopped_at() {
    return stop_point;
}
