// The reporters that tell a run on the console: the run's own lines, its tally and its summary,
// with the console's title kept; and a dry run's lines of what the run would do.
#pragma once

#include "pace.hpp"
#include "progress.hpp"
#include "report.hpp"
#include "run_state.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <system_error>

// Says each event with the line it has had since the program's first version, counts it in the
// tally, and keeps the rules that name a thing once in a run. It holds the console's title from
// its making to its end. The run's end is the reason for the Ctrl+C line, the tally with the
// time the run took, and the summary.
class console_reporter final : public run_reporter {
  public:
    console_reporter() = default;

    void renaming() override;
    void package_filed(const std::wstring& package_path, const std::wstring& new_name) override;
    void package_stays(const std::wstring& package_path, staying_reason why,
                       const std::error_code& reason) override;
    void package_set_aside(const std::wstring& package_path, const std::wstring& new_path) override;
    void package_cut_short(const std::wstring& package_path, const std::wstring& new_path) override;
    void duplicate_removed(const std::wstring& package_path, const std::wstring& new_name) override;
    void copy_progressed(std::uint64_t copied, std::uint64_t size) override;
    void copy_over() override;
    void conversions_begin(std::size_t images) override;
    void image_skipped(const std::wstring& image) override;
    void image_begins(std::size_t number, std::size_t count, const std::wstring& image,
                      const std::optional<std::uint64_t>& milliseconds_left) override;
    void image_without_room(const std::wstring& image_name, std::uint64_t free,
                            std::uint64_t needed) override;
    void converter_started(const std::wstring& image) override;
    void converter_ended(const std::wstring& image,
                         const std::optional<std::uint32_t>& exit_status) override;
    void waiting_for_left_running(std::uint32_t seconds) override;
    void image_outside_code_page(const std::wstring& image) override;
    void converter_not_started(const std::wstring& converter,
                               const std::error_code& reason) override;
    void image_failed(const std::wstring& image_name,
                      const std::optional<std::uint32_t>& exit_status) override;
    void image_left_running_ended(const std::wstring& image_name, std::uint32_t seconds) override;
    void resuming() override;
    void image_converted(const std::wstring& image) override;
    void image_without_package(const std::wstring& image_name) override;
    void record_not_written(const std::wstring& record, const std::error_code& reason) override;
    void images_running(std::size_t running, std::size_t done, std::size_t count,
                        const std::optional<std::uint64_t>& milliseconds_left) override;
    void converter_output(const std::string& bytes) override;
    void run_stopped(const std::wstring& at) override;
    void run_ends() override;

    [[nodiscard]] const run_tally& tally() const {
        return tally_;
    }

  private:
    // The run's time, for the tally's last line, from the moment the run begins to tell.
    stopwatch run_time_;
    console_title title_;
    run_tally tally_;
    // Whether the images are being converted: the packages filed before are counted apart.
    bool converting_ = false;
    // Packages already named as staying in the converter's folder: a later pass offers them
    // again, silently.
    std::set<std::wstring> named_as_staying_;
    // Whether the converter's failure to start was said: every later image fails the same way
    // and says only which image failed.
    bool start_failure_said_ = false;
    // Whether a record that could not be written was said: the next entry would fail alike.
    bool record_failure_said_ = false;
    std::wstring stopped_at_;
};

// Says what the run would do, each thing on a line of its own, and counts what it would file and
// convert for its closing line.
class dry_run_reporter final : public run_reporter {
  public:
    dry_run_reporter() = default;

    void package_filed(const std::wstring& package_path, const std::wstring& new_name) override;
    void package_stays(const std::wstring& package_path, staying_reason why,
                       const std::error_code& reason) override;
    void package_set_aside(const std::wstring& package_path, const std::wstring& new_path) override;
    void package_cut_short(const std::wstring& package_path, const std::wstring& new_path) override;
    void duplicate_removed(const std::wstring& package_path, const std::wstring& new_name) override;
    void conversions_begin(std::size_t images) override;
    void image_skipped(const std::wstring& image) override;
    void image_begins(std::size_t number, std::size_t count, const std::wstring& image,
                      const std::optional<std::uint64_t>& milliseconds_left) override;
    void run_stopped(const std::wstring& at) override;
    void run_ends() override;

  private:
    // Where Ctrl+C stopped the account, which then holds only a part and has no closing line.
    std::wstring stopped_at_;
    std::uint64_t filed_ = 0;
    std::uint64_t converted_ = 0;
};
