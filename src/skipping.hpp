// The images that a run with --skip-converted passes over, by the record of conversions in the
// destination, and the entry that each of its conversions adds to that record.
#pragma once

#include "paths.hpp"
#include "platform/platform.hpp"
#include "record.hpp"
#include "report.hpp"
#include "run_state.hpp"

#include <map>
#include <optional>
#include <string>

// The record's entries by the image's path in lower case: Windows takes a path in any case, and
// a user may type the image folder one way today and another way tomorrow.
using converted_images = std::multimap<std::wstring, conversion_entry>;

// The record in the run's destination, read once; empty when there is none, or the destination
// is no folder.
converted_images converted_before(system_interface& system, const run_paths& paths);

// Whether the record holds an entry of this image with this size and last write time, and
// every package named in that entry is still in the destination.
bool already_converted(system_interface& system, const converted_images& record,
                       const std::wstring& destination, const std::wstring& image,
                       const platform::file_stamp& stamp);

// After the image converted and the organize pass filed what it could: appends the image's
// entry when it made packages (`made`) and every one of them was filed (`filed`). A record that
// cannot be written is told; the image is then converted again by the next run.
void record_conversion(system_interface& system, const run_paths& paths, run_reporter& report,
                       const std::wstring& image, const platform::file_stamp& stamp,
                       const path_list& made, const package_filings& filed);
