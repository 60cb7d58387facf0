#include "passes.hpp"

#include "aside.hpp"
#include "convert.hpp"
#include "job_folders.hpp"
#include "messages.hpp"
#include "organize.hpp"
#include "pace.hpp"
#include "path_text.hpp"
#include "room.hpp"
#include "skipping.hpp"
#include "stop.hpp"

#include <cstddef>
#include <exception>
#include <iterator>
#include <list>
#include <memory>
#include <optional>
#include <vector>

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

// The run's paths as a converter in job folder `job` sees them: its copy, and that folder as its
// own; the images and the destination are the run's.
run_paths job_paths(const run_paths& paths, const std::wstring& job) {
    run_paths seen = paths;
    seen.converter = join_path(job, file_name(paths.converter));
    seen.converter_folder = job;
    seen.work_folder = join_path(job, file_name(paths.work_folder));
    return seen;
}

// One image converting in a job folder of its own, on a thread of its own: what it tells is held
// until it has ended, and where it stopped is its own until the run notes it.
struct running_image {
    std::size_t job = 0;
    std::size_t index = 0; // the image's place among the run's images
    std::wstring image;
    std::optional<platform::file_stamp> stamp;
    // What its conversion takes, and what the others running when it started will still take.
    std::uint64_t room = 0;
    std::uint64_t reserved = 0;
    run_paths paths;
    held_events events;
    run_state state;
    converted_image done{conversion::failed, {}};
    std::exception_ptr error;
    std::unique_ptr<platform::thread_of_work> worker;
};

// The images converting side by side, and the job folders free for the next.
struct side_by_side {
    std::size_t at_once = 1;
    std::list<running_image> running;
    std::vector<std::size_t> free_jobs;
    // The highest number of a job folder that this run made.
    std::size_t last_made = 0;
    // The next image to start, and how many have ended or were skipped.
    std::size_t next = 0;
    std::size_t done = 0;
    run_pace pace;
    stopwatch since_start;
    // The first error that ends the run, thrown once no image runs.
    std::exception_ptr error;
};

// Runs on the image's own thread; the run's thread waits for its end.
void convert_in_job(system_interface& system, running_image& run) {
    try {
        run.done = convert_image(
            system, run.paths, run.state, run.events, run.image,
            {join_path(run.paths.converter_folder, converter_output_name), run.reserved});
    } catch (...) {
        run.error = std::current_exception();
    }
}

// The room that the images converting now will still take, counted whole.
std::uint64_t room_reserved(const side_by_side& jobs) {
    std::uint64_t reserved = 0;
    for (const running_image& run : jobs.running) {
        reserved += run.room;
    }
    return reserved;
}

// A job folder that this run made and no image uses now, or a new one, under the next number
// that nothing takes: a folder that an earlier run could not remove, as it still holds what
// could not be moved, is left as it is, old copies and all.
std::size_t free_job(system_interface& system, const run_paths& paths, side_by_side& jobs) {
    if (!jobs.free_jobs.empty()) {
        const std::size_t job = jobs.free_jobs.back();
        jobs.free_jobs.pop_back();
        return job;
    }
    constexpr std::size_t most_tried = 10000;
    std::wstring folder;
    do {
        folder = job_folder_of(paths.converter_folder, ++jobs.last_made);
    } while (system.kind_of(folder) != platform::file_kind::none && jobs.last_made < most_tried);
    const result<path_list> made = system.kind_of(folder) == platform::file_kind::none
                                       ? make_job_folder(system, paths.converter, folder)
                                       : std::make_error_code(std::errc::file_exists);
    if (!made) {
        throw job_folder_not_made(folder, made.error());
    }
    return jobs.last_made;
}

// Starts the image in a free job folder.
void start_in_job(system_interface& system, const run_paths& paths, const run_state& state,
                  side_by_side& jobs, std::size_t index, const std::wstring& image,
                  const std::optional<platform::file_stamp>& stamp) {
    const std::size_t job = free_job(system, paths, jobs);
    const std::uint64_t reserved = room_reserved(jobs);
    running_image& run = jobs.running.emplace_back();
    run.job = job;
    run.index = index;
    run.image = image;
    run.stamp = stamp;
    run.room = room_of_image(system, image).value_or(0);
    run.reserved = reserved;
    const std::wstring folder = job_folder_of(paths.converter_folder, job);
    run.paths = job_paths(paths, folder);
    run.state.skip_converted = state.skip_converted;
    run.worker = std::make_unique<platform::thread_of_work>(
        [&system, &run] { convert_in_job(system, run); });
}

// Waits for an image to end; the first one over, its thread gone.
std::list<running_image>::iterator take_ended(side_by_side& jobs) {
    std::vector<const platform::thread_of_work*> threads;
    for (const running_image& run : jobs.running) {
        threads.push_back(run.worker.get());
    }
    const auto ended = std::next(jobs.running.begin(),
                                 static_cast<std::ptrdiff_t>(platform::first_ended(threads)));
    ended->worker.reset();
    return ended;
}

// An image that has ended, told in one block: what its converter wrote, its own lines, and once
// it converted, its packages filed from its job folder alone and its entry in the record.
void finish_image(system_interface& system, const run_paths& paths, const title_table& table,
                  run_state& state, run_reporter& report, running_image& run) {
    const std::wstring output = join_path(run.paths.converter_folder, converter_output_name);
    if (const result<std::string> bytes = system.read_whole_file(output);
        bytes && !bytes->empty()) {
        report.converter_output(*bytes);
    }
    static_cast<void>(system.delete_file(output));
    run.events.tell(report);
    if (!run.state.stopped_at.empty()) {
        stop_at(state, report, run.state.stopped_at);
    }
    if (run.done.how == conversion::converted) {
        const package_filings filed = organize_packages(system, run.paths, table, state, report);
        if (run.stamp) {
            record_conversion(system, paths, report, run.image, *run.stamp, run.done.made, filed);
        }
    }
}

// Starts images while a job is free and neither Ctrl+C nor an error stops the run; with
// --skip-converted those converted before are skipped in their turn.
void start_images(system_interface& system, const run_paths& paths, run_state& state,
                  run_reporter& report, const path_list& images, const converted_images& record,
                  side_by_side& jobs) {
    while (!jobs.error && state.stopped_at.empty() && !stop_requested(system) &&
           jobs.next < images.size() && jobs.running.size() < jobs.at_once) {
        const std::size_t index = jobs.next++;
        const std::wstring& image = images[index];
        const image_judgement judged =
            state.skip_converted ? judge_image(system, paths, record, image) : image_judgement{};
        if (judged.converted_before) {
            report.image_skipped(image);
            ++jobs.done;
            note_ended_side_by_side(jobs.pace, index, false, jobs.since_start.milliseconds());
            continue;
        }
        try {
            start_in_job(system, paths, state, jobs, index, image, judged.stamp);
        } catch (...) {
            jobs.error = std::current_exception();
        }
        report.images_running(jobs.running.size(), jobs.done, images.size(),
                              milliseconds_left_side_by_side(jobs.pace));
    }
}

// The next image to end, its job folder freed; told in its block and its packages filed unless
// an error has ended the run.
void end_one(system_interface& system, const run_paths& paths, const title_table& table,
             run_state& state, run_reporter& report, std::size_t count, side_by_side& jobs) {
    const auto ended = take_ended(jobs);
    ++jobs.done;
    note_ended_side_by_side(jobs.pace, ended->index,
                            !ended->error && ended->done.how == conversion::converted,
                            jobs.since_start.milliseconds());
    jobs.free_jobs.push_back(ended->job);
    if (!jobs.error) {
        jobs.error = ended->error;
    }
    if (!jobs.error) {
        try {
            finish_image(system, paths, table, state, report, *ended);
        } catch (...) {
            jobs.error = std::current_exception();
        }
    }
    jobs.running.erase(ended);
    report.images_running(jobs.running.size(), jobs.done, count,
                          milliseconds_left_side_by_side(jobs.pace));
}

// Up to `state.jobs` images at once, each in its job folder. Once Ctrl+C or an error that ends
// the run comes, no further image starts and those running are waited for; the error is thrown
// then, as nothing may touch a job folder while its converter may still run.
void convert_side_by_side(system_interface& system, const run_paths& paths,
                          const title_table& table, run_state& state, run_reporter& report,
                          const path_list& images, const converted_images& record) {
    side_by_side jobs;
    jobs.at_once = state.jobs;
    jobs.pace = pace_of(system, images);
    start_images(system, paths, state, report, images, record, jobs);
    while (!jobs.running.empty()) {
        end_one(system, paths, table, state, report, images.size(), jobs);
        start_images(system, paths, state, report, images, record, jobs);
    }
    if (jobs.error) {
        std::rethrow_exception(jobs.error);
    }
    // Ctrl+C before any image that ran was stopped: the run stops at the first one not started.
    if (jobs.next < images.size() && state.stopped_at.empty()) {
        static_cast<void>(stopped_before(system, state, report, images[jobs.next]));
    }
    static_cast<void>(remove_job_folders(system, paths.converter_folder));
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
    if (state.jobs > 1) {
        convert_side_by_side(system, paths, table, state, report, images, record);
        return;
    }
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
    // A killed run's job folders, once their packages are set aside or filed: what stays of
    // them goes where a one-at-a-time run leaves it. One that cannot go is tried again by the
    // next run.
    static_cast<void>(remove_job_folders(system, paths.converter_folder));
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
