#include "organize.hpp"

#include "aside.hpp"
#include "listing.hpp"
#include "messages.hpp"
#include "package_header.hpp"
#include "paths.hpp"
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
platform::copy_progress copy_goes_on(system_interface& system, run_reporter& report) {
    return [&system, &report](std::uint64_t copied, std::uint64_t size) {
        report.copy_progressed(copied, size);
        return !stop_requested(system);
    };
}

result<void> copy_with_progress(system_interface& system, const std::wstring& from,
                                const std::wstring& to, run_reporter& report) {
    result<void> copied = system.copy_file_flushed(from, to, copy_goes_on(system, report));
    report.copy_over();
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
                                 const std::wstring& to, run_reporter& report) {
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
    if (result<void> copied = copy_with_progress(system, from, partial, report); !copied) {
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

std::wstring new_file_name(const title_table& table, std::size_t row) {
    std::wstring name(table.names()[row]);
    return name.append(L" (")
        .append(table.qualifiers()[row])
        .append(L") NX_")
        .append(table.suffixes()[row])
        .append(L".nsp");
}

filing_decision stays_because(filing_decision decision, staying_reason why,
                              std::error_code reason = {}) {
    decision.stays = why;
    decision.reason = reason;
    return decision;
}

// A refusal in the system's own words: a name taken is told apart from any other.
staying_reason refused_because(const std::error_code& reason) {
    return reason == std::errc::file_exists ? staying_reason::name_taken
                                            : staying_reason::not_moved;
}

// The checks that need the package itself and the destination, once its new name is known.
filing_decision judge_on_disk(system_interface& system, const std::wstring& package_path,
                              const names_taken& taken_before, filing_decision decision) {
    // Moving a link would move what it leads to, a file outside the converter's folder, or
    // delete it after a copy to another volume; the cleanup passes links over too.
    if (system.is_link(package_path)) {
        return stays_because(decision, staying_reason::link);
    }
    const result<package_verdict> verdict = check_package(system, package_path);
    if (!verdict) {
        return stays_because(decision, refused_because(verdict.error()), verdict.error());
    }
    if (*verdict == package_verdict::cut_short) {
        return stays_because(decision, staying_reason::cut_short);
    }
    if (taken_before.count(decision.new_name) > 0 || name_taken(system, decision.new_path)) {
        return stays_because(decision, staying_reason::name_taken,
                             std::make_error_code(std::errc::file_exists));
    }
    return decision;
}

// The file that takes the package's new name holds the same bytes: the package was filed before.
// A comparison that cannot be made finds none; one that Ctrl+C abandoned gives
// std::errc::operation_canceled, as the package is then where the run stops.
result<bool> is_duplicate(system_interface& system, const std::wstring& package_path,
                          const std::wstring& taken, run_reporter& report) {
    result<bool> same = system.same_content(package_path, taken, copy_goes_on(system, report));
    report.copy_over();
    if (!same && same.error() != std::errc::operation_canceled) {
        return false;
    }
    return same;
}

// A move that Ctrl+C abandoned is where the run stopped; any other refusal leaves the package
// staying, with the reason.
void report_refusal(run_state& state, run_reporter& report, const std::wstring& package_path,
                    const std::error_code& reason) {
    if (reason == std::errc::operation_canceled) {
        stop_at(state, report, package_path);
        return;
    }
    report.package_stays(package_path, refused_because(reason), reason);
}

// A package that its own header shows cut short (the converter stopped, or lost its writes on a
// full volume, and still said it succeeded) is never filed: it is set aside in place, as a failed
// conversion's package is, and no later pass offers it. One that cannot be set aside stays where
// it is.
void set_aside_cut_short(system_interface& system, const std::wstring& package_path,
                         run_state& state, run_reporter& report) {
    const result<std::wstring> aside = rename_aside(system, package_path);
    if (!aside) {
        report_refusal(state, report, package_path, aside.error());
        return;
    }
    report.package_cut_short(package_path, *aside);
}

// In a run that skips the images converted before, a package whose new name holds its own bytes
// goes as a duplicate, once it is deleted; any other whose name is taken stays.
std::optional<std::wstring> take_name_taken(system_interface& system,
                                            const std::wstring& package_path,
                                            const filing_decision& decision, run_state& state,
                                            run_reporter& report) {
    if (state.skip_converted) {
        const result<bool> duplicate =
            is_duplicate(system, package_path, decision.new_path, report);
        if (!duplicate) {
            stop_at(state, report, package_path);
            return std::nullopt;
        }
        if (*duplicate && system.delete_file(package_path)) {
            report.duplicate_removed(package_path, decision.new_name);
            return decision.new_name;
        }
    }
    report_refusal(state, report, package_path, std::make_error_code(std::errc::file_exists));
    return std::nullopt;
}

std::optional<std::wstring> move_into_place(system_interface& system,
                                            const std::wstring& package_path,
                                            const std::wstring& destination,
                                            const filing_decision& decision, run_state& state,
                                            run_reporter& report) {
    const result<void> moved = move_file(system, package_path, decision.new_path, report);
    if (moved) {
        report.package_filed(package_path, decision.new_name);
        return decision.new_name;
    }
    // A destination removed during the run (its drive unplugged, or the folder moved away)
    // takes nothing: each package says so in the run's words, as the system's reason would name
    // only the first step that failed. A move that Ctrl+C abandoned is where the run stopped.
    if (moved.error() != std::errc::operation_canceled &&
        system.kind_of(destination) != platform::file_kind::folder) {
        report.package_stays(package_path, staying_reason::destination_gone, {});
        return std::nullopt;
    }
    if (moved.error() == std::errc::file_exists) {
        return take_name_taken(system, package_path, decision, state, report);
    }
    report_refusal(state, report, package_path, moved.error());
    return std::nullopt;
}

// What filing this one package would do, told: the names that the packages before it would
// take count as taken, and a name taken by the same bytes, when skipping duplicates, would be
// a duplicate's.
void preview_package(system_interface& system, const std::wstring& package_path,
                     const std::wstring& destination, const title_table& table,
                     bool skip_duplicates, names_taken& taken_by, run_state& state,
                     run_reporter& report) {
    const filing_decision decision =
        decide_filing(system, package_path, table, destination, taken_by);
    if (!decision.stays) {
        taken_by.emplace(decision.new_name, package_path);
        report.package_filed(package_path, decision.new_name);
        return;
    }
    if (*decision.stays == staying_reason::cut_short) {
        report.package_cut_short(package_path, L"");
        return;
    }
    if (*decision.stays == staying_reason::name_taken && skip_duplicates) {
        const auto earlier = taken_by.find(decision.new_name);
        const std::wstring holder = earlier == taken_by.end() ? decision.new_path : earlier->second;
        const result<bool> duplicate = is_duplicate(system, package_path, holder, report);
        if (!duplicate) {
            stop_at(state, report, package_path);
            return;
        }
        if (*duplicate) {
            report.duplicate_removed(package_path, decision.new_name);
            return;
        }
    }
    report.package_stays(package_path, *decision.stays, decision.reason);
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

package_filings organize_packages(system_interface& system, const run_paths& paths,
                                  const title_table& table, run_state& state,
                                  run_reporter& report) {
    const path_list packages = packages_of(system, paths);
    if (!packages.empty() && !table.raw_lines().empty()) {
        report.renaming();
    }
    package_filings filed;
    for (const std::wstring& package : packages) {
        if (stop_requested(system)) {
            stop_at(state, report, package);
            break;
        }
        if (std::optional<std::wstring> name =
                file_package(system, package, paths.destination, table, state, report)) {
            filed.emplace(package, std::move(*name));
        }
    }
    return filed;
}

filing_decision decide_filing(system_interface& system, const std::wstring& package_path,
                              const title_table& table, const std::wstring& destination,
                              const names_taken& taken_before) {
    const title_lookup found = find_title(table, package_path);
    filing_decision decision;
    decision.named_by_identifier = found.row || found.identifier_length;
    if (!found.row) {
        return stays_because(decision, staying_reason::not_listed);
    }
    decision.new_name = new_file_name(table, *found.row);
    decision.new_path = join_path(destination, decision.new_name);
    if (is_unusable_name(decision.new_name)) {
        return stays_because(decision, staying_reason::name_not_allowed);
    }
    if (decision.new_name.size() > longest_file_name) {
        return stays_because(decision, staying_reason::too_long,
                             std::make_error_code(std::errc::filename_too_long));
    }
    return judge_on_disk(system, package_path, taken_before, std::move(decision));
}

// A file whose name is no title identifier and no listed title is no converter's package: it is
// passed over, neither named nor counted.
std::optional<std::wstring> file_package(system_interface& system, const std::wstring& package_path,
                                         const std::wstring& destination, const title_table& table,
                                         run_state& state, run_reporter& report) {
    const filing_decision decision = decide_filing(system, package_path, table, destination, {});
    if (!decision.stays) {
        return move_into_place(system, package_path, destination, decision, state, report);
    }
    switch (*decision.stays) {
    case staying_reason::cut_short:
        set_aside_cut_short(system, package_path, state, report);
        break;
    case staying_reason::name_taken:
        return take_name_taken(system, package_path, decision, state, report);
    case staying_reason::not_listed:
        if (decision.named_by_identifier) {
            report.package_stays(package_path, staying_reason::not_listed, {});
        }
        break;
    default:
        report.package_stays(package_path, *decision.stays, decision.reason);
        break;
    }
    return std::nullopt;
}

void preview_packages(system_interface& system, const run_paths& paths, const title_table& table,
                      bool skip_duplicates, const path_list& passed_over, run_state& state,
                      run_reporter& report) {
    names_taken taken_by;
    for (const std::wstring& package : packages_of(system, paths)) {
        if (stop_requested(system)) {
            stop_at(state, report, package);
        }
        if (!state.stopped_at.empty()) {
            return;
        }
        if (std::find(passed_over.begin(), passed_over.end(), package) == passed_over.end()) {
            preview_package(system, package, paths.destination, table, skip_duplicates, taken_by,
                            state, report);
        }
    }
}

result<void> move_file(system_interface& system, const std::wstring& from, const std::wstring& to,
                       run_reporter& report) {
    try {
        result<void> renamed = system.rename_within_volume(from, to);
        if (!renamed && renamed.error() == std::errc::cross_device_link) {
            return move_across_volumes(system, from, to, report);
        }
        return renamed;
    } catch (const std::bad_alloc&) {
        // Out of memory while the names were made: the file stays where it is.
        return std::make_error_code(std::errc::not_enough_memory);
    }
}
