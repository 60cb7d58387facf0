#include "skipping.hpp"

#include "paths.hpp"

#include <cwctype>

namespace {

// The map's keys and the path looked up both go through this function; folding only one of them
// differently would make recorded images look new.
std::wstring lower_case(std::wstring path) {
    for (wchar_t& c : path) {
        c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
    }
    return path;
}

bool still_filed(system_interface& system, const std::wstring& destination,
                 const conversion_entry& entry) {
    for (const std::wstring& package : entry.packages) {
        if (system.kind_of(join_path(destination, package)) != platform::file_kind::regular) {
            return false;
        }
    }
    // An entry that names no packages also ends here and counts as still filed, since the loop
    // found nothing to reject.
    return true;
}

// The names under which the conversion's packages are in the destination; nothing when it made
// none, or one of them stayed behind.
std::optional<std::vector<std::wstring>> filed_names(const path_list& made,
                                                     const package_filings& filed_as) {
    if (made.empty()) {
        return std::nullopt;
    }
    std::vector<std::wstring> names;
    for (const std::wstring& package : made) {
        const auto filed = filed_as.find(package);
        if (filed == filed_as.end()) {
            return std::nullopt;
        }
        names.push_back(filed->second);
    }
    return names;
}

} // namespace

converted_images converted_before(system_interface& system, const run_paths& paths) {
    converted_images images;
    for (auto& [image, entry] : read_record(system, paths.destination)) {
        images.emplace(lower_case(image), std::move(entry));
    }
    return images;
}

bool already_converted(system_interface& system, const converted_images& record,
                       const std::wstring& destination, const std::wstring& image,
                       const platform::file_stamp& stamp) {
    // An image converted more than once can have several entries, and any one of them may match.
    // The stamp is compared first, so the disk is asked only about entries that fit the image as
    // it is now.
    const auto [first, last] = record.equal_range(lower_case(image));
    for (auto at = first; at != last; ++at) {
        const conversion_entry& entry = at->second;
        if (entry.stamp.size == stamp.size && entry.stamp.last_write == stamp.last_write &&
            still_filed(system, destination, entry)) {
            return true;
        }
    }
    return false;
}

void record_conversion(system_interface& system, const run_paths& paths, run_reporter& report,
                       const std::wstring& image, const platform::file_stamp& stamp,
                       const path_list& made, const package_filings& filed) {
    std::optional<std::vector<std::wstring>> names = filed_names(made, filed);
    if (!names) {
        return;
    }
    const result<void> appended =
        append_entry(system, paths.destination, {image, stamp, std::move(*names)});
    if (!appended) {
        report.record_not_written(record_path(paths.destination), appended.error());
    }
}
