// Whole runs in a console of their own, as a user starts them: the title shows how far the run
// is, and Ctrl+C ends it cleanly. Standard output is still redirected, so its bytes compare.
#include "files.hpp"
#include "messages.hpp"
#include "runner.hpp"
#include "stand_in.hpp"
#include "text.hpp"
#include "title_list.hpp"

#include <gtest/gtest.h>

using namespace e2e;
using namespace support;

namespace {

const std::wstring quest = L"0100A5C000001000.nsp";
const std::wstring tale = L"0100B00000002000.nsp";
const std::wstring quest_name = L"Sample Quest (Rev 1) NX_Eur.nsp";
const std::wstring tale_name = L"Other Tale (v2) NX_USA.nsp";

// What a program that Ctrl+C ended returns: STATUS_CONTROL_C_EXIT.
constexpr std::int32_t control_c_exit = static_cast<std::int32_t>(0xC000013Au);

const std::wstring before = L"Quorvane tests";

class Console : public ::testing::Test {
  protected:
    void SetUp() override {
        make_folders(root / L"images");
        make_folders(root / L"out");
        install_stand_in(root / L"tool");
        write_title_list(root / L"titles.dat",
                         {{L"0100a5c000001000", L"Sample Quest", L"Rev. 1", L"Eur"},
                          {L"0100B00000002000", L"Other: Tale", L"v2", L"USA"}});
    }

    console_result run_library(const std::wstring& destination, console_options options = {}) {
        options.run.working_directory = root.path();
        options.title = before;
        return run_quorvane_in_console({root / L"images", destination, root / L"tool\\4nxci.exe"},
                                       options);
    }

    scratch_folder root;
};

TEST_F(Console, TheTitleNamesEachImageAndComesBackAfterTheRun) {
    write_file(root / L"images\\a.xci", "title\npackage 0100A5C000001000.nsp\n");
    write_file(root / L"images\\b.xci", "title\nexit 3\n");
    console_result result = run_library(root / L"out");
    // The converter shares the console: it reads the title the program set for its image.
    EXPECT_EQ(result.output, crlf(banner + converting + "Quorvane: 1 of 2: a.xci\n" + renaming +
                                  renamed(quest, quest_name) + "Quorvane: 2 of 2: b.xci\n" +
                                  resuming + converted(1)));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.titles, (std::vector<std::wstring>{before, L"Quorvane: 1 of 2: a.xci",
                                                        L"Quorvane: 2 of 2: b.xci", before}));
}

// A whole share of the copy for each block, in order, from none to all, then back to the image.
TEST_F(Console, ACopyToAnotherVolumeShowsTheShareCopied) {
    if (other_drive().empty()) {
        GTEST_SKIP() << "no other volume mapped";
    }
    scratch_folder away(other_drive());
    write_file(root / L"images\\a.xci", "package 0100A5C000001000.nsp 5000000\n");
    console_result result = run_library(away.path());
    EXPECT_EQ(result.output,
              crlf(banner + converting + renaming + renamed(quest, quest_name) + converted(1)));
    const std::wstring image = L"Quorvane: 1 of 1: a.xci";
    ASSERT_GE(result.titles.size(), 6u);
    EXPECT_EQ(result.titles[1], image);
    EXPECT_EQ(result.titles[2], image + L": 0%");
    int last = 0;
    for (std::size_t i = 3; i + 2 < result.titles.size(); ++i) {
        ASSERT_EQ(result.titles[i].compare(0, image.size() + 2, image + L": "), 0)
            << utf8(result.titles[i]);
        const int percent = std::stoi(result.titles[i].substr(image.size() + 2));
        EXPECT_GT(percent, last) << utf8(result.titles[i]);
        last = percent;
    }
    EXPECT_EQ(last, 100);
    EXPECT_EQ(result.titles.end()[-2], image);
    EXPECT_EQ(result.titles.back(), before);
}

// The converter gets Ctrl+C too and ends; what it made of the image is set aside as for a failed
// conversion, never filed. A second Ctrl+C while the run finishes changes nothing.
TEST_F(Console, CtrlCDuringAConversionStartsNoFurtherImage) {
    for (const int interrupts : {1, 2}) {
        write_file(root / L"images\\a.xci", "package 0100A5C000001000.nsp\n");
        write_file(root / L"images\\b.xci", "print converting b\nleftover b.nca\n"
                                            "package 0100B00000002000.nsp 100\nwait 30000\n");
        write_file(root / L"images\\c.xci", "package 0100B00000002000.nsp\n");
        remove_tree(root / L"out");
        make_folders(root / L"out");
        remove_tree(converter_log_path(root / L"tool"));
        console_options options;
        options.interrupts = interrupts;
        options.interrupt_when = [&] { return exists(root / (L"tool\\" + tale)); };

        console_result result = run_library(root / L"out", options);
        EXPECT_TRUE(result.interrupted);
        const std::wstring aside = tale + L".quorvane-failed";
        EXPECT_EQ(result.output,
                  crlf(banner + converting + renaming + renamed(quest, quest_name) +
                       "converting b\n" + set_aside(aside) + interrupted(L"b.xci") + converted(1)))
            << interrupts;
        EXPECT_EQ(result.status, control_c_exit) << interrupts;
        EXPECT_EQ(converter_log(root / L"tool").size(), 2u) << interrupts;
        EXPECT_EQ(tree(root / L"out"), std::vector<std::wstring>{quest_name}) << interrupts;
        EXPECT_TRUE(exists(root / (L"tool\\" + aside))) << interrupts;
        EXPECT_FALSE(exists(root / L"tool\\4nxci_extracted_xci\\b.nca")) << interrupts;
        EXPECT_EQ(result.titles.back(), before) << interrupts;
        remove_tree(root / (L"tool\\" + aside));
    }
}

// The copy is abandoned between two blocks: the temporary goes, the package stays whole where it
// was, and no image is started.
TEST_F(Console, CtrlCDuringACopyToAnotherVolumeLeavesThePackageWhole) {
    if (other_drive().empty()) {
        GTEST_SKIP() << "no other volume mapped";
    }
    scratch_folder away(other_drive());
    std::string bytes(std::size_t{256} * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); i += 4096) {
        bytes[i] = static_cast<char>('a' + i / 4096 % 26);
    }
    write_file(root / (L"tool\\" + quest), bytes);
    write_file(root / L"images\\a.xci", "package 0100B00000002000.nsp\n");
    console_options options;
    // The temporary is the first thing in the destination.
    options.interrupt_when = [&] { return !tree(away.path()).empty(); };

    console_result result = run_library(away.path(), options);
    EXPECT_TRUE(result.interrupted);
    EXPECT_EQ(result.output, crlf(banner + renaming + interrupted(quest) + processed(0)));
    EXPECT_EQ(result.status, control_c_exit);
    EXPECT_EQ(tree(away.path()), std::vector<std::wstring>{});
    EXPECT_TRUE(read_file(root / (L"tool\\" + quest)) == bytes) << "the package changed";
    EXPECT_TRUE(converter_log(root / L"tool").empty());
    EXPECT_EQ(result.titles.back(), before);
}

} // namespace
