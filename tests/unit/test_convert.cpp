// The work-folder cleanup, and how the converter is started.
#include "convert.hpp"

#include "capture.hpp"
#include "checks.hpp"
#include "console_report.hpp"
#include "expected_messages.hpp"
#include "faulty_system.hpp"
#include "files.hpp"
#include "listing.hpp"
#include "platform/platform.hpp"
#include "text.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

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
            [&] { paths = check_paths(system, root / L"images", root / L"made", converter_path); });
        return paths;
    }

    system_interface system;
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

// What the converter was handed: its arguments and its current directory.
struct converter_start {
    std::vector<std::wstring> arguments;
    std::wstring working_directory;
};

struct image_name_case {
    std::string name;
    std::wstring image; // below the image folder
    // In place of the system's short form of the image's path; none: the system's own.
    std::optional<std::function<std::optional<std::wstring>(const std::wstring&)>> short_form;
    bool handed_as_it_is;
    bool said;
};

// The converter's main is narrow: an image's path that the ANSI code page (here 1252) cannot hold
// would reach it changed. Its short form goes instead, where there is one that the code page
// holds; otherwise the path goes as it is, after a line that names the image.
TEST(ConverterStart, AnImagePathTheCodePageCannotHoldGoesInItsShortForm) {
    scratch_folder root;
    write_file(root / L"tool\\4nxci.exe", "any file will do");
    make_folders(root / L"out");
    const auto none = [](const std::wstring&) { return std::optional<std::wstring>(); };
    const auto unchanged = [](const std::wstring& path) {
        return std::optional<std::wstring>(path);
    };
    const std::wstring zelda = L"\u30bc\u30eb\u30c0\u306e\u4f1d\u8aac.xci";
    const image_name_case cases[] = {
        {"plain", L"Game.xci", std::nullopt, true, false},
        {"in the code page", L"Caf\u00e9 \u00c6r\u00f8.xci", std::nullopt, true, false},
        {"outside it", zelda, std::nullopt, false, false},
        {"in a folder outside it", L"\u4f1d\u8aac\\Game.xci", std::nullopt, false, false},
        {"without a short form", zelda, none, true, true},
        {"on a volume that keeps no short names", zelda, unchanged, true, true},
    };
    for (const image_name_case& c : cases) {
        const std::wstring image = root / L"images\\" + c.image;
        write_file(image, "the image");
        faulty_system system;
        std::optional<run_paths> paths;
        EXPECT_EQ(captured_output([&] {
                      paths = check_paths(system, image, root / L"out", root / L"tool\\4nxci.exe");
                  }),
                  "");
        ASSERT_TRUE(paths) << c.name;
        if (c.short_form) {
            system.on_short_path = *c.short_form;
        }
        std::vector<converter_start> starts;
        system.on_run_process = [&starts](const std::vector<std::wstring>& arguments,
                                          const std::wstring& working_directory) {
            starts.push_back({arguments, working_directory});
            return result<platform::process_exit>(platform::process_exit(0u));
        };
        run_state state;
        console_reporter console;
        conversion done = conversion::failed;
        EXPECT_EQ(captured_output(
                      [&] { done = convert_image(system, *paths, state, console, image).how; }),
                  c.said ? crlf(image_outside_code_page(image)) : "")
            << c.name;
        EXPECT_EQ(done, conversion::converted) << c.name;
        ASSERT_EQ(starts.size(), 1u) << c.name;
        EXPECT_EQ(starts[0].working_directory, root / L"tool") << c.name;
        ASSERT_EQ(starts[0].arguments.size(), 2u) << c.name;
        EXPECT_EQ(starts[0].arguments[0], root / L"tool\\4nxci.exe") << c.name;
        const std::wstring& handed = starts[0].arguments[1];
        EXPECT_EQ(handed == image, c.handed_as_it_is) << c.name << ": " << utf8(handed);
        if (!c.handed_as_it_is) {
            // The code page holds it, and it leads to the image.
            EXPECT_TRUE(ansi_holds(handed)) << c.name << ": " << utf8(handed);
            EXPECT_EQ(read_file(handed), "the image") << c.name;
        }
        remove_tree(root / L"images");
    }
}

} // namespace
