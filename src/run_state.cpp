/*
 * Keeps the tally's staying packages keyed by current path, so that a renamed or filed one leaves
 * no stale entry.
 */
#include "run_state.hpp"

void note_staying(run_tally& tally, const std::wstring& path, staying_reason why) {
    tally.packages_staying[path] = why;
}

void note_renamed_in_place(run_tally& tally, const std::wstring& old_path,
                           const std::wstring& new_path, staying_reason why) {
    // Erased first: were both paths equal, the other order would drop the new entry.
    tally.packages_staying.erase(old_path);
    note_staying(tally, new_path, why);
}

void note_filed(run_tally& tally, const std::wstring& path) {
    tally.packages_staying.erase(path);
    ++tally.packages_filed;
}

bool has_anything_to_tell(const run_tally& tally) {
    // images_without_package needs no test, as those images count as converted.
    return tally.images_converted > 0 || !tally.images_failed.empty() || tally.packages_filed > 0 ||
           !tally.packages_staying.empty() || tally.images_skipped > 0 ||
           tally.duplicates_removed > 0;
}
