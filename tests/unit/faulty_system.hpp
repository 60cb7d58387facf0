// The real system, except for the calls that a test makes fail: each hook, when set, answers in
// place of the real call, and may hand it on to `real`, the system itself. A call that no hook
// answers is the system's as it stands, so that a call the program comes to need is added to
// the system alone.
#pragma once

#include "platform/platform.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class faulty_system final : public system_interface {
  public:
    using entries = result<std::vector<platform::folder_entry>>;

    std::function<bool(const std::wstring& path)> on_is_link;
    std::function<entries(const std::wstring& path)> on_read_folder;
    std::function<result<platform::deletion>(const std::wstring& path)> on_delete_file;
    std::function<result<void>(const std::wstring& from, const std::wstring& to)>
        on_rename_within_volume;
    std::function<result<void>(const std::wstring& from, const std::wstring& to)>
        on_rename_once_released;
    std::function<result<bool>(const std::wstring& a, const std::wstring& b)> on_same_content;
    std::function<result<platform::process_exit>(const std::vector<std::wstring>& arguments,
                                                 const std::wstring& working_directory)>
        on_run_process;
    // Called on the thread of each image that converts beside others.
    std::function<result<platform::process_exit>(const std::vector<std::wstring>& arguments,
                                                 const std::wstring& working_directory,
                                                 const std::wstring& output)>
        on_run_process_to;
    std::function<result<platform::file_start>(const std::wstring& path, std::size_t limit)>
        on_read_file_start;
    std::function<std::optional<std::wstring>(const std::wstring& path)> on_short_path;
    std::function<result<std::uint64_t>(const std::wstring& folder)> on_free_space;

    system_interface real;

    // Ctrl+C as the run hears it, from now on: a hook presses it at the moment the test means,
    // which a console cannot time.
    void press_ctrl_c() {
        ctrl_c_pressed = true;
    }

    bool is_link(const std::wstring& path) override {
        return on_is_link ? on_is_link(path) : real.is_link(path);
    }

    entries read_folder(const std::wstring& path) override {
        return on_read_folder ? on_read_folder(path) : real.read_folder(path);
    }
    result<platform::deletion> delete_file(const std::wstring& path) override {
        return on_delete_file ? on_delete_file(path) : real.delete_file(path);
    }
    result<void> rename_within_volume(const std::wstring& from, const std::wstring& to) override {
        return on_rename_within_volume ? on_rename_within_volume(from, to)
                                       : real.rename_within_volume(from, to);
    }
    result<void> rename_once_released(const std::wstring& from, const std::wstring& to) override {
        return on_rename_once_released ? on_rename_once_released(from, to)
                                       : real.rename_once_released(from, to);
    }
    result<bool> same_content(const std::wstring& a, const std::wstring& b,
                              const platform::copy_progress& progress) override {
        return on_same_content ? on_same_content(a, b) : real.same_content(a, b, progress);
    }
    // The hook plays the whole run, the wait for what the program left running included.
    result<platform::process_exit>
    run_process(const std::vector<std::wstring>& arguments, const std::wstring& working_directory,
                const platform::left_running_wait& left_running) override {
        return on_run_process ? on_run_process(arguments, working_directory)
                              : real.run_process(arguments, working_directory, left_running);
    }
    result<platform::process_exit> run_process_to(const std::vector<std::wstring>& arguments,
                                                  const std::wstring& working_directory,
                                                  const platform::left_running_wait& left_running,
                                                  const std::wstring& output) override {
        return on_run_process_to
                   ? on_run_process_to(arguments, working_directory, output)
                   : real.run_process_to(arguments, working_directory, left_running, output);
    }
    result<platform::file_start> read_file_start(const std::wstring& path,
                                                 std::size_t limit) override {
        return on_read_file_start ? on_read_file_start(path, limit)
                                  : real.read_file_start(path, limit);
    }
    std::optional<std::wstring> short_path(const std::wstring& path) override {
        return on_short_path ? on_short_path(path) : real.short_path(path);
    }
    bool interrupted() override {
        return ctrl_c_pressed || real.interrupted();
    }
    bool interrupted_within(std::uint32_t milliseconds) override {
        return ctrl_c_pressed || real.interrupted_within(milliseconds);
    }

    result<std::uint64_t> free_space(const std::wstring& folder) override {
        return on_free_space ? on_free_space(folder) : real.free_space(folder);
    }

    platform::own_name_holds what_holds_own_name(const std::wstring& path) override {
        return real.what_holds_own_name(path);
    }

  private:
    bool ctrl_c_pressed = false;
};
