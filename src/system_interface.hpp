// The system as the passes reach it: the file and process calls they make, behind an interface
// that a test replaces with a fake to reach the failures that a real system seldom gives. The
// real one forwards each call to the platform, unchanged.
#pragma once

#include "platform/platform.hpp"
#include "result.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class system_interface {
  public:
    // Has to be declared: the deleted copy and move constructors below keep the compiler from
    // supplying a default one, and derived classes need it.
    system_interface() = default;
    // Virtual so that an implementation deleted through a pointer to this interface runs its own
    // destructor too.
    virtual ~system_interface() = default;
    // With copying and moving ruled out, an implementation is handed on by reference, as
    // already_converted takes it, and a fake's state cannot split between two copies.
    system_interface(const system_interface&) = delete;
    system_interface& operator=(const system_interface&) = delete;
    system_interface(system_interface&&) = delete;
    system_interface& operator=(system_interface&&) = delete;

    // Each call means what its namesake in platform.hpp means.
    virtual platform::file_kind kind_of(const std::wstring& path) = 0;
    virtual bool is_link(const std::wstring& path) = 0;
    virtual result<std::vector<platform::folder_entry>> read_folder(const std::wstring& path) = 0;
    virtual result<platform::file_stamp> stamp_of(const std::wstring& path) = 0;
    virtual result<std::string> read_whole_file(const std::wstring& path) = 0;
    virtual result<void> write_whole_file(const std::wstring& path, const std::string& content) = 0;
    virtual result<platform::deletion> delete_file(const std::wstring& path) = 0;
    virtual result<void> can_delete(const std::wstring& path) = 0;
    virtual result<void> rename_within_volume(const std::wstring& from, const std::wstring& to) = 0;
    virtual result<void> rename_once_released(const std::wstring& from, const std::wstring& to) = 0;
    virtual result<void> copy_file_flushed(const std::wstring& from, const std::wstring& to,
                                           const platform::copy_progress& progress) = 0;
    virtual result<bool> same_content(const std::wstring& a, const std::wstring& b,
                                      const platform::copy_progress& progress) = 0;
    virtual result<platform::process_exit> run_process(const std::vector<std::wstring>& arguments,
                                                       const std::wstring& working_directory) = 0;
    virtual result<platform::file_start> read_file_start(const std::wstring& path,
                                                         std::size_t limit) = 0;
    virtual std::optional<std::wstring> short_path(const std::wstring& path) = 0;
    virtual platform::own_name_holds what_holds_own_name(const std::wstring& path) = 0;
};

// The system itself.
class real_system final : public system_interface {
  public:
    platform::file_kind kind_of(const std::wstring& path) override;
    bool is_link(const std::wstring& path) override;
    result<std::vector<platform::folder_entry>> read_folder(const std::wstring& path) override;
    result<platform::file_stamp> stamp_of(const std::wstring& path) override;
    result<std::string> read_whole_file(const std::wstring& path) override;
    result<void> write_whole_file(const std::wstring& path, const std::string& content) override;
    result<platform::deletion> delete_file(const std::wstring& path) override;
    result<void> can_delete(const std::wstring& path) override;
    result<void> rename_within_volume(const std::wstring& from, const std::wstring& to) override;
    result<void> rename_once_released(const std::wstring& from, const std::wstring& to) override;
    result<void> copy_file_flushed(const std::wstring& from, const std::wstring& to,
                                   const platform::copy_progress& progress) override;
    result<bool> same_content(const std::wstring& a, const std::wstring& b,
                              const platform::copy_progress& progress) override;
    result<platform::process_exit> run_process(const std::vector<std::wstring>& arguments,
                                               const std::wstring& working_directory) override;
    result<platform::file_start> read_file_start(const std::wstring& path,
                                                 std::size_t limit) override;
    std::optional<std::wstring> short_path(const std::wstring& path) override;
    platform::own_name_holds what_holds_own_name(const std::wstring& path) override;
};
