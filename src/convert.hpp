// Converting one image: its work folder cleared, the packages noted, the converter run and
// judged, and what a failed conversion left set aside. The run goes from image to image; filing
// the packages is the organize pass's.
#pragma once

#include "listing.hpp"
#include "platform/platform.hpp"
#include "run_state.hpp"

#include <string>

// The images of the run: those below the image folder, or the single image given in its place.
path_list images_of(system_interface& system, const run_paths& paths);

enum class conversion { converted, failed, stopped };
// Converts one image with the converter. A failed one is named with how the converter ended
// (what it left running ended past the bound fails it too), every package that appeared or
// changed while the converter ran is set aside, and "Resuming..." follows; a stopped one (Ctrl+C
// reached the run, which stopped the converter, or a converter ended on it) is set aside
// too and noted as where the run stopped, and Ctrl+C during the cleanup before it stops the run
// before the converter starts. The run's tally counts the image. Throws run_error when the wait
// for the converter fails, as it may still be running, and when what it left cannot be judged
// or set aside. In a run that skips the images converted before, a converted image's packages
// are noted in the state for its record.
conversion convert_image(system_interface& system, const run_paths& paths, run_state& state,
                         const std::wstring& image);

// Deletes the converter's leftovers from its work folder; a link is passed over, and a file that
// cannot be deleted stops the cleanup there.
void clean_work_folder(system_interface& system, const std::wstring& work_folder);
