// Converting one image: its work folder cleared, the packages noted, the converter run and
// judged, and what a failed conversion left set aside. The run goes from image to image; filing
// the packages is the organize pass's.
#pragma once

#include "listing.hpp"
#include "platform/platform.hpp"
#include "report.hpp"
#include "run_state.hpp"

#include <cstdint>
#include <string>

// The images of the run: those below the image folder, or the single image given in its place.
path_list images_of(system_interface& system, const run_paths& paths);

enum class conversion { converted, failed, stopped };
struct converted_image {
    conversion how;
    // The packages that a successful conversion made below the converter's folder, new or
    // changed while it ran: for the image's record, in a run that skips the images converted
    // before.
    path_list made;
};
// Converts one image with the converter, telling how it went. One that the converter's volume
// lacks the room for is not started and fails. A failed one is told with how the converter
// ended (what it left running ended past the bound fails it too), every package that appeared
// or changed while the converter ran is set aside, and the run resumes; a stopped one (Ctrl+C
// reached the run, which stopped the converter, or a converter ended on it) is set aside too
// and is where the run stopped, and Ctrl+C during the cleanup before it stops the run before the
// converter starts. A successful one that made no package is told so. Throws run_error when the
// wait for the converter fails, as it may still be running, and when what it left cannot be judged
// or set aside. A converter that runs beside others writes its standard output and error to the
// file `output`; without one it shares the run's console.
struct beside_others {
    std::wstring output;
    // The room that the conversions running meanwhile will still take.
    std::uint64_t reserved = 0;
};
converted_image convert_image(system_interface& system, const run_paths& paths, run_state& state,
                              run_reporter& report, const std::wstring& image,
                              const beside_others& beside = {});

// Deletes the converter's leftovers from its work folder; a link is passed over, and a file that
// cannot be deleted stops the cleanup there.
void clean_work_folder(system_interface& system, const std::wstring& work_folder);
