#include "run.hpp"

#include "aside.hpp"
#include "checks.hpp"
#include "console_report.hpp"
#include "job_folders.hpp"
#include "log.hpp"
#include "messages.hpp"
#include "options.hpp"
#include "organize.hpp"
#include "passes.hpp"
#include "paths.hpp"
#include "platform/platform.hpp"
#include "record.hpp"
#include "run_state.hpp"
#include "stop.hpp"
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

title_table loaded_title_table(system_interface& system) {
    title_table table;
    load_title_table(system, table);
    parse_title_lines(table);
    return table;
}

// A dry run over checked paths, told on the console. Ctrl+C stops the account at the package or
// image in hand, with no summary, as it would hold only a part.
int dry_run(system_interface& system, const run_paths& paths, bool skip_converted) {
    const interrupt_scope interrupts(system);
    const title_table table = loaded_title_table(system);
    dry_run_reporter report;
    run_state state;
    return preview_passes(system, paths, table, skip_converted, state, report);
}

// The passes over checked paths, told on the console; the run's status.
int real_run(system_interface& system, const run_paths& paths, bool skip_converted,
             std::size_t jobs) {
    // From here on the console's title shows the run, and Ctrl+C ends the run cleanly rather
    // than the program; the pauses before stay as they were.
    console_reporter report;
    const interrupt_scope interrupts(system);
    const title_table table = loaded_title_table(system);
    run_state state;
    state.skip_converted = skip_converted;
    state.jobs = jobs;
    return run_passes(system, paths, table, state, report);
}

// The first of the run's own names that something which no run left takes, besides the lock
// files: a note below the converter's folder, and in the destination the copy on its way and, in
// a run that keeps it, the record.
std::optional<std::wstring> own_name_in_the_way(system_interface& system, const run_paths& paths,
                                                bool skip_converted, std::size_t jobs) {
    if (std::optional<std::wstring> note = note_in_the_way(system, paths.converter_folder)) {
        return note;
    }
    // The job folders go below this one name: a file there stops them, and a link would lead
    // them, and the converters, out of the folder that the run holds.
    const std::wstring job_folders = join_path(paths.converter_folder, jobs_folder_name);
    const platform::file_kind kind = system.kind_of(job_folders);
    if (jobs > 1 && kind != platform::file_kind::none &&
        (kind != platform::file_kind::folder || system.is_link(job_folders))) {
        return job_folders;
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
std::optional<platform::folder_lock> hold_run_folders(system_interface& system,
                                                      const run_paths& paths, bool skip_converted,
                                                      std::size_t jobs) {
    platform::folder_lock lock;
    if (!hold_folder(system, lock, paths.converter_folder, platform::folder_reach::and_below)) {
        return std::nullopt;
    }
    if (const std::optional<std::wstring> taken =
            own_name_in_the_way(system, paths, skip_converted, jobs)) {
        say_in_the_way(*taken);
        return std::nullopt;
    }
    if (!make_missing_destination(system, paths) ||
        !hold_folder(system, lock, paths.destination, platform::folder_reach::itself)) {
        return std::nullopt;
    }
    return lock;
}

// What would stop the real run at its start, said by a dry run, which holds nothing.
bool nothing_in_the_way(system_interface& system, const run_paths& paths, bool skip_converted,
                        std::size_t jobs) {
    const std::pair<std::wstring, platform::folder_reach> folders[] = {
        {paths.converter_folder, platform::folder_reach::and_below},
        {paths.destination, platform::folder_reach::itself}};
    for (const auto& [folder, reach] : folders) {
        if (lock_file_taken(system, folder, reach)) {
            say_in_the_way(platform::lock_file_path(folder));
            return false;
        }
    }
    if (const std::optional<std::wstring> taken =
            own_name_in_the_way(system, paths, skip_converted, jobs)) {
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
    const parsed_command_line line = typed_command_line();
    if (line.log && !line.help) {
        hold_log_lines();
    }
    say_banner();
    if (line.unknown) {
        say_unknown_option(*line.unknown);
        wait_for_enter();
        return -1;
    }
    if (line.missing_value) {
        say_option_needs_value(*line.missing_value);
        wait_for_enter();
        return -1;
    }
    if (line.refused_jobs) {
        say_jobs_refused(*line.refused_jobs);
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
    system_interface system;
    if (line.log && !open_run_log(system, make_absolute(*line.log), image_source, converter)) {
        wait_for_enter();
        return unusable_argument_status;
    }
    // Its account may not hold while another run changes what it looks at.
    if (line.dry_run) {
        if (const std::optional<std::wstring> held =
                folder_held_elsewhere(system, converter, destination)) {
            say_dry_run_beside_run(*held);
        }
    }
    const std::optional<run_paths> paths =
        check_paths(system, image_source, destination, converter, line.dry_run);
    if (!paths) {
        wait_for_enter();
        return unusable_argument_status;
    }
    if (line.dry_run) {
        if (!nothing_in_the_way(system, *paths, line.skip_converted, line.jobs)) {
            wait_for_enter();
            return unusable_argument_status;
        }
        return dry_run(system, *paths, line.skip_converted);
    }
    // Held until the run ends, however it ends; let go before the pause of a run that stops.
    const std::optional<platform::folder_lock> held =
        hold_run_folders(system, *paths, line.skip_converted, line.jobs);
    if (!held) {
        wait_for_enter();
        return unusable_argument_status;
    }
    return real_run(system, *paths, line.skip_converted, line.jobs);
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
    log_run_ended(status);
    close_log();
    return status;
}
