#include "convert.hpp"

#include "aside.hpp"
#include "messages.hpp"
#include "paths.hpp"
#include "stop.hpp"

namespace {

bool is_leftover(const std::wstring& path) {
    const std::wstring extension = extension_of(path);
    return extension == L".nca" || extension == L".xml" || extension == L".tik" ||
           extension == L".cert";
}

// Said once in a run: every later image fails the same way, and says only "Resuming...".
void report_start_failure(const run_paths& paths, run_state& state, const std::error_code& reason) {
    if (!state.start_failure_said) {
        state.start_failure_said = true;
        say_cannot_start(paths.converter, reason);
    }
}

// The converter's main is narrow: the image's path reaches it through the ANSI code page, and a
// character that the code page lacks arrives changed, so that it cannot open the image. The
// short form of such a path, where the volume keeps one, is made of characters that reach it.
std::wstring image_argument(system_interface& system, const std::wstring& image) {
    if (survives_code_page(image)) {
        return image;
    }
    const std::optional<std::wstring> short_form = system.short_path(image);
    if (short_form && survives_code_page(*short_form)) {
        return *short_form;
    }
    say_image_outside_code_page(image);
    return image;
}

// Started directly, never through the command interpreter, which would expand %NAME% inside
// the image's name, and in its own folder: the converter finds its keys and writes its work
// folder and its packages relative to its current directory. A converter that cannot be started
// has failed like any other (-1); one that may still be running ends the run, as nothing may
// touch its folder meanwhile.
int run_converter(system_interface& system, const run_paths& paths, run_state& state,
                  const std::wstring& image) {
    const result<platform::process_exit> run = system.run_process(
        {paths.converter, image_argument(system, image)}, paths.converter_folder);
    if (!run) {
        report_start_failure(paths, state, run.error());
        return -1;
    }
    if (!*run) {
        throw wait_failed(image);
    }
    return static_cast<int>(**run);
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

conversion convert_image(system_interface& system, const run_paths& paths, run_state& state,
                         const std::wstring& image) {
    clean_work_folder(system, paths.work_folder);
    const package_states before = note_packages(system, paths.converter_folder);
    const int status = run_converter(system, paths, state, image);
    // Ctrl+C reaches the converter too, and may end it before this program hears of it; what
    // it leaves is not taken as whole, whatever its status.
    const bool stopped = stop_requested() || status == interrupted_status;
    if (stopped || status != 0) {
        set_aside_changed_packages(system, paths.converter_folder, before);
    }
    drop_note(system, paths.converter_folder);
    if (stopped) {
        note_stop(state, image);
        return conversion::stopped;
    }
    if (status != 0) {
        say_resuming();
        return conversion::failed;
    }
    return conversion::converted;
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
