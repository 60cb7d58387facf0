#include "aside.hpp"

#include "listing.hpp"
#include "messages.hpp"
#include "paths.hpp"

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <stdexcept>

namespace {

// While the converter runs, a note beside it holds the packages that were there before, so that
// what a failed or interrupted conversion left can be told from what was waiting. It never ends
// in ".nsp" and is none of the leftovers.
const std::wstring conversion_note_name = L"quorvane-conversion.pending";
// The note's first line, by which a note is told from a file of the user's of the same name.
// An earlier version wrote its notes without it.
const std::wstring note_start = L"quorvane conversion note\n";
// The note's last line: a note without it was cut short before the converter started.
const std::wstring note_end = L"end\n";

std::wstring note_path(const std::wstring& folder) {
    return join_path(folder, conversion_note_name);
}

// A package that goes between its listing and its stamp is not there to be noted.
package_states packages_below(system_interface& system, const std::wstring& folder) {
    const result<path_list> files = list_files(system, folder);
    if (!files) {
        throw folder_unreadable(folder, files.error());
    }
    package_states states;
    for (const std::wstring& path : filter_by_extension(*files, ".nsp")) {
        const result<platform::file_stamp> stamp = system.stamp_of(path);
        if (!stamp) {
            if (stamp.error() == std::errc::no_such_file_or_directory) {
                continue;
            }
            throw folder_unreadable(folder, stamp.error());
        }
        std::size_t start = folder.size();
        while (start < path.size() && is_separator(path[start])) {
            ++start;
        }
        states.push_back({path.substr(start), *stamp});
    }
    return states;
}

bool same_stamp(const platform::file_stamp& a, const platform::file_stamp& b) {
    return a.size == b.size && a.last_write == b.last_write;
}

// One line a package, its size, last write time and path below the folder separated by tabs,
// which no file name holds; stored as UTF-16, little-endian.
std::string note_bytes(const package_states& states) {
    std::wstring text = note_start;
    for (const package_state& state : states) {
        text += std::to_wstring(state.stamp.size) + L'\t' +
                std::to_wstring(state.stamp.last_write) + L'\t' + state.relative_path + L'\n';
    }
    text += note_end;
    // UTF-16, little-endian: each unit as its low byte, then its high byte.
    std::string bytes;
    bytes.reserve(2 * text.size());
    for (wchar_t c : text) {
        bytes += static_cast<char>(c & UCHAR_MAX);
        bytes += static_cast<char>((c >> CHAR_BIT) & UCHAR_MAX);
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

std::wstring note_text(const std::string& bytes) {
    std::wstring text(bytes.size() / 2, L'\0');
    for (std::size_t at = 0; at < text.size(); ++at) {
        text[at] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * at]) |
                                        static_cast<unsigned char>(bytes[2 * at + 1]) << CHAR_BIT);
    }
    return text;
}

bool begins_with(const std::wstring& text, const std::wstring& start) {
    return text.compare(0, start.size(), start) == 0;
}

// The packages that a whole note holds; nothing for a note cut short or not made by this program.
std::optional<package_states> parsed_note(const std::string& bytes) {
    std::wstring text = note_text(bytes);
    if (begins_with(text, note_start)) {
        text.erase(0, note_start.size());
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

// What a run leaves as its note: a whole note, or one that a power cut stopped at any byte while
// it was written, which holds a part of the first line, or begins with it.
bool is_note_of_a_run(const std::string& bytes) {
    const std::wstring text = note_text(bytes);
    const bool part_of_first_line = note_start.compare(0, text.size(), text) == 0;
    return parsed_note(bytes) || part_of_first_line || begins_with(text, note_start);
}

// Only a file of that very name can be a note: anything else of its name was not made by this
// program (the start of the run stops at it), and is left alone.
bool holds_note(system_interface& system, const std::wstring& folder) {
    return system.what_holds_own_name(note_path(folder)) == platform::own_name_holds::plain_file;
}

std::wstring failed_name(const std::wstring& path, unsigned number) {
    return path + L".quorvane-failed" + (number == 1 ? L"" : L"-" + std::to_wstring(number));
}

// A package that cannot be set aside must not stay under a name that a pass takes: the run ends.
void set_aside(system_interface& system, const std::wstring& path, run_reporter& report) {
    const result<std::wstring> new_path = rename_aside(system, path);
    if (!new_path) {
        throw not_set_aside(path, new_path.error());
    }
    report.package_set_aside(path, *new_path);
}

// A note lies beside the converter that a run used, which may have been one in a folder below
// the one now used: its packages are below this folder too, and would be filed from here. The
// folders below `folder`, itself included, that hold one.
path_list folders_with_notes(system_interface& system, const std::wstring& folder) {
    const result<path_list> files = list_files(system, folder);
    if (!files) {
        throw folder_unreadable(folder, files.error());
    }
    path_list folders;
    for (const std::wstring& path : *files) {
        if (file_name(path) == conversion_note_name && holds_note(system, parent_path(path))) {
            folders.push_back(parent_path(path));
        }
    }
    return folders;
}

// What the conversion that the note in `folder` tells of left below that folder.
path_list packages_after_note(system_interface& system, const std::wstring& folder) {
    const std::wstring note = note_path(folder);
    const result<std::string> bytes = system.read_whole_file(note);
    if (!bytes) {
        throw note_not_read(note, bytes.error());
    }
    const std::optional<package_states> before = parsed_note(*bytes);
    return before ? changed_packages(system, folder, *before) : path_list{};
}

} // namespace

std::optional<std::wstring> note_in_the_way(system_interface& system, const std::wstring& folder) {
    // The one note that a run writes, where the listing would not show a folder of its name.
    const std::wstring own = note_path(folder);
    if (system.what_holds_own_name(own) == platform::own_name_holds::other) {
        return own;
    }
    const result<path_list> files = list_files(system, folder);
    if (!files) {
        throw folder_unreadable(folder, files.error());
    }
    for (const std::wstring& path : *files) {
        if (file_name(path) != conversion_note_name) {
            continue;
        }
        if (!holds_note(system, parent_path(path))) {
            return path;
        }
        const result<std::string> bytes = system.read_whole_file(path);
        if (!bytes) {
            throw note_not_read(path, bytes.error());
        }
        if (!is_note_of_a_run(*bytes)) {
            return path;
        }
    }
    return std::nullopt;
}

// Renamed in place to the first free name of the form "<name>.quorvane-failed", then "-2", "-3"
// and on, so that it is neither lost nor ever offered again: an image that fails again and again
// leaves a package each time, and none of them may take another's. A converter that was just
// ended with a killed run may hold its package a moment longer, which the rename waits out.
result<std::wstring> rename_aside(system_interface& system, const std::wstring& path) {
    constexpr unsigned most_names = 10000;
    for (unsigned number = 1; number < most_names; ++number) {
        const std::wstring new_path = failed_name(path, number);
        if (system.kind_of(new_path) != platform::file_kind::none) {
            continue;
        }
        const result<void> renamed = system.rename_once_released(path, new_path);
        if (renamed) {
            return new_path;
        }
        // Taken since it was found free: the next name.
        if (renamed.error() != std::errc::file_exists) {
            return renamed.error();
        }
    }
    return std::make_error_code(std::errc::file_exists);
}

package_states note_packages(system_interface& system, const std::wstring& folder) {
    package_states states = packages_below(system, folder);
    const std::wstring note = note_path(folder);
    if (const result<void> written = system.write_whole_file(note, note_bytes(states)); !written) {
        throw note_not_written(note, written.error());
    }
    return states;
}

path_list changed_packages(system_interface& system, const std::wstring& folder,
                           const package_states& before) {
    std::map<std::wstring, platform::file_stamp> earlier;
    for (const package_state& noted : before) {
        earlier.emplace(noted.relative_path, noted.stamp);
    }
    path_list changed;
    for (const package_state& now : packages_below(system, folder)) {
        const auto found = earlier.find(now.relative_path);
        if (found == earlier.end() || !same_stamp(found->second, now.stamp)) {
            changed.push_back(join_path(folder, now.relative_path));
        }
    }
    return changed;
}

void set_aside_changed_packages(system_interface& system, const std::wstring& folder,
                                const package_states& before, run_reporter& report) {
    for (const std::wstring& package : changed_packages(system, folder, before)) {
        set_aside(system, package, report);
    }
}

void drop_note(system_interface& system, const std::wstring& folder) {
    const std::wstring note = note_path(folder);
    if (const result<platform::deletion> deleted = system.delete_file(note); !deleted) {
        throw note_not_deleted(note, deleted.error());
    }
}

// A package below two notes' folders is one package.
path_list packages_of_interrupted_conversion(system_interface& system, const std::wstring& folder) {
    path_list packages;
    for (const std::wstring& noted : folders_with_notes(system, folder)) {
        for (const std::wstring& package : packages_after_note(system, noted)) {
            if (std::find(packages.begin(), packages.end(), package) == packages.end()) {
                packages.push_back(package);
            }
        }
    }
    return packages;
}

// Each note's packages are listed once the notes before it are handled, so that none is set
// aside twice.
void set_aside_interrupted_conversion(system_interface& system, const std::wstring& folder,
                                      run_reporter& report) {
    for (const std::wstring& noted : folders_with_notes(system, folder)) {
        for (const std::wstring& package : packages_after_note(system, noted)) {
            set_aside(system, package, report);
        }
        drop_note(system, noted);
    }
}
