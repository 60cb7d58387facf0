// What the passes tell as they go: one event at a time, to one reporter, which says it on the
// console, counts it in the tally, or says what a dry run would do. The passes decide; a reporter
// only tells.
#pragma once

#include "run_state.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

// Each event does nothing unless a reporter tells it: a new event is one function here and its
// text in the reporters that say it.
class run_reporter {
  public:
    virtual ~run_reporter() = default;
    run_reporter(const run_reporter&) = delete;
    run_reporter& operator=(const run_reporter&) = delete;
    run_reporter(run_reporter&&) = delete;
    run_reporter& operator=(run_reporter&&) = delete;

    // The packages below the converter's folder, in a run with a title list, are taken in turn.
    virtual void renaming() {}
    virtual void package_filed(const std::wstring& /*package_path*/,
                               const std::wstring& /*new_name*/) {}
    // A package that stays where it is, with why: `reason` is the system's, where it gave one.
    virtual void package_stays(const std::wstring& /*package_path*/, staying_reason /*why*/,
                               const std::error_code& /*reason*/) {}
    // Set aside in place as a conversion's that did not succeed, or as one cut short, under
    // `new_path`; empty in a dry run, which renames nothing.
    virtual void package_set_aside(const std::wstring& /*package_path*/,
                                   const std::wstring& /*new_path*/) {}
    virtual void package_cut_short(const std::wstring& /*package_path*/,
                                   const std::wstring& /*new_path*/) {}
    // Its new name holds its own bytes already: it goes from the converter's folder.
    virtual void duplicate_removed(const std::wstring& /*package_path*/,
                                   const std::wstring& /*new_name*/) {}
    // A copy to another volume, or a comparison, has gone this far; then it is over.
    virtual void copy_progressed(std::uint64_t /*copied*/, std::uint64_t /*size*/) {}
    virtual void copy_over() {}

    // The images are taken in turn, `images` of them.
    virtual void conversions_begin(std::size_t /*images*/) {}
    virtual void image_skipped(const std::wstring& /*image*/) {}
    // Image `number` of `count` goes to the converter; the rest of the images will take about
    // `milliseconds_left` at the pace so far, once that is known.
    virtual void image_begins(std::size_t /*number*/, std::size_t /*count*/,
                              const std::wstring& /*image*/,
                              const std::optional<std::uint64_t>& /*milliseconds_left*/) {}
    // The converter's volume has `free` bytes, and the image needs `needed`: it is not started,
    // and fails.
    virtual void image_without_room(const std::wstring& /*image_name*/, std::uint64_t /*free*/,
                                    std::uint64_t /*needed*/) {}
    // The converter starts on the image, and ends with its exit status (nothing when it could
    // not be started).
    virtual void converter_started(const std::wstring& /*image*/) {}
    virtual void converter_ended(const std::wstring& /*image*/,
                                 const std::optional<std::uint32_t>& /*exit_status*/) {}
    // The converter has ended, and what it left running is waited for, `seconds` at most.
    virtual void waiting_for_left_running(std::uint32_t /*seconds*/) {}
    // Its path cannot reach the converter as it is, and has no short form that can.
    virtual void image_outside_code_page(const std::wstring& /*image*/) {}
    virtual void converter_not_started(const std::wstring& /*converter*/,
                                       const std::error_code& /*reason*/) {}
    // The image as the lines name it, and its exit status; nothing when it was not started.
    virtual void image_failed(const std::wstring& /*image_name*/,
                              const std::optional<std::uint32_t>& /*exit_status*/) {}
    // What the converter left running went on past `seconds` and was ended: the image failed.
    virtual void image_left_running_ended(const std::wstring& /*image_name*/,
                                          std::uint32_t /*seconds*/) {}
    // The run goes on with the next image after a failed one.
    virtual void resuming() {}
    virtual void image_converted(const std::wstring& /*image*/) {}
    // The converter said it succeeded, yet no package appeared or changed below its folder; the
    // image as the lines name it.
    virtual void image_without_package(const std::wstring& /*image_name*/) {}
    virtual void record_not_written(const std::wstring& /*record*/,
                                    const std::error_code& /*reason*/) {}

    // With images converting side by side: `running` of them run now and `done` of `count` have
    // ended; `milliseconds_left` at the pace so far, once that is known.
    virtual void images_running(std::size_t /*running*/, std::size_t /*done*/,
                                std::size_t /*count*/,
                                const std::optional<std::uint64_t>& /*milliseconds_left*/) {}
    // What a converter that ran beside others wrote to its standard output and error, as it
    // wrote it, once its image has ended.
    virtual void converter_output(const std::string& /*bytes*/) {}

    // Ctrl+C stopped the run at this image, package or folder.
    virtual void run_stopped(const std::wstring& /*at*/) {}
    // The passes are over.
    virtual void run_ends() {}

  protected:
    run_reporter() = default;
};

// The events of one image's conversion (convert_image) beside others, held as they come and
// told to the run's reporter in one go once the image has ended, so that its lines come
// together. Where the run stopped is the run's to note: that is not held, nor is any event that
// a conversion does not tell.
class held_events final : public run_reporter {
  public:
    held_events() = default;

    void package_set_aside(const std::wstring& package_path, const std::wstring& new_path) override;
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

    // Each event held, in order, told to `report`; none is held after.
    void tell(run_reporter& report);

  private:
    enum class kind {
        set_aside,
        without_room,
        started,
        ended,
        waiting,
        outside_code_page,
        not_started,
        failed,
        left_running_ended,
        resuming,
        converted,
    };
    // One event with what it names, the fields that it does not use left empty.
    struct event {
        kind what;
        std::wstring path;
        std::wstring other_path;
        std::uint64_t first = 0;
        std::uint64_t second = 0;
        std::optional<std::uint32_t> status;
        std::error_code reason;
    };
    std::vector<event> events_;
};

// The run stops at `path`: the first place noted is where, and is told once.
void stop_at(run_state& state, run_reporter& report, const std::wstring& path);
