// What a run holds from its start-up checks to its summary: its paths as the checks found them,
// made once and handed to every pass, and what the passes learn on the way that a later step
// needs.
#pragma once

#include <set>
#include <string>
#include <vector>

// The run's paths, absolute, checked once at the start; no pass tests them again.
struct run_paths {
    // A folder of images, searched at any depth, or one file.
    std::wstring image_source;
    bool image_source_is_folder = false;
    // A file passes the check too, but takes no package.
    std::wstring destination;
    bool destination_is_folder = false;
    std::wstring converter;
    // False only when the destination had to be made, as the converter is not examined then; the
    // run then converts and files nothing.
    bool converter_found = false;
    // Where the converter's packages appear: the folder that holds it (the converter path
    // itself when that names a folder).
    std::wstring converter_folder;
    // The converter's own work folder in its folder, whose leftovers the run clears.
    std::wstring work_folder;
};

// What the passes learn as the run goes on.
struct run_state {
    // Packages already named as staying in the converter's folder: a later pass offers them
    // again, silently.
    std::set<std::wstring> named_as_staying;
    // Whether the converter's failure to start was said: every later image fails the same way
    // and says only "Resuming...".
    bool start_failure_said = false;
    // The image or package in hand where Ctrl+C stopped the run; empty while it goes on.
    std::wstring stopped_at;
    // The packages that their own headers showed cut short, as they were set aside.
    std::vector<std::wstring> set_aside_cut_short;
};

// Notes where the run stopped; the first one noted counts.
void note_stop(run_state& state, const std::wstring& path);
