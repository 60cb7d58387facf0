#include "listing.hpp"

namespace {

result<void> list_into(system_interface& system, const std::wstring& folder, path_list& out) {
    result<std::vector<platform::folder_entry>> entries = system.read_folder(folder);
    if (!entries) {
        // A folder removed while the walk went on holds nothing any more.
        if (entries.error() == std::errc::no_such_file_or_directory) {
            return {};
        }
        return entries.error();
    }
    for (const platform::folder_entry& entry : *entries) {
        const std::wstring path = join_path(folder, entry.name);
        // Only a link needs its target asked for; a link to a folder is never entered, so the
        // walk cannot loop.
        if (entry.is_link) {
            if (system.kind_of(path) == platform::file_kind::regular) {
                out.push_back(path);
            }
        } else if (!entry.is_folder) {
            out.push_back(path);
        } else if (result<void> below = list_into(system, path, out); !below) {
            return below;
        }
    }
    return {};
}

} // namespace

result<path_list> list_files(system_interface& system, const std::wstring& folder) {
    path_list out;
    if (result<void> listed = list_into(system, folder, out); !listed) {
        return listed.error();
    }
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
