#include "convert.hpp"

#include "organize.hpp"
#include "platform/platform.hpp"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

void list_into(const std::wstring& folder, path_list& out) {
    for (const platform::folder_entry& entry : platform::read_folder(folder)) {
        const std::wstring path = join_path(folder, entry.name);
        // Only a link needs its target asked for; a link to a folder is never entered, so the
        // walk cannot loop.
        if (entry.is_link) {
            if (is_regular_file(path)) {
                out.push_back(path);
            }
        } else if (entry.is_folder) {
            list_into(path, out);
        } else {
            out.push_back(path);
        }
    }
}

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

bool is_leftover(const std::wstring& path) {
    const std::wstring extension = extension_of(path);
    return extension == L".nca" || extension == L".xml" || extension == L".tik" ||
           extension == L".cert";
}

// While the converter runs, a note beside it holds the packages that were there before, so that
// what a failed or interrupted conversion left can be told from what was waiting. It never ends
// in ".nsp" and is none of the leftovers.
const std::wstring conversion_note_name = L"quorvane-conversion.pending";
// The note's last line: a note without it was cut short before the converter started.
const std::wstring note_end = L"end\n";

struct package_state {
    std::wstring relative_path;
    platform::file_stamp stamp;
};
using package_states = std::vector<package_state>;

std::wstring note_path(const std::wstring& folder) {
    return join_path(folder, conversion_note_name);
}

package_states packages_below(const std::wstring& folder) {
    package_states states;
    for (const std::wstring& path : filter_by_extension(list_files(folder), ".nsp")) {
        if (const std::optional<platform::file_stamp> stamp = platform::stamp_of(path)) {
            std::size_t start = folder.size();
            while (start < path.size() && is_separator(path[start])) {
                ++start;
            }
            states.push_back({path.substr(start), *stamp});
        }
    }
    return states;
}

bool same_state(const package_state& a, const package_state& b) {
    return a.relative_path == b.relative_path && a.stamp.size == b.stamp.size &&
           a.stamp.last_write == b.stamp.last_write;
}

// One line a package, its size, last write time and path below the folder separated by tabs,
// which no file name holds; stored as UTF-16, little-endian.
std::string note_bytes(const package_states& states) {
    std::wstring text;
    for (const package_state& state : states) {
        text += std::to_wstring(state.stamp.size) + L'\t' +
                std::to_wstring(state.stamp.last_write) + L'\t' + state.relative_path + L'\n';
    }
    text += note_end;
    std::string bytes;
    bytes.reserve(2 * text.size());
    for (wchar_t c : text) {
        bytes += static_cast<char>(c & 0xff);
        bytes += static_cast<char>((c >> 8) & 0xff);
    }
    return bytes;
}

std::optional<package_state> parsed_state(const std::wstring& line) {
    const std::size_t first_tab = line.find(L'\t');
    const std::size_t second_tab =
        first_tab == std::wstring::npos ? first_tab : line.find(L'\t', first_tab + 1);
    if (second_tab == std::wstring::npos) {
        return std::nullopt;
    }
    try {
        return package_state{line.substr(second_tab + 1),
                             {std::stoull(line.substr(0, first_tab)),
                              std::stoull(line.substr(first_tab + 1, second_tab - first_tab - 1))}};
    } catch (const std::logic_error&) {
        return std::nullopt;
    }
}

// The packages that a whole note holds; nothing for a note cut short or not made by this program.
std::optional<package_states> parsed_note(const std::string& bytes) {
    std::wstring text(bytes.size() / 2, L'\0');
    for (std::size_t at = 0; at < text.size(); ++at) {
        text[at] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * at]) |
                                        static_cast<unsigned char>(bytes[2 * at + 1]) << 8);
    }
    if (text.size() < note_end.size() ||
        text.compare(text.size() - note_end.size(), note_end.size(), note_end) != 0) {
        return std::nullopt;
    }
    text.resize(text.size() - note_end.size());
    package_states states;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find(L'\n', start);
        const std::optional<package_state> state = parsed_state(text.substr(start, end - start));
        if (!state || end == std::wstring::npos) {
            return std::nullopt;
        }
        states.push_back(*state);
        start = end + 1;
    }
    return states;
}

// The first free name of the form "<name>.quorvane-failed", then "-2", "-3" and on: an image
// that fails again and again leaves a package each time, and none of them may take another's.
bool move_to_failed_name(const std::wstring& path, std::wstring& new_path) {
    for (unsigned number = 1; number < 10000; ++number) {
        new_path =
            path + L".quorvane-failed" + (number == 1 ? L"" : L"-" + std::to_wstring(number));
        if (platform::kind_of(new_path) != platform::file_kind::none) {
            continue;
        }
        return platform::move_file(path, new_path) == platform::move_result::moved;
    }
    return false;
}

// Renamed in place, so that it is neither lost nor ever offered again. A converter that was just
// ended with a killed run may hold its package for a moment longer.
void set_aside(const std::wstring& path) {
    std::wstring new_path;
    for (int tries = 0; !move_to_failed_name(path, new_path); ++tries) {
        if (tries == 20) {
            throw std::runtime_error("COULD NOT SET ASIDE THE PACKAGE OF A FAILED CONVERSION: " +
                                     platform::narrow_with_replacement(path));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    platform::write_narrow("\nCONVERSION FAILED, PACKAGE SET ASIDE: " +
                           platform::narrow_with_replacement(file_name(new_path)) + "\n");
}

// Every package that appeared or changed since `before` was noted.
void set_aside_changed_packages(const std::wstring& folder, const package_states& before) {
    for (const package_state& now : packages_below(folder)) {
        bool waiting = false;
        for (const package_state& earlier : before) {
            waiting = waiting || same_state(now, earlier);
        }
        if (!waiting) {
            set_aside(join_path(folder, now.relative_path));
        }
    }
}

// The packages as they are just before the converter starts, noted in memory and on disk.
package_states note_packages(const std::wstring& folder) {
    package_states states = packages_below(folder);
    platform::write_whole_file(note_path(folder), note_bytes(states));
    return states;
}

} // namespace

path_list list_files(const std::wstring& folder) {
    path_list out;
    list_into(folder, out);
    return out;
}

path_list filter_by_extension(const path_list& paths, const std::string& extension) {
    const std::wstring wanted = path_from_narrow(extension);
    path_list out;
    for (const std::wstring& path : paths) {
        if (extension_of(path) == wanted) {
            out.push_back(path);
        }
    }
    return out;
}

std::uint64_t convert_all(std::wstring converter_path, std::wstring nsp_destination,
                          std::wstring xci_source, const title_table& table) {
    if (!is_regular_file(converter_path) ||
        !(is_folder(xci_source) || is_regular_file(xci_source))) {
        return 0;
    }
    const path_list images = images_of(xci_source);
    std::uint64_t converted = 0;
    if (images.empty()) {
        platform::write_narrow("NO XCI FILES FOUND\n \n");
    } else {
        platform::write_narrow("Converting XCI files:\n");
    }
    const std::wstring folder = converter_folder(converter_path);
    for (const std::wstring& image : images) {
        clean_extraction_folder(converter_path);
        const package_states before = note_packages(folder);
        const int status = run_converter(image, converter_path);
        if (status != 0) {
            set_aside_changed_packages(folder, before);
        }
        platform::delete_file(note_path(folder));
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
    const std::wstring command_line =
        quote_argument(converter_path) + L" " + quote_argument(image_path);
    const platform::process_result result = platform::run_process(converter_path, command_line);
    switch (result.end) {
    case platform::process_end::exited:
        return static_cast<int>(result.exit_code);
    case platform::process_end::not_started:
        return -1;
    case platform::process_end::unknown:
        break;
    }
    throw std::runtime_error("COULD NOT WAIT FOR 4nxci TO FINISH: " +
                             platform::narrow_with_replacement(image_path));
}

std::wstring quote_argument(const std::wstring& argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only before a quote: there they are doubled, and the
        // quote itself escaped.
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L'"';
}

void clean_extraction_folder(std::wstring converter_path) {
    const std::wstring folder =
        is_regular_file(converter_path) ? converter_folder(converter_path) : converter_path;
    if (!is_folder(folder)) {
        return;
    }
    const std::wstring work_folder = join_path(folder, path_from_narrow("4nxci_extracted_xci"));
    // A link is passed over: deleting it could delete what it leads to.
    for (const std::wstring& path : list_files(work_folder)) {
        if (is_leftover(path) && !platform::is_link(path) &&
            platform::delete_file(path) == platform::delete_result::refused) {
            return;
        }
    }
}

void set_aside_interrupted_conversion(const std::wstring& converter_path) {
    if (!is_regular_file(converter_path)) {
        return;
    }
    const std::wstring folder = converter_folder(converter_path);
    const std::wstring note = note_path(folder);
    if (platform::kind_of(note) == platform::file_kind::none) {
        return;
    }
    if (const std::optional<std::string> bytes = platform::read_whole_file(note)) {
        if (const std::optional<package_states> before = parsed_note(*bytes)) {
            set_aside_changed_packages(folder, *before);
        }
    }
    platform::delete_file(note);
}
