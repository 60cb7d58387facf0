#include "organize.hpp"

#include "listing.hpp"
#include "paths.hpp"
#include "platform/platform.hpp"
#include "progress.hpp"
#include "reasons.hpp"
#include "stop.hpp"

#include <algorithm>
#include <set>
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

platform::outcome<bool> copy_with_progress(const std::wstring& from, const std::wstring& to) {
    const platform::outcome<bool> copied = platform::copy_file_flushed(from, to, copy_goes_on);
    show_copy_over();
    return copied;
}

// The package reaches its new name only once it is whole there, and exists exactly once when
// this returns: at its new path (nothing returned) or, untouched, at its old one (the reason).
std::error_code move_across_volumes(const std::wstring& from, const std::wstring& to) {
    // A taken name would refuse the copy only at the very end, and a package that cannot be
    // deleted afterwards would be copied only to be thrown away again.
    if (platform::kind_of(to) != platform::file_kind::none) {
        return std::make_error_code(std::errc::file_exists);
    }
    const platform::outcome<bool> deletable = platform::can_delete(from);
    if (!deletable.result) {
        return deletable.error;
    }
    const std::wstring partial = join_path(parent_path(to), partial_copy_name);
    const auto stale = platform::delete_file(partial);
    if (stale.result == platform::delete_result::refused) {
        return stale.error;
    }
    const platform::outcome<bool> copied = copy_with_progress(from, partial);
    if (!copied.result) {
        return copied.error;
    }
    const auto placed = platform::move_file(partial, to);
    if (placed.result != platform::move_result::moved) {
        platform::delete_file(partial);
        return placed.error;
    }
    const auto removed = platform::delete_file(from);
    if (removed.result == platform::delete_result::refused) {
        platform::delete_file(to);
        return removed.error;
    }
    // Some volumes report a deletion that did not happen (read-only ones under Wine).
    if (platform::kind_of(from) != platform::file_kind::none) {
        platform::delete_file(to);
        return std::make_error_code(std::errc::read_only_file_system);
    }
    return {};
}

// A package that stays is named once in a run, with the reason; the passes after that still
// offer it, silently. A move that Ctrl+C abandoned is where the run stopped instead.
void report_refusal(const std::wstring& package_path, const std::error_code& reason) {
    if (reason == std::errc::operation_canceled) {
        note_stop(package_path);
        return;
    }
    static std::set<std::wstring> reported;
    if (reported.insert(package_path).second) {
        platform::write_wide(L"\nERROR: PACKAGE NOT MOVED (" + reason_text(reason) + L"): " +
                             file_name(package_path) + L"\n");
    }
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

std::uint64_t organize_packages(const std::wstring& converter_path,
                                const std::wstring& nsp_destination, const title_table& table) {
    if (!is_regular_file(converter_path) || !is_folder(nsp_destination)) {
        return 0;
    }
    const path_list packages =
        filter_by_extension(list_files(converter_folder(converter_path)), ".nsp");
    if (packages.empty()) {
        return 0;
    }
    if (!table.raw_lines().empty()) {
        platform::write_narrow("Renaming NSP Files:\n");
    }
    std::uint64_t moved = 0;
    for (const std::wstring& package : packages) {
        if (stop_requested()) {
            note_stop(package);
            break;
        }
        if (rename_package(package, nsp_destination, table) != 0) {
            ++moved;
        }
    }
    return moved;
}

int rename_package(const std::wstring& package_path, const std::wstring& nsp_destination,
                   const title_table& table) {
    if (!is_folder(nsp_destination)) {
        return 0;
    }
    const std::int64_t row = find_title(table, package_path);
    if (row < 0) {
        return 0;
    }
    const std::wstring name = new_file_name(table, static_cast<std::size_t>(row));
    if (is_unusable_name(name)) {
        return 0;
    }
    std::error_code reason;
    if (!rename_file(package_path, nsp_destination + L"\\" + name, reason)) {
        report_refusal(package_path, reason);
        return 0;
    }
    platform::write_wide(L"\n\nRENAMED: " + file_name(package_path) + L" to " + name + L"\n\n");
    return 1;
}

bool rename_file(const std::wstring& from, const std::wstring& to, std::error_code& reason) {
    try {
        const platform::outcome<platform::move_result> moved = platform::move_file(from, to);
        switch (moved.result) {
        case platform::move_result::moved:
            reason.clear();
            return true;
        case platform::move_result::other_volume:
            reason = move_across_volumes(from, to);
            return !reason;
        case platform::move_result::failed:
            reason = moved.error;
            return false;
        }
    } catch (...) {
        // Out of memory while the names were made: the file stays where it is.
    }
    reason = std::make_error_code(std::errc::not_enough_memory);
    return false;
}
