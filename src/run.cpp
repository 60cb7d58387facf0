#include "run.hpp"

#include "aside.hpp"
#include "checks.hpp"
#include "convert.hpp"
#include "help.hpp"
#include "messages.hpp"
#include "organize.hpp"
#include "paths.hpp"
#include "platform/platform.hpp"
#include "progress.hpp"
#include "run_state.hpp"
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
    std::uint64_t converted = 0;
    for (std::size_t index = 0; index < images.size(); ++index) {
        const std::wstring& image = images[index];
        if (stopped_before(state, image)) {
            break;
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
        }
    }
    return converted;
}

// The passes over checked paths, then the cleanup, the tally and the summary; the run's status.
int run_passes(const run_paths& paths) {
    // From here on Ctrl+C ends the run cleanly rather than the program; the pauses before stay
    // as they were.
    const console_title_scope title;
    const interrupt_scope interrupts;

    title_table table;
    load_title_table(table);
    parse_title_lines(table);

    real_system system;
    run_state state;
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

int run(int argc, char** argv) {
    say_banner();
    if (is_help_request(argc, argv)) {
        say_help();
        return 0;
    }
    if (argc < 4) {
        say_usage();
        wait_for_enter();
        return too_few_arguments_status;
    }
    if (!arguments_usable({argv[1], argv[2], argv[3]})) {
        wait_for_enter();
        return unusable_argument_status;
    }
    const std::wstring image_source = make_absolute(path_from_narrow(argv[1]));
    const std::wstring destination = make_absolute(path_from_narrow(argv[2]));
    const std::wstring converter = make_absolute(path_from_narrow(argv[3]));
    const std::optional<run_paths> paths = check_paths(image_source, destination, converter);
    if (!paths) {
        wait_for_enter();
        return unusable_argument_status;
    }
    // Held until the run ends, however it ends; let go before the pause of a run that stops.
    const std::optional<platform::folder_lock> held = hold_run_folders(*paths);
    if (!held) {
        wait_for_enter();
        return -4;
    }
    return run_passes(*paths);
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
