// Every line the program writes, in one place: its text, its form and its stream. Narrow text
// goes out in the ANSI code page as it stands (a path in it that the code page cannot hold stops
// the run where the message says so); wide text carries any path, a character that the code page
// lacks shown as its replacement. Each message is written through as it is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

// The run's start.
void say_banner();
void say_help();
void say_usage();
void say_pause();

// The start-up checks. A heading that names a path is written before the path, which goes out
// narrow: a path that the code page cannot hold is an error of the run after its heading.
void say_argument_refused(std::size_t number, const std::wstring& as_typed);
void say_invalid_source(const std::wstring& path);
void say_invalid_destination(const std::wstring& path);
void say_attempting_to_create();
void say_destination_not_made();
void say_destination_made(const std::wstring& path);
void say_converter_missing();

// The title list.
void say_titles_missing();
void say_titles_unreadable(const std::error_code& reason);
// A package whose stem has the length of a title identifier and is not listed.
void say_not_listed(const std::wstring& package_path);

// The passes.
void say_no_images();
void say_converting();
void say_resuming();
void say_cannot_start(const std::wstring& converter, const std::error_code& reason);
void say_set_aside(const std::wstring& new_path);
// A package whose own header says it is longer than it is, renamed in place to `new_path`.
void say_cut_short(const std::wstring& new_path);
// The image's path cannot reach the converter as it is, and has no short form that can.
void say_image_outside_code_page(const std::wstring& image);
void say_renaming();
void say_renamed(const std::wstring& package_path, const std::wstring& new_name);
void say_not_moved(const std::wstring& package_path, const std::error_code& reason);

// The run's end.
void say_interrupted(const std::wstring& stopped_at);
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

run_error current_directory_unreadable();
run_error drive_not_made_current(const std::wstring& drive);
run_error current_directory_not_restored();
// The converter was started, and may still be running.
run_error wait_failed(const std::wstring& image);
run_error not_set_aside(const std::wstring& package_path);
// A folder whose packages could not all be listed.
run_error folder_unreadable(const std::wstring& folder, const std::error_code& reason);
// The pending note of a conversion: without it a killed run's packages could not be told apart.
run_error note_not_written(const std::wstring& note, const std::error_code& reason);
run_error note_not_read(const std::wstring& note, const std::error_code& reason);
run_error note_not_deleted(const std::wstring& note, const std::error_code& reason);
