#include "organize.hpp"

#include "aside.hpp"
#include "listing.hpp"
#include "messages.hpp"
#include "package_header.hpp"
#include "paths.hpp"
#include "progress.hpp"
#include "stop.hpp"

#include <algorithm>
#include <new>
#include <string_view>

namespace {

// A copy on its way to another volume lies under this name until it is whole. It never ends in
// ".nsp", so no pass takes it for a package; it is short, so that a package's longest name still
// fits beside it; and it is always the same, so that one left by an interrupted run is found and
// removed at the next move.
const std::wstring partial_copy_name = L"quorvane-copy.partial";

// A name that Windows would refuse, read as a path, a stream of another file or a pattern, or
// cut short at a null character.
bool is_unusable_name(const std::wstring& name) {
    return std::any_of(name.begin(), name.end(), [](wchar_t c) {
        return c < 0x20 || std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos;
    });
}

// The title shows how far the copy is; Ctrl+C abandons it between two blocks.
bool copy_goes_on(std::uint64_t copied, std::uint64_t size) {
    show_copied(copied, size);
    return !stop_requested();
}

result<void> copy_with_progress(system_interface& system, const std::wstring& from,
                                const std::wstring& to) {
    result<void> copied = system.copy_file_flushed(from, to, copy_goes_on);
    show_copy_over();
    return copied;
}

// A copy that was made in vain. One that cannot be removed again is left whole: the package
// itself is never touched by this, and the name stays taken until the user looks.
void remove_copy(system_interface& system, const std::wstring& copy) {
    static_cast<void>(system.delete_file(copy));
}

// The package reaches its new name only once it is whole there, and exists exactly once when
// this returns: at its new path (done) or, untouched, at its old one (the reason).
result<void> move_across_volumes(system_interface& system, const std::wstring& from,
                                 const std::wstring& to) {
    // A taken name would refuse the copy only at the very end, and a package that cannot be
    // deleted afterwards would be copied only to be thrown away again.
    if (system.kind_of(to) != platform::file_kind::none) {
        return std::make_error_code(std::errc::file_exists);
    }
    if (result<void> deletable = system.can_delete(from); !deletable) {
        return deletable;
    }
    const std::wstring partial = join_path(parent_path(to), partial_copy_name);
    if (const result<platform::deletion> stale = system.delete_file(partial); !stale) {
        return stale.error();
    }
    if (result<void> copied = copy_with_progress(system, from, partial); !copied) {
        return copied;
    }
    if (result<void> placed = system.rename_within_volume(partial, to); !placed) {
        remove_copy(system, partial);
        return placed;
    }
    if (const result<platform::deletion> removed = system.delete_file(from); !removed) {
        remove_copy(system, to);
        return removed.error();
    }
    return {};
}

// A package that stays is named once in a run, with the reason; the passes after that still
// offer it, silently. A move that Ctrl+C abandoned is where the run stopped instead.
void report_refusal(run_state& state, const std::wstring& package_path,
                    const std::error_code& reason) {
    if (reason == std::errc::operation_canceled) {
        note_stop(state, package_path);
        return;
    }
    if (state.named_as_staying.insert(package_path).second) {
        say_not_moved(package_path, reason);
    }
}

// A package that its own header shows cut short (the converter stopped, or lost its writes on a
// full volume, and still said it succeeded) is never filed: it is set aside in place, as a failed
// conversion's package is, and no later pass offers it. A package that cannot be read, or set
// aside, stays where it is.
bool whole_enough_to_file(system_interface& system, const std::wstring& package_path,
                          run_state& state) {
    const result<package_verdict> verdict = check_package(system, package_path);
    if (!verdict) {
        report_refusal(state, package_path, verdict.error());
        return false;
    }
    if (*verdict != package_verdict::cut_short) {
        return true;
    }
    const result<std::wstring> aside = rename_aside(system, package_path);
    if (!aside) {
        report_refusal(state, package_path, aside.error());
        return false;
    }
    state.set_aside_cut_short.push_back(*aside);
    say_cut_short(*aside);
    return false;
}

std::wstring new_file_name(const title_table& table, std::size_t row) {
    std::wstring name(table.names()[row]);
    return name.append(L" (")
        .append(table.qualifiers()[row])
        .append(L") NX_")
        .append(table.suffixes()[row])
        .append(L".nsp");
}

} // namespace

std::uint64_t organize_packages(system_interface& system, const run_paths& paths,
                                const title_table& table, run_state& state) {
    if (!paths.destination_is_folder) {
        return 0;
    }
    const result<path_list> files = list_files(system, paths.converter_folder);
    if (!files) {
        throw folder_unreadable(paths.converter_folder, files.error());
    }
    const path_list packages = filter_by_extension(*files, ".nsp");
    if (packages.empty()) {
        return 0;
    }
    if (!table.raw_lines().empty()) {
        say_renaming();
    }
    std::uint64_t filed = 0;
    for (const std::wstring& package : packages) {
        if (stop_requested()) {
            note_stop(state, package);
            break;
        }
        if (file_package(system, package, paths.destination, table, state)) {
            ++filed;
        }
    }
    return filed;
}

bool file_package(system_interface& system, const std::wstring& package_path,
                  const std::wstring& destination, const title_table& table, run_state& state) {
    const title_lookup found = find_title(table, package_path);
    if (!found.row) {
        if (found.identifier_length) {
            say_not_listed(package_path);
        }
        return false;
    }
    const std::wstring name = new_file_name(table, *found.row);
    if (is_unusable_name(name) || !whole_enough_to_file(system, package_path, state)) {
        return false;
    }
    const result<void> moved = move_file(system, package_path, destination + L"\\" + name);
    if (!moved) {
        // A destination removed during the run takes nothing, and has nothing to say about
        // each package.
        if (system.kind_of(destination) != platform::file_kind::folder) {
            return false;
        }
        report_refusal(state, package_path, moved.error());
        return false;
    }
    say_renamed(package_path, name);
    return true;
}

result<void> move_file(system_interface& system, const std::wstring& from, const std::wstring& to) {
    try {
        result<void> renamed = system.rename_within_volume(from, to);
        if (!renamed && renamed.error() == std::errc::cross_device_link) {
            return move_across_volumes(system, from, to);
        }
        return renamed;
    } catch (const std::bad_alloc&) {
        // Out of memory while the names were made: the file stays where it is.
        return std::make_error_code(std::errc::not_enough_memory);
    }
}
