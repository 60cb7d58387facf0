#include "job_folders.hpp"

#include "convert.hpp"
#include "path_text.hpp"

namespace {

// A copy of the job's own is neither shown nor abandoned.
bool whole_copy(std::uint64_t /*done*/, std::uint64_t /*size*/) {
    return true;
}

std::wstring lower_ascii(std::wstring text) {
    for (wchar_t& unit : text) {
        if (unit >= L'A' && unit <= L'Z') {
            unit = static_cast<wchar_t>(unit - L'A' + L'a');
        }
    }
    return text;
}

// What a conversion makes or takes from elsewhere, in any letter case: a copy of it would be a
// second package or image for the organize pass or the converter to find.
bool is_conversion_file(const std::wstring& name) {
    const std::wstring extension = lower_ascii(extension_of(name));
    return extension == L".nsp" || extension == L".xci" || extension == L".quorvane-failed" ||
           lower_ascii(name).find(L".quorvane-failed-") != std::wstring::npos;
}

// The files that a run keeps beside the converter for itself.
bool is_own_file(const std::wstring& name) {
    const std::wstring lower = lower_ascii(name);
    return lower == L"quorvane.lock" || lower == L"quorvane-conversion.pending" ||
           lower == L"quorvane-converted.txt" || lower == converter_output_name;
}

const std::wstring note_name = L"quorvane-conversion.pending";

// A copy that a kill cut short, under the name it was being made under.
bool is_copy_part(const std::wstring& name) {
    const std::wstring ending = copy_part_ending;
    return name.size() > ending.size() &&
           name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

// The path of `path` below `from`, placed below `to`.
std::wstring placed_below(const std::wstring& path, const std::wstring& from,
                          const std::wstring& to) {
    std::size_t start = from.size();
    while (start < path.size() && is_separator(path[start])) {
        ++start;
    }
    return join_path(to, path.substr(start));
}

// Whether `copy` is the run's copy of the file of its name beside the converter.
bool is_unchanged_copy(system_interface& system, const std::wstring& copy,
                       const std::wstring& converter_folder) {
    const std::wstring original = join_path(converter_folder, file_name(copy));
    if (system.kind_of(original) != platform::file_kind::regular || system.is_link(original)) {
        return false;
    }
    const result<bool> same = system.same_content(copy, original, whole_copy);
    return same && *same;
}

// The folders on the way from `folder` down to `path`'s parent, made where missing.
bool made_parents(system_interface& system, const std::wstring& folder, const std::wstring& path) {
    const std::wstring parent = parent_path(path);
    if (parent.size() <= folder.size()) {
        return true;
    }
    if (!made_parents(system, folder, parent)) {
        return false;
    }
    return static_cast<bool>(system.make_folder(parent));
}

// Moves one file of a job folder to its place below the converter's folder; false when it
// stays, its place being taken or the move refused.
bool moved_out(system_interface& system, const std::wstring& converter_folder,
               const std::wstring& job_folder, const std::wstring& path) {
    const std::wstring place = placed_below(path, job_folder, converter_folder);
    if (system.kind_of(place) != platform::file_kind::none ||
        !made_parents(system, converter_folder, place)) {
        return false;
    }
    return static_cast<bool>(system.rename_once_released(path, place));
}

// The folders below `folder`, deepest first, `folder` itself last.
void folders_below(system_interface& system, const std::wstring& folder, path_list& out) {
    if (const result<std::vector<platform::folder_entry>> entries = system.read_folder(folder)) {
        for (const platform::folder_entry& entry : *entries) {
            // A link to a folder is left: what is below it is not the job's.
            if (entry.is_folder && !entry.is_link) {
                folders_below(system, join_path(folder, entry.name), out);
            }
        }
    }
    out.push_back(folder);
}

// Each folder left empty is removed; one that is not stays, as all above it do.
bool removed_empty_folders(system_interface& system, const std::wstring& folder) {
    path_list folders;
    folders_below(system, folder, folders);
    bool all = true;
    for (const std::wstring& each : folders) {
        all = static_cast<bool>(system.remove_empty_folder(each)) && all;
    }
    return all;
}

} // namespace

bool copied_into_jobs(const platform::folder_entry& entry, std::uint64_t size) {
    return !entry.is_folder && !entry.is_link && size <= job_copy_bound &&
           !is_conversion_file(entry.name) && !is_own_file(entry.name);
}

std::wstring job_folder_of(const std::wstring& converter_folder, std::size_t number) {
    return join_path(join_path(converter_folder, jobs_folder_name), std::to_wstring(number));
}

result<path_list> make_job_folder(system_interface& system, const std::wstring& converter,
                                  const std::wstring& job_folder) {
    const std::wstring converter_folder = parent_path(converter);
    for (const std::wstring& folder : {parent_path(job_folder), job_folder}) {
        if (const result<void> made = system.make_folder(folder); !made) {
            return made.error();
        }
    }
    const result<std::vector<platform::folder_entry>> entries =
        system.read_folder(converter_folder);
    if (!entries) {
        return entries.error();
    }
    path_list copies;
    for (const platform::folder_entry& entry : *entries) {
        const std::wstring from = join_path(converter_folder, entry.name);
        const bool is_converter = lower_ascii(entry.name) == lower_ascii(file_name(converter));
        const result<platform::file_stamp> stamp = system.stamp_of(from);
        // The converter is copied whatever its size; without it the job cannot run.
        if (!stamp || (!is_converter && !copied_into_jobs(entry, stamp->size)) ||
            (is_converter && (entry.is_folder || entry.is_link))) {
            continue;
        }
        const std::wstring to = join_path(job_folder, entry.name);
        const std::wstring part = to + copy_part_ending;
        if (const result<void> copied = system.copy_file_flushed(from, part, whole_copy); !copied) {
            return copied.error();
        }
        if (const result<void> named = system.rename_within_volume(part, to); !named) {
            return named.error();
        }
        copies.push_back(to);
    }
    return copies;
}

bool remove_job_folder(system_interface& system, const std::wstring& converter_folder,
                       const std::wstring& job_folder) {
    clean_work_folder(system, join_path(job_folder, L"4nxci_extracted_xci"));
    const result<path_list> files = list_files(system, job_folder);
    if (!files) {
        return false;
    }
    bool all = true;
    for (const std::wstring& path : *files) {
        if (file_name(path) == note_name) {
            all = false;
        } else if (file_name(path) == converter_output_name ||
                   (parent_path(path) == job_folder &&
                    (is_copy_part(file_name(path)) ||
                     is_unchanged_copy(system, path, converter_folder)))) {
            all = static_cast<bool>(system.delete_file(path)) && all;
        } else {
            all = moved_out(system, converter_folder, job_folder, path) && all;
        }
    }
    return removed_empty_folders(system, job_folder) && all;
}

bool remove_job_folders(system_interface& system, const std::wstring& converter_folder) {
    const std::wstring jobs = join_path(converter_folder, jobs_folder_name);
    if (system.kind_of(jobs) != platform::file_kind::folder || system.is_link(jobs)) {
        return system.kind_of(jobs) == platform::file_kind::none;
    }
    const result<std::vector<platform::folder_entry>> entries = system.read_folder(jobs);
    if (!entries) {
        return false;
    }
    bool all = true;
    for (const platform::folder_entry& entry : *entries) {
        if (entry.is_folder && !entry.is_link) {
            all = remove_job_folder(system, converter_folder, join_path(jobs, entry.name)) && all;
        } else {
            all = false;
        }
    }
    return static_cast<bool>(system.remove_empty_folder(jobs)) && all;
}
