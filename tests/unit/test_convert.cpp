// The work-folder cleanup.
#include "convert.hpp"

#include "capture.hpp"
#include "checks.hpp"
#include "files.hpp"
#include "listing.hpp"
#include "system_interface.hpp"
#include "text.hpp"

#include <gtest/gtest.h>

using namespace support;

namespace {

// A converter in its folder, with the work folder beside it.
class Cleanup : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(converter, "any file will do");
    }

    std::string clean(const std::wstring& folder) {
        return captured_output([&] { clean_work_folder(system, folder); });
    }
    std::string clean() {
        return clean(work);
    }

    // The paths of a run whose destination had to be made; nothing when the checks refuse them.
    std::optional<run_paths> checked_with(const std::wstring& converter_path) {
        make_folders(root / L"images");
        std::optional<run_paths> paths;
        captured_output(
            [&] { paths = check_paths(root / L"images", root / L"made", converter_path); });
        return paths;
    }

    real_system system;
    scratch_folder root;
    const std::wstring converter = root / L"tool\\4nxci.exe";
    const std::wstring work = root / L"tool\\4nxci_extracted_xci";
};

TEST_F(Cleanup, DeletesTheFourKindsAtAnyDepthAndNothingElse) {
    for (const wchar_t* file : {L"a.nca", L"b.xml", L"c.tik", L"d.cert", L"a.b.cert", L"sub\\e.nca",
                                L"sub\\deeper\\f.tik", L".xml", L"keep.nsp", L"UPPER.NCA",
                                L"Mixed.Xml", L"nca", L"x.ncax", L"y.cert.bak", L"sub\\keep.txt"}) {
        write_file(work + L"\\" + file, "");
    }
    make_folders(work + L"\\empty");
    write_file(root / L"tool/outside.nca", "");

    EXPECT_EQ(clean(), "");
    EXPECT_EQ(tree(work), (std::vector<std::wstring>{
                              L"Mixed.Xml", L"UPPER.NCA", L"empty\\", L"keep.nsp", L"nca", L"sub\\",
                              L"sub\\deeper\\", L"sub\\keep.txt", L"x.ncax", L"y.cert.bak"}));
    // Only the work folder is cleaned, never the converter's own folder.
    EXPECT_TRUE(exists(root / L"tool/outside.nca"));
}

TEST_F(Cleanup, WithoutAWorkFolderNothingHappens) {
    write_file(root / L"tool/outside.nca", "");
    EXPECT_EQ(clean(), "");
    EXPECT_EQ(tree(root / L"tool"), (std::vector<std::wstring>{L"4nxci.exe", L"outside.nca"}));
}

// A converter path that names nothing, or a folder, gives the run no converter's folder at all,
// even when the destination had to be made: no run cleans what lies below it, and the
// destination is not made.
TEST_F(Cleanup, AConverterPathThatIsNoFileGivesNoWorkFolder) {
    for (const std::wstring& converter_path : {root / L"tool\\gone.exe", root / L"tool"}) {
        EXPECT_FALSE(checked_with(converter_path)) << utf8(converter_path);
        EXPECT_FALSE(exists(root / L"made")) << utf8(converter_path);
    }
    const std::optional<run_paths> paths = checked_with(converter);
    ASSERT_TRUE(paths);
    EXPECT_EQ(paths->work_folder, work);
}

TEST_F(Cleanup, AFileThatCannotBeDeletedStopsEveryCallThere) {
    for (const wchar_t* file : {L"1.nca", L"2.xml", L"3.tik", L"4.cert", L"5.nca"}) {
        write_file(work + L"\\" + file, "");
    }
    const result<path_list> listed = list_files(system, work);
    ASSERT_TRUE(listed);
    const path_list& order = *listed;
    ASSERT_EQ(order.size(), 5u);
    set_read_only(order[2], true);
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(clean(), "");
        EXPECT_FALSE(exists(order[0]));
        EXPECT_FALSE(exists(order[1]));
        for (std::size_t i = 2; i < order.size(); ++i) {
            EXPECT_TRUE(exists(order[i])) << "call " << call << ", file " << i;
        }
    }
    set_read_only(order[2], false);
    EXPECT_EQ(clean(), "");
    EXPECT_TRUE(tree(work).empty());
}

} // namespace
