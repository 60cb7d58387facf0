/*
 * Holds back the events of a run and replays them to a run_reporter in the order they came. Each
 * recording method of held_events pushes one record into events_, marked with its kind; tell
 * empties that queue and turns each record back into the matching reporter call. stop_at does not
 * use the queue: it reports at once and notes in the run's state where the run stopped.
 */
#include "report.hpp"

void stop_at(run_state& state, run_reporter& report, const std::wstring& path) {
    // An empty stopped_at means that the run has not stopped yet. Once a path is stored, later
    // calls neither replace it nor report again.
    if (state.stopped_at.empty()) {
        state.stopped_at = path;
        report.run_stopped(path);
    }
}

void held_events::package_set_aside(const std::wstring& package_path,
                                    const std::wstring& new_path) {
    // The slots are kind, path, other_path, first, second, status and reason, in that order; tell
    // has to read each value from the slot it was put in here.
    events_.push_back({kind::set_aside, package_path, new_path, 0, 0, std::nullopt, {}});
}

void held_events::image_without_room(const std::wstring& image_name, std::uint64_t free,
                                     std::uint64_t needed) {
    events_.push_back({kind::without_room, image_name, {}, free, needed, std::nullopt, {}});
}

void held_events::converter_started(const std::wstring& image) {
    events_.push_back({kind::started, image, {}, 0, 0, std::nullopt, {}});
}

void held_events::converter_ended(const std::wstring& image,
                                  const std::optional<std::uint32_t>& exit_status) {
    events_.push_back({kind::ended, image, {}, 0, 0, exit_status, {}});
}

void held_events::waiting_for_left_running(std::uint32_t seconds) {
    events_.push_back({kind::waiting, {}, {}, seconds, 0, std::nullopt, {}});
}

void held_events::image_outside_code_page(const std::wstring& image) {
    events_.push_back({kind::outside_code_page, image, {}, 0, 0, std::nullopt, {}});
}

void held_events::converter_not_started(const std::wstring& converter,
                                        const std::error_code& reason) {
    events_.push_back({kind::not_started, converter, {}, 0, 0, std::nullopt, reason});
}

void held_events::image_failed(const std::wstring& image_name,
                               const std::optional<std::uint32_t>& exit_status) {
    events_.push_back({kind::failed, image_name, {}, 0, 0, exit_status, {}});
}

void held_events::image_left_running_ended(const std::wstring& image_name, std::uint32_t seconds) {
    events_.push_back({kind::left_running_ended, image_name, {}, seconds, 0, std::nullopt, {}});
}

void held_events::resuming() {
    events_.push_back({kind::resuming, {}, {}, 0, 0, std::nullopt, {}});
}

void held_events::image_converted(const std::wstring& image) {
    events_.push_back({kind::converted, image, {}, 0, 0, std::nullopt, {}});
}

void held_events::tell(run_reporter& report) {
    std::vector<event> events;
    // With the queue swapped out first, a second tell repeats nothing, and an event added while
    // the reporter runs waits for the next tell instead of disturbing this loop.
    events.swap(events_);
    for (const event& e : events) {
        // The kinds that use this put 32-bit seconds into the wider `first` slot, so the cast
        // gives back the same number.
        const auto seconds = static_cast<std::uint32_t>(e.first);
        // A new kind needs its own case here; without one its events would leave the queue
        // unreported.
        switch (e.what) {
        case kind::set_aside:
            report.package_set_aside(e.path, e.other_path);
            break;
        case kind::without_room:
            report.image_without_room(e.path, e.first, e.second);
            break;
        case kind::started:
            report.converter_started(e.path);
            break;
        case kind::ended:
            report.converter_ended(e.path, e.status);
            break;
        case kind::waiting:
            report.waiting_for_left_running(seconds);
            break;
        case kind::outside_code_page:
            report.image_outside_code_page(e.path);
            break;
        case kind::not_started:
            report.converter_not_started(e.path, e.reason);
            break;
        case kind::failed:
            report.image_failed(e.path, e.status);
            break;
        case kind::left_running_ended:
            report.image_left_running_ended(e.path, seconds);
            break;
        case kind::resuming:
            report.resuming();
            break;
        case kind::converted:
            report.image_converted(e.path);
            break;
        }
    }
}
