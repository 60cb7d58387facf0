/*
 * Turns the events of a run into messages for the user: console_reporter for a real run,
 * dry_run_reporter for one that only says what it would do. The real one also feeds a tally and a
 * few flags as events arrive, and run_ends reads them, so it has to come after every other event.
 * conversions_begin divides the run in two: packages filed before it are counted apart for the
 * summary. Progress goes to title_ instead of a message. The dry run keeps just two counts and the
 * place where it stopped.
 */
#include "console_report.hpp"

#include "messages.hpp"

void console_reporter::renaming() {
    say_renaming();
}

void console_reporter::package_filed(const std::wstring& package_path,
                                     const std::wstring& new_name) {
    note_filed(tally_, package_path);
    // With three packages filed before conversions_begin and two after it, packages_filed_first
    // ends at 3, while note_filed has been given all five.
    if (!converting_) {
        ++tally_.packages_filed_first;
    }
    say_renamed(package_path, new_name);
}

// A package whose title is not listed is named at every pass, as a row may be added meanwhile;
// any other that stays, once in a run.
void console_reporter::package_stays(const std::wstring& package_path, staying_reason why,
                                     const std::error_code& reason) {
    // The tally is told at every pass, even when the line below is held back.
    note_staying(tally_, package_path, why);
    // The set is keyed by path alone, so a second reason for the same path stays unsaid. For
    // not_listed the insert is not reached: a package first unlisted and later staying for another
    // reason is still named for that one.
    if (why == staying_reason::not_listed || named_as_staying_.insert(package_path).second) {
        say_stays(package_path, why, reason);
    }
}

void console_reporter::package_set_aside(const std::wstring& package_path,
                                         const std::wstring& new_path) {
    note_renamed_in_place(tally_, package_path, new_path, staying_reason::set_aside);
    // The line gives the new path, as the package is no longer found under the old one; the tally
    // gets both.
    say_set_aside(new_path);
}

void console_reporter::package_cut_short(const std::wstring& package_path,
                                         const std::wstring& new_path) {
    note_renamed_in_place(tally_, package_path, new_path, staying_reason::cut_short);
    say_cut_short(new_path);
}

void console_reporter::duplicate_removed(const std::wstring& package_path,
                                         const std::wstring& new_name) {
    ++tally_.duplicates_removed;
    say_duplicate_removed(package_path, new_name);
}

void console_reporter::copy_progressed(std::uint64_t copied, std::uint64_t size) {
    title_.show_copied(copied, size);
}

void console_reporter::copy_over() {
    title_.show_copy_over();
}

void console_reporter::conversions_begin(std::size_t images) {
    // Set even when there are no images, so that a package filed from here on is not counted as
    // one that was waiting.
    converting_ = true;
    if (images == 0) {
        say_no_images();
    } else {
        say_converting();
    }
}

void console_reporter::image_skipped(const std::wstring& image) {
    ++tally_.images_skipped;
    say_skipped(image);
}

void console_reporter::image_begins(std::size_t number, std::size_t count,
                                    const std::wstring& image,
                                    const std::optional<std::uint64_t>& milliseconds_left) {
    title_.show_image(number, count, image, milliseconds_left);
}

void console_reporter::image_without_room(const std::wstring& image_name, std::uint64_t free,
                                          std::uint64_t needed) {
    // images_failed is also appended to by image_failed and image_left_running_ended, with no
    // check for duplicates: an image reported through two of them is listed twice.
    tally_.images_failed.push_back(image_name);
    say_no_room(image_name, free, needed);
}

void console_reporter::converter_started(const std::wstring& image) {
    log_conversion_started(image);
}

void console_reporter::converter_ended(const std::wstring& image,
                                       const std::optional<std::uint32_t>& exit_status) {
    log_conversion_ended(image, exit_status);
}

void console_reporter::waiting_for_left_running(std::uint32_t seconds) {
    say_waiting_for_left_running(seconds);
}

void console_reporter::image_outside_code_page(const std::wstring& image) {
    say_image_outside_code_page(image);
}

void console_reporter::converter_not_started(const std::wstring& converter,
                                             const std::error_code& reason) {
    // Said once in a run, with the first reason; later ones are dropped. The tally is not touched
    // here, so this event alone does not count an image as failed.
    if (!start_failure_said_) {
        start_failure_said_ = true;
        say_cannot_start(converter, reason);
    }
}

void console_reporter::image_failed(const std::wstring& image_name,
                                    const std::optional<std::uint32_t>& exit_status) {
    tally_.images_failed.push_back(image_name);
    say_conversion_failed(image_name, exit_status);
}

void console_reporter::image_left_running_ended(const std::wstring& image_name,
                                                std::uint32_t seconds) {
    tally_.images_failed.push_back(image_name);
    say_left_running_ended(image_name, seconds);
}

void console_reporter::resuming() {
    say_resuming();
}

void console_reporter::image_converted(const std::wstring& /*image*/) {
    ++tally_.images_converted;
}

// Said in the tally alone, beside the count of the images converted.
void console_reporter::image_without_package(const std::wstring& image_name) {
    tally_.images_without_package.push_back(image_name);
}

void console_reporter::record_not_written(const std::wstring& record,
                                          const std::error_code& reason) {
    // Has a flag of its own, so an earlier converter_not_started does not silence it.
    if (!record_failure_said_) {
        record_failure_said_ = true;
        say_record_not_written(record, reason);
    }
}

void console_reporter::images_running(std::size_t running, std::size_t done, std::size_t count,
                                      const std::optional<std::uint64_t>& milliseconds_left) {
    title_.show_running(running, done, count, milliseconds_left);
}

void console_reporter::converter_output(const std::string& bytes) {
    pass_on_converter_output(bytes);
}

void console_reporter::run_stopped(const std::wstring& at) {
    // An empty path would read as "not stopped" in run_ends; a later call replaces an earlier one.
    stopped_at_ = at;
}

// The summary counts the packages that were waiting, and the images converted.
void console_reporter::run_ends() {
    // An interrupted run still goes on to its tally and summary, unlike the dry run, which returns
    // at this point.
    if (!stopped_at_.empty()) {
        say_interrupted(stopped_at_);
    }
    if (has_anything_to_tell(tally_)) {
        say_tally(tally_);
    }
    // The time is told only when an image was converted: a run that just filed two waiting
    // packages goes straight to say_summary(0, 2).
    if (tally_.images_converted > 0) {
        say_run_time(run_time_.milliseconds());
    }
    say_summary(tally_.images_converted, tally_.packages_filed_first);
}

void dry_run_reporter::package_filed(const std::wstring& package_path,
                                     const std::wstring& new_name) {
    // Counts each package that would be filed, with no split at conversions_begin; duplicates and
    // packages set aside do not add to it.
    ++filed_;
    say_would_rename(package_path, new_name);
}

void dry_run_reporter::package_stays(const std::wstring& package_path, staying_reason why,
                                     const std::error_code& reason) {
    say_would_stay(package_path, why, reason);
}

void dry_run_reporter::package_set_aside(const std::wstring& package_path,
                                         const std::wstring& /*new_path*/) {
    // Nothing has been renamed, so the line names the package by the path it has now.
    say_would_set_aside(package_path);
}

void dry_run_reporter::package_cut_short(const std::wstring& package_path,
                                         const std::wstring& /*new_path*/) {
    say_would_set_aside_cut_short(package_path);
}

void dry_run_reporter::duplicate_removed(const std::wstring& package_path,
                                         const std::wstring& new_name) {
    say_would_remove_duplicate(package_path, new_name);
}

// A dry run names the images that it would convert, with no heading before them.
void dry_run_reporter::conversions_begin(std::size_t images) {
    if (images == 0) {
        say_no_images();
    }
}

void dry_run_reporter::image_skipped(const std::wstring& image) {
    say_would_skip(image);
}

void dry_run_reporter::image_begins(std::size_t /*number*/, std::size_t /*count*/,
                                    const std::wstring& image,
                                    const std::optional<std::uint64_t>& /*milliseconds_left*/) {
    // Counted as it is announced; skipped images go through image_skipped and stay out of this
    // number.
    ++converted_;
    say_would_convert(image);
}

void dry_run_reporter::run_stopped(const std::wstring& at) {
    stopped_at_ = at;
}

void dry_run_reporter::run_ends() {
    if (!stopped_at_.empty()) {
        // The counts cover just what was reached before the stop, so no totals are given.
        say_interrupted(stopped_at_);
        return;
    }
    say_dry_run_summary(filed_, converted_);
}
