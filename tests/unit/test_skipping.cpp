// The images that --skip-converted passes over: those that the record holds as they are now, with
// every package of their entry still in the destination.
#include "skipping.hpp"

#include "files.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace support;

namespace {

struct judgement_case {
    const char* name;
    platform::file_stamp now;        // the image's size and last write time in this run
    std::vector<std::wstring> filed; // the entry's packages still in the destination
    bool skipped;
};

// An image replaced by another copy keeps its path, and may keep its size or its time: only
// both unchanged make it the image converted before. A package deleted from the destination
// would stay missing for good if its image were skipped.
TEST(AlreadyConverted, OnlyTheSameSizeAndTimeWithEveryPackageStillFiledIsSkipped) {
    scratch_folder root;
    const std::wstring destination = root / L"out";
    const std::wstring image = root / L"images\\Game.xci";
    const platform::file_stamp recorded{4000000000, 133512345678900000};
    const std::vector<std::wstring> packages = {L"Game (v0) NX_Eur.nsp",
                                                L"Game [Update] (v1) NX_Eur.nsp"};
    make_folders(destination);
    system_interface system;
    ASSERT_TRUE(append_entry(system, destination, {image, recorded, packages}));
    run_paths paths;
    paths.destination = destination;
    const converted_images record = converted_before(system, paths);

    const judgement_case cases[] = {
        {"unchanged", recorded, packages, true},
        {"larger, the same time", {recorded.size + 1, recorded.last_write}, packages, false},
        {"smaller, the same time", {recorded.size - 1, recorded.last_write}, packages, false},
        {"an older copy of the same size",
         {recorded.size, recorded.last_write - 1},
         packages,
         false},
        {"a newer copy of the same size",
         {recorded.size, recorded.last_write + 1},
         packages,
         false},
        {"the first package gone", recorded, {packages[1]}, false},
        {"the second package gone", recorded, {packages[0]}, false},
        {"no package left", recorded, {}, false},
    };
    for (const judgement_case& c : cases) {
        remove_tree(destination);
        make_folders(destination);
        for (const std::wstring& package : c.filed) {
            write_file(destination + L"\\" + package, "filed");
        }
        EXPECT_EQ(already_converted(system, record, destination, image, c.now), c.skipped)
            << c.name;
    }
}

} // namespace
