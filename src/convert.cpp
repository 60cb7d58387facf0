#include "convert.hpp"

#include "aside.hpp"
#include "listing.hpp"
#include "organize.hpp"
#include "paths.hpp"
#include "platform/platform.hpp"
#include "progress.hpp"
#include "reasons.hpp"
#include "stop.hpp"

#include <optional>
#include <stdexcept>

namespace {

// The images of the pass: those below a folder, or a single image given in its place.
path_list images_of(const std::wstring& xci_source) {
    if (is_folder(xci_source)) {
        return filter_by_extension(list_files(xci_source), ".xci");
    }
    if (extension_of(xci_source) == L".xci") {
        return {xci_source};
    }
    return {};
}

// Once asked to, the run starts no further image; the first one it leaves is where it stopped.
bool stopped_before(const std::wstring& image) {
    if (!stop_requested()) {
        return false;
    }
    note_stop(image);
    return true;
}

// Said once in a run: every later image fails the same way, and says only "Resuming...".
void report_start_failure(const std::wstring& converter_path, const std::error_code& reason) {
    static bool reported = false;
    if (reported) {
        return;
    }
    reported = true;
    platform::write_wide(L"\nERROR: 4nxci CANNOT BE STARTED (" + reason_text(reason) + L"): " +
                         converter_path + L"\n");
}

bool is_leftover(const std::wstring& path) {
    const std::wstring extension = extension_of(path);
    return extension == L".nca" || extension == L".xml" || extension == L".tik" ||
           extension == L".cert";
}

} // namespace

std::uint64_t convert_all(const std::wstring& converter_path, const std::wstring& nsp_destination,
                          const std::wstring& xci_source, const title_table& table) {
    if (!is_regular_file(converter_path) ||
        !(is_folder(xci_source) || is_regular_file(xci_source))) {
        return 0;
    }
    const path_list images = images_of(xci_source);
    if (!images.empty() && stopped_before(images.front())) {
        return 0;
    }
    std::uint64_t converted = 0;
    if (images.empty()) {
        platform::write_narrow("NO XCI FILES FOUND\n \n");
    } else {
        platform::write_narrow("Converting XCI files:\n");
    }
    const std::wstring folder = converter_folder(converter_path);
    for (std::size_t index = 0; index < images.size(); ++index) {
        const std::wstring& image = images[index];
        if (stopped_before(image)) {
            break;
        }
        show_image(index + 1, images.size(), image);
        clean_extraction_folder(converter_path);
        const package_states before = note_packages(folder);
        const int status = run_converter(image, converter_path);
        // Ctrl+C reaches the converter too, and may end it before this program hears of it; what
        // it leaves is not taken as whole, whatever its status.
        const bool stopped = stop_requested() || status == interrupted_status;
        if (stopped || status != 0) {
            set_aside_changed_packages(folder, before);
        }
        drop_note(folder);
        if (stopped) {
            note_stop(image);
            break;
        }
        if (status != 0) {
            platform::write_narrow("\nResuming...\n");
            continue;
        }
        ++converted;
        organize_packages(converter_path, nsp_destination, table);
    }
    clean_extraction_folder(converter_path);
    return converted;
}

// Started directly, never through the command interpreter, which would expand %NAME% inside
// the image's name. A converter that cannot be started has failed like any other; one that may
// still be running ends the run, as nothing may touch its folder meanwhile.
int run_converter(const std::wstring& image_path, const std::wstring& converter_path) {
    const platform::outcome<platform::process_result> run =
        platform::run_process({converter_path, image_path});
    switch (run.result.end) {
    case platform::process_end::exited:
        return static_cast<int>(run.result.exit_code);
    case platform::process_end::not_started:
        report_start_failure(converter_path, run.error);
        return -1;
    case platform::process_end::unknown:
        break;
    }
    throw std::runtime_error("COULD NOT WAIT FOR 4nxci TO FINISH: " +
                             platform::narrow_with_replacement(image_path));
}

void clean_extraction_folder(const std::wstring& converter_path) {
    const std::wstring folder =
        is_regular_file(converter_path) ? converter_folder(converter_path) : converter_path;
    if (!is_folder(folder)) {
        return;
    }
    const std::wstring work_folder = join_path(folder, path_from_narrow("4nxci_extracted_xci"));
    // A link is passed over: deleting it could delete what it leads to.
    for (const std::wstring& path : list_files(work_folder)) {
        if (is_leftover(path) && !platform::is_link(path) &&
            platform::delete_file(path).result == platform::delete_result::refused) {
            return;
        }
    }
}
