// Every line the program writes, in one place: its text, its form and its stream. Narrow text
// goes out in the ANSI code page as it stands (a path in it that the code page cannot hold stops
// the run where the message says so); wide text carries any path, a character that the code page
// lacks shown as its replacement. Each message is written through as it is made.
#pragma once

#include "run_state.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

// The run's start.
void say_banner();
void say_help();
void say_usage();
void say_pause();

// The command line.
void say_unknown_option(const std::wstring& option);
// An option that takes a value, given none.
void say_option_needs_value(const std::wstring& option);
// A --jobs value that is no number of jobs, as given.
void say_jobs_refused(const std::wstring& value);
// Arguments after the third path are ignored; usually a path with a blank that lacks its quotes.
void say_arguments_ignored(const std::wstring& first_ignored);

// The start-up checks. A heading that names a path is written before the path, which goes out
// narrow: a path that the code page cannot hold is an error of the run after its heading.
void say_argument_refused(std::size_t number, const std::wstring& as_typed);
void say_invalid_source(const std::wstring& path);
void say_invalid_destination(const std::wstring& path);
void say_attempting_to_create();
void say_destination_not_made();
void say_destination_made(const std::wstring& path);
void say_converter_missing();
// Another run holds one of this run's folders.
void say_folder_in_use(const std::wstring& folder);
// The log cannot be opened, or lies in a folder that a pass reads; `why` in the words of the
// reasons.
void say_log_refused(const std::wstring& log, const std::wstring& why);
void say_log_not_opened(const std::wstring& log, const std::error_code& reason);
// Under the name of one of the run's own files stands what no run left there: a file of the
// user's, a link, a folder.
void say_in_the_way(const std::wstring& path);
// A dry run beside a run that holds one of its folders: what it tells may not hold.
void say_dry_run_beside_run(const std::wstring& folder);

// The title list.
void say_titles_missing();
void say_titles_unreadable(const std::error_code& reason);
// A package whose stem has the length of a title identifier and is not listed.
void say_not_listed(const std::wstring& package_path);

// The passes.
void say_no_images();
void say_converting();
void say_resuming();
// The image as the run names it, and how the converter ended: its exit status, or nothing when
// it could not be started.
void say_conversion_failed(const std::wstring& image_name,
                           const std::optional<std::uint32_t>& exit_status);
void say_cannot_start(const std::wstring& converter, const std::error_code& reason);
// The converter has exited and left programs running, which the run waits for that long at most.
void say_waiting_for_left_running(std::uint32_t seconds);
// They were still running after so many seconds, and were ended: the image failed.
void say_left_running_ended(const std::wstring& image_name, std::uint32_t seconds);
void say_set_aside(const std::wstring& new_path);
// A package whose own header says it is longer than it is, renamed in place to `new_path`.
void say_cut_short(const std::wstring& new_path);
// The image's path cannot reach the converter as it is, and has no short form that can.
void say_image_outside_code_page(const std::wstring& image);
// The converter's volume lacks the room that the image's conversion needs: it is not started.
void say_no_room(const std::wstring& image_name, std::uint64_t free, std::uint64_t needed);
void say_renaming();
void say_renamed(const std::wstring& package_path, const std::wstring& new_name);
void say_not_moved(const std::wstring& package_path, const std::error_code& reason);
// Packages that stay for a reason of the program's own: a link, and a new name that Windows
// would refuse or misread.
void say_link_not_moved(const std::wstring& package_path);
void say_name_not_allowed(const std::wstring& package_path);
// A package that stays, with why, as the line that names it in a run says it: the system's
// reason where it gave one.
void say_stays(const std::wstring& package_path, staying_reason why, const std::error_code& reason);

// The record of conversions, in a run that skips the images converted before.
void say_skipped(const std::wstring& image);
// A package whose new name holds the same bytes in the destination: removed where it was.
void say_duplicate_removed(const std::wstring& package_path, const std::wstring& new_name);
void say_record_not_written(const std::wstring& record, const std::error_code& reason);

// A dry run: what the run would do, each line for one thing that it would do or leave.
void say_would_create(const std::wstring& destination);
void say_cannot_create(const std::wstring& destination);
void say_would_set_aside(const std::wstring& package_path);
// A package whose own header shows it cut short.
void say_would_set_aside_cut_short(const std::wstring& package_path);
void say_would_rename(const std::wstring& package_path, const std::wstring& new_name);
// The system's reason, where the package stays for one it gave (a name taken, a refused read).
void say_would_stay(const std::wstring& package_path, staying_reason why,
                    const std::error_code& reason);
void say_would_remove_duplicate(const std::wstring& package_path, const std::wstring& new_name);
void say_would_convert(const std::wstring& image);
void say_would_skip(const std::wstring& image);
void say_dry_run_summary(std::uint64_t filed, std::uint64_t converted);

// The run's end.
void say_interrupted(const std::wstring& stopped_at);
// What the run did, the failed images and the packages that stay, before the summary.
std::wstring tally_text(const run_tally& tally);
void say_tally(const run_tally& tally);
// The line that ends the tally of a run that converted: how long the run took.
void say_run_time(std::uint64_t milliseconds);
// The closing line of a run that got past the start-up checks.
std::string summary_text(std::uint64_t converted, std::uint64_t organized);
void say_summary(std::uint64_t converted, std::uint64_t organized);

// An error that ends the run: said as "ERROR: " and its text on a line of its own, then the
// pause; the run's status is -5.
class run_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
void say_run_error(const std::string& what);

// What a converter that ran beside others wrote, passed on to standard output byte for byte; the
// log, which holds the run's own lines, does not take it.
void pass_on_converter_output(const std::string& bytes);

// Lines for the log alone: each converter run, by the image's whole path and how it ended (its
// exit status, or nothing when it could not be started), and the run's own exit status.
void log_conversion_started(const std::wstring& image);
void log_conversion_ended(const std::wstring& image,
                          const std::optional<std::uint32_t>& exit_status);
void log_run_ended(int status);

run_error current_directory_unreadable();
run_error drive_not_made_current(const std::wstring& drive);
run_error current_directory_not_restored();
// The converter was started, and may still be running.
run_error wait_failed(const std::wstring& image);
run_error not_set_aside(const std::wstring& package_path, const std::error_code& reason);
// A folder whose packages could not all be listed.
run_error folder_unreadable(const std::wstring& folder, const std::error_code& reason);
// A folder for a converter that runs beside others, below the converter's folder.
run_error job_folder_not_made(const std::wstring& folder, const std::error_code& reason);
// The pending note of a conversion: without it a killed run's packages could not be told apart.
run_error note_not_written(const std::wstring& note, const std::error_code& reason);
run_error note_not_read(const std::wstring& note, const std::error_code& reason);
run_error note_not_deleted(const std::wstring& note, const std::error_code& reason);
