// The real system, except for the calls that a test makes fail: each hook, when set, answers in
// place of the real call, and may hand it on to `real` itself.
#pragma once

#include "system_interface.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class faulty_system final : public system_interface {
  public:
    using entries = result<std::vector<platform::folder_entry>>;

    std::function<entries(const std::wstring& path)> on_read_folder;
    std::function<result<platform::deletion>(const std::wstring& path)> on_delete_file;
    std::function<result<void>(const std::wstring& from, const std::wstring& to)>
        on_rename_within_volume;
    std::function<result<void>(const std::wstring& from, const std::wstring& to)>
        on_rename_once_released;
    std::function<result<platform::process_exit>(const std::vector<std::wstring>& arguments,
                                                 const std::wstring& working_directory)>
        on_run_process;
    std::function<result<platform::file_start>(const std::wstring& path, std::size_t limit)>
        on_read_file_start;
    std::function<std::optional<std::wstring>(const std::wstring& path)> on_short_path;

    real_system real;

    platform::file_kind kind_of(const std::wstring& path) override {
        return real.kind_of(path);
    }
    bool is_link(const std::wstring& path) override {
        return real.is_link(path);
    }
    entries read_folder(const std::wstring& path) override {
        return on_read_folder ? on_read_folder(path) : real.read_folder(path);
    }
    result<platform::file_stamp> stamp_of(const std::wstring& path) override {
        return real.stamp_of(path);
    }
    result<std::string> read_whole_file(const std::wstring& path) override {
        return real.read_whole_file(path);
    }
    result<void> write_whole_file(const std::wstring& path, const std::string& content) override {
        return real.write_whole_file(path, content);
    }
    result<platform::deletion> delete_file(const std::wstring& path) override {
        return on_delete_file ? on_delete_file(path) : real.delete_file(path);
    }
    result<void> can_delete(const std::wstring& path) override {
        return real.can_delete(path);
    }
    result<void> rename_within_volume(const std::wstring& from, const std::wstring& to) override {
        return on_rename_within_volume ? on_rename_within_volume(from, to)
                                       : real.rename_within_volume(from, to);
    }
    result<void> rename_once_released(const std::wstring& from, const std::wstring& to) override {
        return on_rename_once_released ? on_rename_once_released(from, to)
                                       : real.rename_once_released(from, to);
    }
    result<void> copy_file_flushed(const std::wstring& from, const std::wstring& to,
                                   const platform::copy_progress& progress) override {
        return real.copy_file_flushed(from, to, progress);
    }
    result<bool> same_content(const std::wstring& a, const std::wstring& b,
                              const platform::copy_progress& progress) override {
        return real.same_content(a, b, progress);
    }
    result<platform::process_exit> run_process(const std::vector<std::wstring>& arguments,
                                               const std::wstring& working_directory) override {
        return on_run_process ? on_run_process(arguments, working_directory)
                              : real.run_process(arguments, working_directory);
    }
    result<platform::file_start> read_file_start(const std::wstring& path,
                                                 std::size_t limit) override {
        return on_read_file_start ? on_read_file_start(path, limit)
                                  : real.read_file_start(path, limit);
    }
    std::optional<std::wstring> short_path(const std::wstring& path) override {
        return on_short_path ? on_short_path(path) : real.short_path(path);
    }
    platform::own_name_holds what_holds_own_name(const std::wstring& path) override {
        return real.what_holds_own_name(path);
    }
};
