#include "checks.hpp"

#include "log.hpp"
#include "messages.hpp"
#include "paths.hpp"
#include "platform/platform.hpp"

namespace {

bool exists_as_folder_or_file(platform::file_kind kind) {
    return kind == platform::file_kind::folder || kind == platform::file_kind::regular;
}

// Windows opens a device for such a name in any folder, and reports it as a file: the
// converter's folder would be wherever the path points, and a destination of that name takes
// nothing.
bool is_usable_converter(system_interface& system, const std::wstring& converter) {
    return !is_device_name(converter) && system.kind_of(converter) == platform::file_kind::regular;
}

// Any failure while announcing or making the destination counts as a failure to make it. What
// exists there is no folder: a file, or a device, which no folder can be made of.
bool make_destination(system_interface& system, const std::wstring& destination) {
    try {
        say_attempting_to_create();
        return !is_device_name(destination) &&
               create_missing_folders(system, destination).has_value();
    } catch (const std::exception&) {
        return false;
    }
}

// "." and ".." name folders; any other last element ending so would lose its end.
bool ends_in_dot_or_blank(const std::wstring& path) {
    std::wstring name = path;
    while (!name.empty() && is_separator(name.back())) {
        name.pop_back();
    }
    name = file_name(name);
    return !name.empty() && name != L"." && name != L".." &&
           (name.back() == L'.' || name.back() == L' ');
}

// The work folder that the converter makes beside itself.
const std::wstring work_folder_name = L"4nxci_extracted_xci";

run_paths paths_of(const std::wstring& image_source, platform::file_kind source_kind,
                   const std::wstring& destination, const std::wstring& converter) {
    const std::wstring folder = converter_folder(converter);
    return {image_source, source_kind == platform::file_kind::folder, destination, converter,
            folder,       join_path(folder, work_folder_name)};
}

// Whether making the folder would go as far as the system lets it: no part of it is a file, and
// something above it is there (a drive that is missing is no folder to make).
bool could_be_made(system_interface& system, const std::wstring& path) {
    const result<path_list> missing = missing_folders(system, path);
    return missing && (missing->empty() || !parent_path(missing->front()).empty());
}

// The missing destination made, or why not, said as the checks have always said it.
bool destination_made(system_interface& system, const std::wstring& destination) {
    say_invalid_destination(destination);
    if (!make_destination(system, destination)) {
        say_destination_not_made();
        return false;
    }
    say_destination_made(destination);
    return true;
}

// In a dry run the missing destination is only said, as made or as one that cannot be.
bool destination_would_be_made(system_interface& system, const std::wstring& destination) {
    if (is_device_name(destination) || !could_be_made(system, destination)) {
        say_cannot_create(destination);
        return false;
    }
    say_would_create(destination);
    return true;
}

} // namespace

bool arguments_usable(const std::vector<std::string>& received,
                      const std::vector<std::wstring>& typed) {
    bool usable = true;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const std::optional<std::wstring> as_received =
            i < received.size() ? platform::widen(received[i]) : std::nullopt;
        if (as_received == typed[i] && !ends_in_dot_or_blank(typed[i])) {
            continue;
        }
        say_argument_refused(i + 1, typed[i]);
        usable = false;
    }
    return usable;
}

result<path_list> missing_folders(system_interface& system, const std::wstring& path) {
    path_list missing;
    for (std::wstring at = path; !at.empty(); at = parent_path(at)) {
        const platform::file_kind kind = system.kind_of(at);
        if (kind == platform::file_kind::folder) {
            break;
        }
        if (kind != platform::file_kind::none) {
            return std::make_error_code(std::errc::operation_not_permitted);
        }
        missing.insert(missing.begin(), at);
    }
    return missing;
}

result<void> create_missing_folders(system_interface& system, const std::wstring& path) {
    const result<path_list> missing = missing_folders(system, path);
    if (!missing) {
        return missing.error();
    }
    for (const std::wstring& folder : *missing) {
        if (result<void> made = system.make_folder(folder); !made) {
            return made;
        }
    }
    return {};
}

std::optional<run_paths> check_paths(system_interface& system, const std::wstring& image_source,
                                     const std::wstring& destination, const std::wstring& converter,
                                     bool dry_run) {
    const platform::file_kind source_kind = system.kind_of(image_source);
    if (!exists_as_folder_or_file(source_kind)) {
        say_invalid_source(image_source);
        return std::nullopt;
    }
    // The destination is made only for a run that can go on.
    if (!is_usable_converter(system, converter)) {
        say_converter_missing();
        return std::nullopt;
    }
    // A device or a file is no destination: it is refused as one that cannot be made.
    if (dry_run &&
        (is_device_name(destination) ||
         system.kind_of(destination) != platform::file_kind::folder) &&
        !destination_would_be_made(system, destination)) {
        return std::nullopt;
    }
    return paths_of(image_source, source_kind, destination, converter);
}

bool make_missing_destination(system_interface& system, const run_paths& paths) {
    if (!is_device_name(paths.destination) &&
        system.kind_of(paths.destination) == platform::file_kind::folder) {
        return true;
    }
    return destination_made(system, paths.destination);
}

bool hold_folder(system_interface& system, platform::folder_lock& lock, const std::wstring& folder,
                 platform::folder_reach reach) {
    const result<void> held = system.lock_folder(lock, folder, reach);
    if (held) {
        return true;
    }
    if (held.error() == std::errc::device_or_resource_busy) {
        say_folder_in_use(folder);
        return false;
    }
    if (held.error() == std::errc::file_exists) {
        say_in_the_way(platform::lock_file_path(folder));
        return false;
    }
    return true;
}

bool lock_file_taken(system_interface& system, const std::wstring& folder,
                     platform::folder_reach reach) {
    const result<void> free = system.folder_free(folder, reach);
    return !free && free.error() == std::errc::file_exists;
}

std::optional<std::wstring> folder_held_elsewhere(system_interface& system,
                                                  const std::wstring& converter,
                                                  const std::wstring& destination) {
    const std::pair<std::wstring, platform::folder_reach> folders[] = {
        {converter_folder(converter), platform::folder_reach::and_below},
        {destination, platform::folder_reach::itself}};
    for (const auto& [folder, reach] : folders) {
        const result<void> free = system.folder_free(folder, reach);
        if (!free && free.error() == std::errc::device_or_resource_busy) {
            return folder;
        }
    }
    return std::nullopt;
}

bool open_run_log(system_interface& system, const std::wstring& log,
                  const std::wstring& image_source, const std::wstring& converter) {
    if (lies_below(log, image_source)) {
        say_log_refused(log, L"BELOW THE IMAGE FOLDER");
        return false;
    }
    if (lies_below(log, converter_folder(converter))) {
        say_log_refused(log, L"BELOW THE CONVERTER'S FOLDER");
        return false;
    }
    result<void> opened = create_missing_folders(system, parent_path(log));
    if (opened) {
        opened = open_log(log);
    }
    if (!opened) {
        say_log_not_opened(log, opened.error());
    }
    return opened.has_value();
}
