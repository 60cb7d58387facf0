#include "run.hpp"

#include "aside.hpp"
#include "checks.hpp"
#include "convert.hpp"
#include "messages.hpp"
#include "options.hpp"
#include "organize.hpp"
#include "paths.hpp"
#include "platform/platform.hpp"
#include "progress.hpp"
#include "record.hpp"
#include "run_state.hpp"
#include "skipping.hpp"
#include "stop.hpp"
#include "system_interface.hpp"
#include "titles.hpp"

#include <exception>

namespace {

// What a run that stops early ends with, for the scripts that test it.
constexpr int too_few_arguments_status = -1;
constexpr int unusable_argument_status = -4;
constexpr int error_status = -5;

std::wstring current_directory() {
    result<std::wstring> directory = platform::current_directory();
    if (!directory) {
        throw current_directory_unreadable();
    }
    return std::move(*directory);
}

// A drive's own current directory is what the system makes current for the bare drive.
std::wstring current_directory_of_drive(const std::wstring& drive, const std::wstring& saved) {
    if (!platform::set_current_directory(drive)) {
        throw drive_not_made_current(drive);
    }
    std::wstring directory = current_directory();
    if (!platform::set_current_directory(saved)) {
        throw current_directory_not_restored();
    }
    return directory;
}

// Once asked to, the run starts no further image; the first one it leaves is where it stopped.
bool stopped_before(run_state& state, const std::wstring& image) {
    if (!stop_requested()) {
        return false;
    }
    note_stop(state, image);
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

// Each image in turn, and after each one that converted, its packages filed; the number
// converted.
std::uint64_t convert_all(system_interface& system, const run_paths& paths,
                          const title_table& table, run_state& state) {
    const path_list images = images_of(system, paths);
    if (!images.empty() && stopped_before(state, images.front())) {
        return 0;
    }
    if (images.empty()) {
        say_no_images();
    } else {
        say_converting();
    }
    const converted_images record =
        state.skip_converted && !images.empty() ? converted_before(paths) : converted_images{};
    std::uint64_t converted = 0;
    for (std::size_t index = 0; index < images.size(); ++index) {
        const std::wstring& image = images[index];
        if (stopped_before(state, image)) {
            break;
        }
        image_judgement judged;
        if (state.skip_converted) {
            judged = judge_image(system, paths, record, image);
            if (judged.converted_before) {
                say_skipped(image);
                ++state.tally.images_skipped;
                continue;
            }
        }
        show_image(index + 1, images.size(), image);
        const conversion done = convert_image(system, paths, state, image);
        if (done == conversion::stopped) {
            break;
        }
        if (done == conversion::converted) {
            ++converted;
            // The summary counts the packages that the first pass filed, and these as converted.
            organize_packages(system, paths, table, state);
            if (judged.stamp) {
                record_conversion(paths, state, image, *judged.stamp);
            }
        }
    }
    return converted;
}

// The images that the run would convert, each said, or skip; the number it would convert.
std::uint64_t preview_conversions(system_interface& system, const run_paths& paths,
                                  bool skip_converted) {
    const path_list images = images_of(system, paths);
    if (images.empty()) {
        say_no_images();
        return 0;
    }
    const converted_images record = skip_converted ? converted_before(paths) : converted_images{};
    std::uint64_t converted = 0;
    for (const std::wstring& image : images) {
        if (skip_converted && judge_image(system, paths, record, image).converted_before) {
            say_would_skip(image);
        } else {
            say_would_convert(image);
            ++converted;
        }
    }
    return converted;
}

// A dry run over checked paths: what the passes would do, each said, and nothing done. No
// converter runs, nothing is moved, set aside, deleted or written, and no folder is held.
int preview_passes(const run_paths& paths, bool skip_converted) {
    title_table table;
    load_title_table(table);
    parse_title_lines(table);

    real_system system;
    std::uint64_t filed = 0;
    std::uint64_t converted = 0;
    const path_list set_aside = packages_of_interrupted_conversion(system, paths.converter_folder);
    for (const std::wstring& package : set_aside) {
        say_would_set_aside(package);
    }
    filed = preview_packages(system, paths, table, skip_converted, set_aside);
    converted = preview_conversions(system, paths, skip_converted);
    say_dry_run_summary(filed, converted);
    return 0;
}

// The passes over checked paths, then the cleanup, the tally and the summary; the run's status.
int run_passes(const run_paths& paths, bool skip_converted) {
    // From here on Ctrl+C ends the run cleanly rather than the program; the pauses before stay
    // as they were.
    const console_title_scope title;
    const interrupt_scope interrupts;

    title_table table;
    load_title_table(table);
    parse_title_lines(table);

    real_system system;
    run_state state;
    state.skip_converted = skip_converted;
    set_aside_interrupted_conversion(system, paths.converter_folder, state);
    const std::uint64_t organized = organize_packages(system, paths, table, state);
    const std::uint64_t converted = convert_all(system, paths, table, state);
    clean_work_folder(system, paths.work_folder);
    // The cleanup finishes, being short; Ctrl+C during it stops the run as anywhere else.
    if (stop_requested()) {
        note_stop(state, paths.work_folder);
    }

    if (!state.stopped_at.empty()) {
        say_interrupted(state.stopped_at);
    }
    if (has_anything_to_tell(state.tally)) {
        say_tally(state.tally);
    }
    say_summary(converted, organized);
    return state.stopped_at.empty() ? 0 : interrupted_status;
}

// The first of the run's own names that something which no run left takes, besides the lock
// files: a note below the converter's folder, and in the destination the copy on its way and, in
// a run that keeps it, the record.
std::optional<std::wstring> own_name_in_the_way(system_interface& system, const run_paths& paths,
                                                bool skip_converted) {
    if (std::optional<std::wstring> note = note_in_the_way(system, paths.converter_folder)) {
        return note;
    }
    std::vector<std::wstring> names = {partial_copy_path(paths.destination)};
    if (skip_converted) {
        names.push_back(record_path(paths.destination));
    }
    for (const std::wstring& name : names) {
        if (system.what_holds_own_name(name) == platform::own_name_holds::other) {
            return name;
        }
    }
    return std::nullopt;
}

// The run's folders held, and nothing of the user's under the run's own names, before the run
// changes anything: the converter's folder first, so that a run refused there makes no
// destination. Nothing, after the line that says why, when the run cannot go on.
std::optional<platform::folder_lock> hold_run_folders(const run_paths& paths, bool skip_converted) {
    platform::folder_lock lock;
    if (!hold_folder(lock, paths.converter_folder, platform::folder_reach::and_below)) {
        return std::nullopt;
    }
    real_system system;
    if (const std::optional<std::wstring> taken =
            own_name_in_the_way(system, paths, skip_converted)) {
        say_in_the_way(*taken);
        return std::nullopt;
    }
    if (!make_missing_destination(paths) ||
        !hold_folder(lock, paths.destination, platform::folder_reach::itself)) {
        return std::nullopt;
    }
    return lock;
}

// What would stop the real run at its start, said by a dry run, which holds nothing.
bool nothing_in_the_way(const run_paths& paths, bool skip_converted) {
    const std::pair<std::wstring, platform::folder_reach> folders[] = {
        {paths.converter_folder, platform::folder_reach::and_below},
        {paths.destination, platform::folder_reach::itself}};
    for (const auto& [folder, reach] : folders) {
        if (lock_file_taken(folder, reach)) {
            say_in_the_way(platform::lock_file_path(folder));
            return false;
        }
    }
    real_system system;
    if (const std::optional<std::wstring> taken =
            own_name_in_the_way(system, paths, skip_converted)) {
        say_in_the_way(*taken);
        return false;
    }
    return true;
}

// The command line as the user typed it, after the program's name: options are told from paths
// there, and the C runtime's narrow arguments are read by the place of each path.
parsed_command_line typed_command_line() {
    std::vector<std::wstring> typed = platform::wide_arguments();
    if (!typed.empty()) {
        typed.erase(typed.begin());
    }
    return parse_command_line(typed);
}

int run(int argc, char** argv) {
    say_banner();
    const parsed_command_line line = typed_command_line();
    if (line.unknown) {
        say_unknown_option(*line.unknown);
        wait_for_enter();
        return -1;
    }
    if (line.help) {
        say_help();
        return 0;
    }
    if (line.paths.size() < 3) {
        say_usage();
        wait_for_enter();
        return too_few_arguments_status;
    }
    if (line.paths.size() > 3) {
        say_arguments_ignored(line.paths[3].text);
    }
    std::vector<std::string> received;
    std::vector<std::wstring> typed;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t index = line.paths[i].index;
        received.emplace_back(index < static_cast<std::size_t>(argc) ? argv[index] : "");
        typed.push_back(line.paths[i].text);
    }
    if (!arguments_usable(received, typed)) {
        wait_for_enter();
        return unusable_argument_status;
    }
    const std::wstring image_source = make_absolute(path_from_narrow(received[0]));
    const std::wstring destination = make_absolute(path_from_narrow(received[1]));
    const std::wstring converter = make_absolute(path_from_narrow(received[2]));
    // Its account may not hold while another run changes what it looks at.
    if (line.dry_run) {
        if (const std::optional<std::wstring> held =
                folder_held_elsewhere(converter, destination)) {
            say_dry_run_beside_run(*held);
        }
    }
    const std::optional<run_paths> paths =
        check_paths(image_source, destination, converter, line.dry_run);
    if (!paths) {
        wait_for_enter();
        return unusable_argument_status;
    }
    if (line.dry_run) {
        if (!nothing_in_the_way(*paths, line.skip_converted)) {
            wait_for_enter();
            return unusable_argument_status;
        }
        return preview_passes(*paths, line.skip_converted);
    }
    // Held until the run ends, however it ends; let go before the pause of a run that stops.
    const std::optional<platform::folder_lock> held = hold_run_folders(*paths, line.skip_converted);
    if (!held) {
        wait_for_enter();
        return unusable_argument_status;
    }
    return run_passes(*paths, line.skip_converted);
}

} // namespace

void wait_for_enter() {
    say_pause();
    platform::wait_for_line();
}

std::wstring make_absolute(const std::wstring& path) {
    const std::wstring drive = root_name(path);
    const bool rooted = has_root_folder(path);
    if (!drive.empty() && rooted) {
        return path;
    }
    const std::wstring cwd = current_directory();
    const std::wstring rest = path.substr(drive.size());
    if (drive.empty()) {
        return rooted ? join_path(root_name(cwd), path) : join_path(cwd, path);
    }
    if (drive == root_name(cwd)) {
        return join_path(cwd, rest);
    }
    return join_path(current_directory_of_drive(drive, cwd), rest);
}

int quorvane_main(int argc, char** argv) {
    int status = error_status;
    try {
        status = run(argc, argv);
    } catch (const std::exception& error) {
        say_run_error(error.what());
        wait_for_enter();
    }
    return status;
}
