#include "convert.hpp"

#include "listing.hpp"
#include "organize.hpp"
#include "paths.hpp"
#include "platform/platform.hpp"
#include "progress.hpp"
#include "reasons.hpp"
#include "stop.hpp"

#include <optional>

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
    for (std::size_t index = 0; index < images.size(); ++index) {
        const std::wstring& image = images[index];
        if (stopped_before(image)) {
            break;
        }
        show_image(index + 1, images.size(), image);
        clean_extraction_folder(converter_path);
        const int status = run_converter(image, converter_path);
        // Ctrl+C reaches the converter too, and may end it before this program hears of it; what
        // it leaves is not taken as whole, whatever its status.
        if (stop_requested() || status == interrupted_status) {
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
// the image's name. A converter that cannot be started has failed like any other.
int run_converter(const std::wstring& image_path, const std::wstring& converter_path) {
    const platform::outcome<std::optional<std::uint32_t>> run =
        platform::run_process({converter_path, image_path});
    if (!run.result) {
        report_start_failure(converter_path, run.error);
        return -1;
    }
    return static_cast<int>(*run.result);
}

void clean_extraction_folder(const std::wstring& converter_path) {
    const std::wstring folder =
        is_regular_file(converter_path) ? converter_folder(converter_path) : converter_path;
    if (!is_folder(folder)) {
        return;
    }
    const std::wstring work_folder = join_path(folder, path_from_narrow("4nxci_extracted_xci"));
    for (const std::wstring& path : list_files(work_folder)) {
        if (is_leftover(path) &&
            platform::delete_file(path).result == platform::delete_result::refused) {
            return;
        }
    }
}
