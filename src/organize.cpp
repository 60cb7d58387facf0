#include "organize.hpp"

#include "aside.hpp"
#include "listing.hpp"
#include "messages.hpp"
#include "package_header.hpp"
#include "paths.hpp"
#include "progress.hpp"
#include "stop.hpp"

#include <algorithm>
#include <map>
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
    // U+0000 to U+001F are the control characters.
    constexpr wchar_t first_after_controls = 0x20;
    return std::any_of(name.begin(), name.end(), [](wchar_t c) {
        return c < first_after_controls ||
               std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos;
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

// Something of that name is there already, and a move never replaces it.
bool name_taken(system_interface& system, const std::wstring& path) {
    return system.kind_of(path) != platform::file_kind::none;
}

// The package reaches its new name only once it is whole there, and exists exactly once when
// this returns: at its new path (done) or, untouched, at its old one (the reason).
result<void> move_across_volumes(system_interface& system, const std::wstring& from,
                                 const std::wstring& to) {
    // A taken name would refuse the copy only at the very end, and a package that cannot be
    // deleted afterwards would be copied only to be thrown away again.
    if (name_taken(system, to)) {
        return std::make_error_code(std::errc::file_exists);
    }
    if (result<void> deletable = system.can_delete(from); !deletable) {
        return deletable;
    }
    const std::wstring partial = partial_copy_path(parent_path(to));
    // Only a copy that a run left goes: a link there would take what it leads to along.
    if (system.what_holds_own_name(partial) == platform::own_name_holds::other) {
        return std::make_error_code(std::errc::file_exists);
    }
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

// The longest name that a volume takes for a file; some systems report a longer one as a path
// that is not there.
constexpr std::size_t longest_file_name = 255;

// A package that stays is named once in a run; the passes after that still offer it, silently.
bool first_time_named(run_state& state, const std::wstring& package_path) {
    return state.named_as_staying.insert(package_path).second;
}

// A move that Ctrl+C abandoned is where the run stopped; any other refusal leaves the package
// staying, with the reason.
void report_refusal(run_state& state, const std::wstring& package_path,
                    const std::error_code& reason) {
    if (reason == std::errc::operation_canceled) {
        note_stop(state, package_path);
        return;
    }
    note_staying(state, package_path,
                 reason == std::errc::file_exists ? staying_reason::name_taken
                                                  : staying_reason::not_moved);
    if (first_time_named(state, package_path)) {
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
    note_renamed_in_place(state, package_path, *aside, staying_reason::cut_short);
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

// What the title list makes of a package, for the real pass and the dry run alike: its new name,
// or why it has none.
struct filing_plan {
    title_lookup found;
    std::wstring new_name; // empty when the title is not listed
    bool name_allowed = false;
};

filing_plan plan_filing(const title_table& table, const std::wstring& package_path) {
    filing_plan plan{find_title(table, package_path), {}, false};
    if (plan.found.row) {
        plan.new_name = new_file_name(table, *plan.found.row);
        plan.name_allowed = !is_unusable_name(plan.new_name);
    }
    return plan;
}

// The file that takes the package's new name holds the same bytes: the package was filed before.
// A comparison that cannot be made, or that Ctrl+C abandoned, finds none.
bool is_duplicate(system_interface& system, const std::wstring& package_path,
                  const std::wstring& taken) {
    const result<bool> same = system.same_content(package_path, taken, copy_goes_on);
    show_copy_over();
    return same && *same;
}

// The package goes from the converter's folder, as its bytes are filed already. One that cannot
// be deleted stays, as any package whose name is taken.
bool remove_duplicate(system_interface& system, const std::wstring& package_path,
                      const std::wstring& new_name, run_state& state) {
    if (!system.delete_file(package_path)) {
        return false;
    }
    say_duplicate_removed(package_path, new_name);
    ++state.tally.duplicates_removed;
    state.filed_as[package_path] = new_name;
    return true;
}

// What filing this one package would do, said: the names that the packages before it would
// take count as taken.
bool preview_package(system_interface& system, const std::wstring& package_path,
                     const std::wstring& destination, const title_table& table,
                     bool skip_duplicates, std::map<std::wstring, std::wstring>& taken_by) {
    const filing_plan plan = plan_filing(table, package_path);
    if (!plan.found.row) {
        say_would_stay(package_path, would_stay_because::not_listed);
        return false;
    }
    if (!plan.name_allowed) {
        say_would_stay(package_path, would_stay_because::name_not_allowed);
        return false;
    }
    // A header that cannot be read now leaves the real pass to say why.
    const result<package_verdict> verdict = check_package(system, package_path);
    if (verdict && *verdict == package_verdict::cut_short) {
        say_would_set_aside_cut_short(package_path);
        return false;
    }
    const std::wstring new_path = destination + L"\\" + plan.new_name;
    const auto earlier = taken_by.find(plan.new_name);
    if (earlier == taken_by.end() && !name_taken(system, new_path)) {
        taken_by.emplace(plan.new_name, package_path);
        say_would_rename(package_path, plan.new_name);
        return true;
    }
    const std::wstring& holder = earlier == taken_by.end() ? new_path : earlier->second;
    if (skip_duplicates && is_duplicate(system, package_path, holder)) {
        say_would_remove_duplicate(package_path, plan.new_name);
    } else {
        say_would_stay(package_path, would_stay_because::name_taken);
    }
    return false;
}

// The packages below the converter's folder; a folder that cannot be listed ends the run.
path_list packages_of(system_interface& system, const run_paths& paths) {
    const result<path_list> files = list_files(system, paths.converter_folder);
    if (!files) {
        throw folder_unreadable(paths.converter_folder, files.error());
    }
    return filter_by_extension(*files, ".nsp");
}

} // namespace

std::wstring partial_copy_path(const std::wstring& folder) {
    return join_path(folder, partial_copy_name);
}

std::uint64_t organize_packages(system_interface& system, const run_paths& paths,
                                const title_table& table, run_state& state) {
    const path_list packages = packages_of(system, paths);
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
    const filing_plan plan = plan_filing(table, package_path);
    if (!plan.found.row) {
        if (plan.found.identifier_length) {
            note_staying(state, package_path, staying_reason::not_listed);
            say_not_listed(package_path);
        }
        return false;
    }
    if (!plan.name_allowed) {
        note_staying(state, package_path, staying_reason::not_moved);
        if (first_time_named(state, package_path)) {
            say_name_not_allowed(package_path);
        }
        return false;
    }
    if (plan.new_name.size() > longest_file_name) {
        report_refusal(state, package_path, std::make_error_code(std::errc::filename_too_long));
        return false;
    }
    // Moving a link would move what it leads to, a file outside the converter's folder, or
    // delete it after a copy to another volume; the cleanup passes links over too.
    if (system.is_link(package_path)) {
        note_staying(state, package_path, staying_reason::not_moved);
        if (first_time_named(state, package_path)) {
            say_link_not_moved(package_path);
        }
        return false;
    }
    if (!whole_enough_to_file(system, package_path, state)) {
        return false;
    }
    const std::wstring new_path = destination + L"\\" + plan.new_name;
    const result<void> moved = move_file(system, package_path, new_path);
    if (!moved) {
        // A destination removed during the run takes nothing, and has nothing to say about
        // each package.
        if (system.kind_of(destination) != platform::file_kind::folder) {
            return false;
        }
        if (state.skip_converted && moved.error() == std::errc::file_exists &&
            is_duplicate(system, package_path, new_path) &&
            remove_duplicate(system, package_path, plan.new_name, state)) {
            return false;
        }
        report_refusal(state, package_path, moved.error());
        return false;
    }
    note_filed(state, package_path);
    say_renamed(package_path, plan.new_name);
    if (state.skip_converted) {
        state.filed_as[package_path] = plan.new_name;
    }
    return true;
}

std::uint64_t preview_packages(system_interface& system, const run_paths& paths,
                               const title_table& table, bool skip_duplicates,
                               const path_list& passed_over) {
    std::map<std::wstring, std::wstring> taken_by;
    std::uint64_t filed = 0;
    for (const std::wstring& package : packages_of(system, paths)) {
        if (std::find(passed_over.begin(), passed_over.end(), package) == passed_over.end() &&
            preview_package(system, package, paths.destination, table, skip_duplicates, taken_by)) {
            ++filed;
        }
    }
    return filed;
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
