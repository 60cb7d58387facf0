// A reporter that writes nothing and keeps each event the passes told, in order, as a line: the
// event's name and what it names (a file by its name alone, an image below the image folder by
// its name too), so that a test compares the whole course of a pass with a list.
#pragma once

#include "path_text.hpp"
#include "reasons.hpp"
#include "report.hpp"
#include "text.hpp"

#include <string>
#include <vector>

// Turns each call of the reporter interface into one line of UTF-8 text and appends it to a public
// list, in the order of the calls. Paths are first cut to their last part and reasons become fixed
// words, so the lines do not depend on the folder a test works in. Some arguments are left out of
// the lines altogether, and a test that cares about those has to look elsewhere, such as at the
// files themselves.
class recording_reporter final : public run_reporter {
  public:
    recording_reporter() = default;

    // Nothing here empties the list: a reporter handed to two passes holds the lines of both, one
    // after the other.
    std::vector<std::string> events;

    void renaming() override {
        events.emplace_back("renaming");
    }
    void package_filed(const std::wstring& package_path, const std::wstring& new_name) override {
        add("filed " + name(package_path) + " as " + support::utf8(new_name));
    }
    void package_stays(const std::wstring& package_path, staying_reason why,
                       const std::error_code& reason) override {
        // An error code of zero counts as no reason and adds no parentheses: a link at games\a.nsp
        // gives "stays a.nsp A LINK". The parentheses around the conditional are needed, since +
        // binds tighter than ?:.
        add("stays " + name(package_path) + " " + words(why) +
            (reason ? " (" + support::utf8(reason_text(reason)) + ")" : ""));
    }
    void package_set_aside(const std::wstring& package_path,
                           const std::wstring& /*new_path*/) override {
        add("set aside " + name(package_path));
    }
    void package_cut_short(const std::wstring& package_path,
                           const std::wstring& /*new_path*/) override {
        add("cut short " + name(package_path));
    }
    void duplicate_removed(const std::wstring& package_path,
                           const std::wstring& new_name) override {
        add("duplicate " + name(package_path) + " of " + support::utf8(new_name));
    }
    void conversions_begin(std::size_t images) override {
        add("conversions of " + std::to_string(images));
    }
    void image_skipped(const std::wstring& image) override {
        add("skipped " + name(image));
    }
    void image_begins(std::size_t number, std::size_t count, const std::wstring& image,
                      const std::optional<std::uint64_t>& /*milliseconds_left*/) override {
        // The time left is dropped, so the line is the same whatever the estimate: "image 2 of 3
        // a.xci".
        add("image " + std::to_string(number) + " of " + std::to_string(count) + " " + name(image));
    }
    void image_outside_code_page(const std::wstring& image) override {
        add("outside the code page " + name(image));
    }
    void converter_not_started(const std::wstring& /*converter*/,
                               const std::error_code& reason) override {
        add("not started (" + support::utf8(reason_text(reason)) + ")");
    }
    void image_failed(const std::wstring& image_name,
                      const std::optional<std::uint32_t>& exit_status) override {
        // The test is whether a status is present, not its value: a status of 0 still adds " with
        // 0", and only an empty one adds nothing. The image comes as a name already, so it is not
        // cut again.
        add("failed " + support::utf8(image_name) +
            (exit_status ? " with " + std::to_string(*exit_status) : ""));
    }
    void resuming() override {
        add("resuming");
    }
    void image_converted(const std::wstring& image) override {
        add("converted " + name(image));
    }
    void image_without_package(const std::wstring& image_name) override {
        add("without a package " + support::utf8(image_name));
    }
    void record_not_written(const std::wstring& /*record*/,
                            const std::error_code& reason) override {
        add("record not written (" + support::utf8(reason_text(reason)) + ")");
    }
    void run_stopped(const std::wstring& at) override {
        add("stopped at " + name(at));
    }
    void run_ends() override {
        add("end");
    }

  private:
    void add(std::string event) {
        events.push_back(std::move(event));
    }
    // Files of the same name in different folders give the same text, so a line alone cannot tell
    // them apart.
    static std::string name(const std::wstring& path) {
        return support::utf8(file_name(path));
    }
    static std::string words(staying_reason why) {
        switch (why) {
        case staying_reason::not_listed:
            return "NOT LISTED";
        case staying_reason::name_not_allowed:
            return "NAME NOT ALLOWED";
        case staying_reason::too_long:
            return "TOO LONG";
        case staying_reason::link:
            return "A LINK";
        case staying_reason::cut_short:
            return "CUT SHORT";
        case staying_reason::name_taken:
            return "NAME TAKEN";
        case staying_reason::set_aside:
            return "SET ASIDE";
        case staying_reason::destination_gone:
            return "DESTINATION GONE";
        case staying_reason::not_moved:
            break;
        }
        // Reached by not_moved, which breaks out of the switch, and by a value that has no case
        // above: a new reason reads as "NOT MOVED" until it gets its own case.
        return "NOT MOVED";
    }
};
