// What a run holds from its start-up checks to its summary: its paths as the checks found them,
// made once and handed to every pass, and what the passes learn on the way that a later step
// needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The run's paths, absolute, checked once at the start; no pass tests them again.
struct run_paths {
    // A folder of images, searched at any depth, or one file.
    std::wstring image_source;
    bool image_source_is_folder = false;
    // A folder, there or made by the checks.
    std::wstring destination;
    std::wstring converter;
    // Where the converter's packages appear: the folder that holds it.
    std::wstring converter_folder;
    // The converter's own work folder in its folder, whose leftovers the run clears.
    std::wstring work_folder;
};

// Why a package stays in the converter's folder, as the line that named it said; the same for
// the run and for a dry run.
enum class staying_reason {
    not_listed,       // its title is not in the list
    name_not_allowed, // its new name is one that Windows would refuse or misread
    too_long,         // its new name is too long for a file name
    link,             // it is a link, which a move would follow
    cut_short,        // its own header says that it is not whole
    name_taken,       // its new name is taken in the destination
    set_aside,        // a conversion that did not succeed left it
    not_moved,        // the system refused a step, for the reason it gave
    destination_gone, // the destination is no folder any more: removed, moved or its drive gone
};

// The packages that a pass filed, each by its path before with the name it has in the
// destination: filed there, or removed as a duplicate of the file of that name.
using package_filings = std::map<std::wstring, std::wstring>;

// What the run did, for the tally that closes it, counted from what the passes told.
struct run_tally {
    std::uint64_t images_converted = 0;
    // Each image whose conversion failed, as its line named it, in order.
    std::vector<std::wstring> images_failed;
    // Of the images converted, each whose conversion made no package, named as a failed one is.
    std::vector<std::wstring> images_without_package;
    std::uint64_t packages_filed = 0;
    // Of those, the packages that were waiting before the first image: the summary counts them
    // apart.
    std::uint64_t packages_filed_first = 0;
    // Each package that stays, by its path now, with why. A package that a later pass files, or
    // renames in place, is no longer found under its old path.
    std::map<std::wstring, staying_reason> packages_staying;
    // With --skip-converted: the images passed over as converted before, and the packages
    // removed as duplicates of ones filed before.
    std::uint64_t images_skipped = 0;
    std::uint64_t duplicates_removed = 0;
};

// What the passes learn as the run goes on that a later step needs.
struct run_state {
    // The image, package or folder in hand where Ctrl+C stopped the run; empty while it goes on.
    std::wstring stopped_at;
    // Whether the run passes over the images converted before, keeps the record of what it
    // converts, and removes a package whose new name is taken by the same bytes.
    bool skip_converted = false;
    // How many images convert at once (--jobs).
    std::size_t jobs = 1;
};

// A package that stays where it is, and why; the latest reason counts.
void note_staying(run_tally& tally, const std::wstring& path, staying_reason why);
// A package renamed in place, such as one set aside: it stays, under its new name.
void note_renamed_in_place(run_tally& tally, const std::wstring& old_path,
                           const std::wstring& new_path, staying_reason why);
// A package filed into the destination.
void note_filed(run_tally& tally, const std::wstring& path);

// Whether the run converted or filed anything, or tried to: a run that found nothing to do
// closes without a tally.
bool has_anything_to_tell(const run_tally& tally);
