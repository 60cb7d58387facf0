#include "system_interface.hpp"

platform::file_kind real_system::kind_of(const std::wstring& path) {
    // The platform qualifier is needed here and in the methods below: without it the name would
    // find this member itself, and the call would recurse without end.
    return platform::kind_of(path);
}

bool real_system::is_link(const std::wstring& path) {
    return platform::is_link(path);
}

result<std::vector<platform::folder_entry>> real_system::read_folder(const std::wstring& path) {
    return platform::read_folder(path);
}

result<platform::file_stamp> real_system::stamp_of(const std::wstring& path) {
    return platform::stamp_of(path);
}

result<std::string> real_system::read_whole_file(const std::wstring& path) {
    return platform::read_whole_file(path);
}

result<void> real_system::write_whole_file(const std::wstring& path, const std::string& content) {
    return platform::write_whole_file(path, content);
}

result<platform::deletion> real_system::delete_file(const std::wstring& path) {
    // A success still carries a value that tells about the deletion, so it is passed on whole and
    // not reduced to done or failed.
    return platform::delete_file(path);
}

result<void> real_system::can_delete(const std::wstring& path) {
    return platform::can_delete(path);
}

result<void> real_system::rename_within_volume(const std::wstring& from, const std::wstring& to) {
    return platform::rename_within_volume(from, to);
}

result<void> real_system::rename_once_released(const std::wstring& from, const std::wstring& to) {
    return platform::rename_once_released(from, to);
}

result<void> real_system::copy_file_flushed(const std::wstring& from, const std::wstring& to,
                                            const platform::copy_progress& progress) {
    // The progress object goes through by reference, uncopied, so the platform works with the very
    // one that the caller supplied.
    return platform::copy_file_flushed(from, to, progress);
}

result<bool> real_system::same_content(const std::wstring& a, const std::wstring& b,
                                       const platform::copy_progress& progress) {
    // The answer has two layers: whether the comparison could be made, and, inside a success,
    // whether the contents are the same. Testing only the outer one would take differing files for
    // equal.
    return platform::same_content(a, b, progress);
}

result<platform::process_exit> real_system::run_process(const std::vector<std::wstring>& arguments,
                                                        const std::wstring& working_directory) {
    return platform::run_process(arguments, working_directory);
}

result<platform::file_start> real_system::read_file_start(const std::wstring& path,
                                                          std::size_t limit) {
    return platform::read_file_start(path, limit);
}

std::optional<std::wstring> real_system::short_path(const std::wstring& path) {
    // An empty optional is passed on as it is; it carries no error to report.
    return platform::short_path(path);
}

platform::own_name_holds real_system::what_holds_own_name(const std::wstring& path) {
    return platform::what_holds_own_name(path);
}
