#include "listing.hpp"

#include "platform/platform.hpp"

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
