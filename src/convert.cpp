#include "convert.hpp"

#include "aside.hpp"
#include "messages.hpp"
#include "paths.hpp"
#include "report.hpp"
#include "room.hpp"
#include "stop.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace {

bool is_leftover(const std::wstring& path) {
    const std::wstring extension = extension_of(path);
    return extension == L".nca" || extension == L".xml" || extension == L".tik" ||
           extension == L".cert";
}

// The converter's main is narrow: the image's path reaches it through the ANSI code page, and a
// character that the code page lacks arrives changed, so that it cannot open the image. The
// short form of such a path, where the volume keeps one, is made of characters that reach it.
std::wstring image_argument(system_interface& system, run_reporter& report,
                            const std::wstring& image) {
    if (survives_code_page(image)) {
        return image;
    }
    const std::optional<std::wstring> short_form = system.short_path(image);
    if (short_form && survives_code_page(*short_form)) {
        return *short_form;
    }
    report.image_outside_code_page(image);
    return image;
}

// The real converter starts no process. One that leaves some running after it has exited is
// waited for a while, as a child may finish writing its package, but not for ever: the run holds
// its folders meanwhile. Past the bound they are ended and the conversion fails.
constexpr std::uint32_t left_running_notice = 5000; // milliseconds
constexpr std::uint32_t left_running_bound = 30000; // milliseconds
constexpr std::uint32_t milliseconds_a_second = 1000;

// How the converter ended: its exit status, nothing when it could not be started (which fails
// the image like any other failure), or what it left running ended past the bound.
struct converter_end {
    std::optional<std::uint32_t> exit_status;
    bool left_running = false;
};

// Started directly, never through the command interpreter, which would expand %NAME% inside
// the image's name, and in its own folder: the converter finds its keys and writes its work
// folder and its packages relative to its current directory. One that may still be running ends
// the run, as nothing may touch its folder meanwhile.
converter_end run_converter(system_interface& system, const run_paths& paths, run_reporter& report,
                            const std::wstring& image, const std::wstring& output) {
    const platform::left_running_wait left_running{
        left_running_notice, left_running_bound,
        [&report] { report.waiting_for_left_running(left_running_bound / milliseconds_a_second); }};
    report.converter_started(image);
    const std::vector<std::wstring> arguments = {paths.converter,
                                                 image_argument(system, report, image)};
    const result<platform::process_exit> run =
        output.empty()
            ? system.run_process(arguments, paths.converter_folder, left_running)
            : system.run_process_to(arguments, paths.converter_folder, left_running, output);
    if (!run) {
        report.converter_ended(image, std::nullopt);
        report.converter_not_started(paths.converter, run.error());
        return {};
    }
    if (!*run) {
        if (run->error() == std::errc::timed_out) {
            return {std::nullopt, true};
        }
        throw wait_failed(image);
    }
    report.converter_ended(image, **run);
    return {**run, false};
}

// Ctrl+C reaches this program alone, which stops the converter: what it leaves is not taken as
// whole, whatever its status. A converter may also end with Ctrl+C's status on its own, or on
// a Ctrl+Break that the console brings to it too; that is the user's only when this program
// hears the event too.
bool stopped_by_user(system_interface& system, const converter_end& end) {
    return stop_requested(system) ||
           (end.exit_status == static_cast<std::uint32_t>(interrupted_status) &&
            stop_requested_soon(system));
}

// An image as the lines name it: its path below the image folder, or its name when it was given
// alone.
std::wstring image_name(const run_paths& paths, const std::wstring& image) {
    if (!paths.image_source_is_folder) {
        return file_name(image);
    }
    std::size_t start = paths.image_source.size();
    while (start < image.size() && is_separator(image[start])) {
        ++start;
    }
    return image.substr(start);
}

} // namespace

path_list images_of(system_interface& system, const run_paths& paths) {
    if (!paths.image_source_is_folder) {
        return extension_of(paths.image_source) == L".xci" ? path_list{paths.image_source}
                                                           : path_list{};
    }
    const result<path_list> files = list_files(system, paths.image_source);
    if (!files) {
        throw folder_unreadable(paths.image_source, files.error());
    }
    return filter_by_extension(*files, ".xci");
}

converted_image convert_image(system_interface& system, const run_paths& paths, run_state& state,
                              run_reporter& report, const std::wstring& image,
                              const beside_others& beside) {
    clean_work_folder(system, paths.work_folder);
    // Ctrl+C during the cleanup: this image is where the run stops, and its converter does not
    // start.
    if (stop_requested(system)) {
        stop_at(state, report, image);
        return {conversion::stopped, {}};
    }
    // After the cleanup, which frees room.
    if (const std::optional<room_shortfall> lacking =
            room_lacking(system, paths.converter_folder, image, beside.reserved)) {
        report.image_without_room(image_name(paths, image), lacking->free, lacking->needed);
        return {conversion::failed, {}};
    }
    const package_states before = note_packages(system, paths.converter_folder);
    const converter_end end = run_converter(system, paths, report, image, beside.output);
    const bool stopped = stopped_by_user(system, end);
    const bool failed = !stopped && (end.left_running || end.exit_status != 0U);
    if (failed && end.left_running) {
        report.image_left_running_ended(image_name(paths, image),
                                        left_running_bound / milliseconds_a_second);
    } else if (failed) {
        report.image_failed(image_name(paths, image), end.exit_status);
    }
    if (stopped || failed) {
        set_aside_changed_packages(system, paths.converter_folder, before, report);
    }
    drop_note(system, paths.converter_folder);
    if (stopped) {
        stop_at(state, report, image);
        return {conversion::stopped, {}};
    }
    if (failed) {
        report.resuming();
        return {conversion::failed, {}};
    }
    report.image_converted(image);
    path_list made = changed_packages(system, paths.converter_folder, before);
    if (made.empty()) {
        report.image_without_package(image_name(paths, image));
    }
    return {conversion::converted, std::move(made)};
}

void clean_work_folder(system_interface& system, const std::wstring& work_folder) {
    // The cleanup frees room, and no step depends on it: what cannot be listed is left, as what
    // cannot be deleted is.
    const result<path_list> files = list_files(system, work_folder);
    if (!files) {
        return;
    }
    // A link is passed over: deleting it could delete what it leads to.
    for (const std::wstring& path : *files) {
        if (is_leftover(path) && !system.is_link(path) && !system.delete_file(path)) {
            return;
        }
    }
}
