#include "passes.hpp"

#include "aside.hpp"
#include "convert.hpp"
#include "organize.hpp"
#include "pace.hpp"
#include "skipping.hpp"
#include "stop.hpp"

#include <optional>

namespace {

// Once asked to, the run starts no further image; the first one it leaves is where it stopped.
bool stopped_before(system_interface& system, run_state& state, run_reporter& report,
                    const std::wstring& image) {
    if (!stop_requested(system)) {
        return false;
    }
    stop_at(state, report, image);
    return true;
}

// An image as a run with --skip-converted sees it: its size and last write time, for its entry
// (nothing when they cannot be read: it is converted, and gets no entry), and whether the record
// holds it as converted with its packages still filed.
struct image_judgement {
    std::optional<platform::file_stamp> stamp;
    bool converted_before = false;
};

image_judgement judge_image(system_interface& system, const run_paths& paths,
                            const converted_images& record, const std::wstring& image) {
    image_judgement judged;
    if (const result<platform::file_stamp> stamp = system.stamp_of(image)) {
        judged.stamp = *stamp;
        judged.converted_before =
            already_converted(system, record, paths.destination, image, *stamp);
    }
    return judged;
}

// One image of the run, and after it converted, its packages filed and, when the run keeps the
// record, its entry; how it went.
conversion convert_one(system_interface& system, const run_paths& paths, const title_table& table,
                       run_state& state, run_reporter& report, const std::wstring& image,
                       const std::optional<platform::file_stamp>& stamp) {
    const converted_image done = convert_image(system, paths, state, report, image);
    if (done.how == conversion::converted) {
        const package_filings filed = organize_packages(system, paths, table, state, report);
        if (stamp) {
            record_conversion(system, paths, report, image, *stamp, done.made, filed);
        }
    }
    return done.how;
}

// Each image in turn, and after each one that converted, its packages filed.
void convert_all(system_interface& system, const run_paths& paths, const title_table& table,
                 run_state& state, run_reporter& report) {
    const path_list images = images_of(system, paths);
    if (!images.empty() && stopped_before(system, state, report, images.front())) {
        return;
    }
    report.conversions_begin(images.size());
    const converted_images record = state.skip_converted && !images.empty()
                                        ? converted_before(system, paths)
                                        : converted_images{};
    run_pace pace = pace_of(system, images);
    for (std::size_t index = 0; index < images.size(); ++index) {
        const std::wstring& image = images[index];
        if (stopped_before(system, state, report, image)) {
            return;
        }
        image_judgement judged;
        if (state.skip_converted) {
            judged = judge_image(system, paths, record, image);
            if (judged.converted_before) {
                report.image_skipped(image);
                continue;
            }
        }
        report.image_begins(index + 1, images.size(), image, milliseconds_left(pace, index));
        const stopwatch taken;
        const conversion how =
            convert_one(system, paths, table, state, report, image, judged.stamp);
        if (how == conversion::stopped) {
            return;
        }
        if (how == conversion::converted) {
            note_converted(pace, index, taken.milliseconds());
        }
    }
}

// The images that the run would convert, each told, or skip.
void preview_conversions(system_interface& system, const run_paths& paths, bool skip_converted,
                         run_state& state, run_reporter& report) {
    const path_list images = images_of(system, paths);
    report.conversions_begin(images.size());
    const converted_images record =
        skip_converted && !images.empty() ? converted_before(system, paths) : converted_images{};
    for (std::size_t index = 0; index < images.size(); ++index) {
        const std::wstring& image = images[index];
        if (stopped_before(system, state, report, image)) {
            return;
        }
        if (skip_converted && judge_image(system, paths, record, image).converted_before) {
            report.image_skipped(image);
        } else {
            report.image_begins(index + 1, images.size(), image, std::nullopt);
        }
    }
}

} // namespace

int run_passes(system_interface& system, const run_paths& paths, const title_table& table,
               run_state& state, run_reporter& report) {
    set_aside_interrupted_conversion(system, paths.converter_folder, report);
    // What the first pass files belongs to no image's record.
    static_cast<void>(organize_packages(system, paths, table, state, report));
    convert_all(system, paths, table, state, report);
    clean_work_folder(system, paths.work_folder);
    // The cleanup finishes, being short; Ctrl+C during it stops the run as anywhere else.
    if (stop_requested(system)) {
        stop_at(state, report, paths.work_folder);
    }
    report.run_ends();
    return state.stopped_at.empty() ? 0 : interrupted_status;
}

int preview_passes(system_interface& system, const run_paths& paths, const title_table& table,
                   bool skip_converted, run_state& state, run_reporter& report) {
    const path_list set_aside = packages_of_interrupted_conversion(system, paths.converter_folder);
    for (const std::wstring& package : set_aside) {
        report.package_set_aside(package, L"");
    }
    preview_packages(system, paths, table, skip_converted, set_aside, state, report);
    if (state.stopped_at.empty()) {
        preview_conversions(system, paths, skip_converted, state, report);
    }
    report.run_ends();
    return state.stopped_at.empty() ? 0 : interrupted_status;
}
