// Whole runs of the conversion pass, with the stand-in converter steered by each image's content.
#include "files.hpp"
#include "messages.hpp"
#include "runner.hpp"
#include "stand_in.hpp"
#include "text.hpp"
#include "title_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace e2e;
using namespace support;

namespace {

const std::wstring alpha = L"0100000000001000";
const std::wstring beta = L"0100000000002000";

std::vector<std::wstring> sorted(std::vector<std::wstring> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
}

// A library: the stand-in converter in its folder, an image folder, a destination and a title
// list with two titles, in the folder the runs start in.
class Conversion : public ::testing::Test {
  protected:
    void SetUp() override {
        make_folders(root / L"images");
        make_folders(root / L"out");
        write_title_list(root / L"titles.dat",
                         {{alpha, L"Alpha", L"Rev 1", L"Eur"}, {beta, L"Beta", L"Rev 2", L"Usa"}});
    }

    run_result run_with(const std::wstring& source, const std::wstring& converter_path) {
        return run_quorvane({source, L"out", converter_path}, {root.path(), "", {}});
    }
    run_result run_in_root(const std::wstring& source = L"images") {
        return run_with(source, converter);
    }
    std::vector<converter_run> runs() const {
        return converter_log(root / L"tool");
    }
    std::vector<std::wstring> arguments_of_runs() const {
        std::vector<std::wstring> arguments;
        for (const converter_run& run : runs()) {
            EXPECT_EQ(run.arguments.size(), 1u);
            arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
        }
        return arguments;
    }

    scratch_folder root;
    const std::wstring converter = install_stand_in(root / L"tool");
    const std::wstring work = root / L"tool\\4nxci_extracted_xci";
};

TEST_F(Conversion, AFailedImageIsReportedAndTheOthersAreConvertedAndOrganized) {
    write_file(root / L"images\\a.xci", "print converting a\npackage " + utf8(alpha) + ".nsp\n");
    // The failed run leaves a package: only the organize pass after the next success moves it.
    write_file(root / L"images\\b.xci",
               "print converting b\npackage " + utf8(beta) + ".nsp\nexit 1\n");
    write_file(root / L"images\\c.xci", "print converting c\n");

    run_result result = run_in_root();
    EXPECT_EQ(result.output,
              crlf(banner + converting + "converting a\n" + renaming +
                   renamed(alpha + L".nsp", L"Alpha (Rev 1) NX_Eur.nsp") + "converting b\n" +
                   resuming + "converting c\n" + renaming +
                   renamed(beta + L".nsp", L"Beta (Rev 2) NX_Usa.nsp") + converted(2)));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(tree(root / L"out"),
              (std::vector<std::wstring>{L"Alpha (Rev 1) NX_Eur.nsp", L"Beta (Rev 2) NX_Usa.nsp"}));
    EXPECT_EQ(arguments_of_runs(), (std::vector<std::wstring>{
                                       root / L"images\\a.xci",
                                       root / L"images\\b.xci",
                                       root / L"images\\c.xci",
                                   }));
}

TEST_F(Conversion, WithoutImagesNoConverterRunsAndTheWorkFolderIsStillCleaned) {
    const std::vector<std::vector<std::wstring>> libraries = {
        {},
        {L"GAME.XCI", L"other.Xci", L"game.xci.part", L"xci", L"folder.xci\\notes.txt"},
    };
    for (const auto& library : libraries) {
        scratch_folder images(root.path());
        for (const std::wstring& file : library) {
            write_file(images / file, "exit 0\n");
        }
        write_file(work + L"\\old.nca", "");
        run_result result = run_in_root(images.path());
        EXPECT_EQ(result.output, crlf(banner + no_images + processed(0)));
        EXPECT_EQ(result.status, 0);
        EXPECT_FALSE(exists(work + L"\\old.nca"));
    }
    EXPECT_TRUE(runs().empty());
}

TEST_F(Conversion, ImagesInNestedFoldersAreAllConverted) {
    const std::vector<std::wstring> images = {root / L"images\\top.xci",
                                              root / L"images\\a\\mid.xci",
                                              root / L"images\\a\\b\\c\\deep.xci"};
    for (const std::wstring& image : images) {
        write_file(image, "exit 0\n");
    }
    write_file(root / L"images\\a\\b\\c\\notes.txt", "exit 0\n");
    run_result result = run_in_root();
    EXPECT_EQ(result.output, crlf(banner + converting + converted(3)));
    EXPECT_EQ(sorted(arguments_of_runs()), sorted(images));
}

TEST_F(Conversion, EveryImageReachesTheConverterUnchangedAsItsOneArgument) {
    // The converter's own path holds blanks and an ampersand too.
    const std::wstring tool = root / L"my tools & more";
    const std::wstring blank_converter = install_stand_in(tool);
    std::vector<std::wstring> images;
    for (const wchar_t* name :
         {L"with blanks.xci", L"a%PATH%b.xci", L"100% & more^!.xci", L"semi;colon,comma=equal.xci",
          L"sub folder\\(x) [y].xci", L"\u3042\u00e9\u0416.xci", L"%CMDCMDLINE%.xci"}) {
        images.push_back(root / L"images" + L"\\" + name);
        write_file(images.back(), "exit 0\n");
    }

    run_result result = run_with(L"images", blank_converter);
    EXPECT_EQ(result.output, crlf(banner + converting + converted(7)));
    const std::vector<converter_run> logged = converter_log(tool);
    std::vector<std::wstring> arguments;
    for (const converter_run& run : logged) {
        ASSERT_EQ(run.arguments.size(), 1u);
        arguments.push_back(run.arguments[0]);
        // The converter works in the run's current directory, not in its own folder.
        EXPECT_EQ(run.working_directory, root.path());
    }
    EXPECT_EQ(sorted(arguments), sorted(images));
}

TEST_F(Conversion, TheConverterFindsItsWorkFolderCleanAtEveryStart) {
    write_file(work + L"\\before.nca", "");
    write_file(work + L"\\keep.txt", "");
    const std::string leftovers = "leftover a.nca\nleftover b.xml\nleftover sub\\c.tik\n"
                                  "leftover sub\\d.cert\nleftover e.NCA\n";
    write_file(root / L"images\\1.xci", leftovers);
    write_file(root / L"images\\2.xci", leftovers + "exit 4\n");
    write_file(root / L"images\\3.xci", leftovers);

    run_result result = run_in_root();
    EXPECT_EQ(result.output, crlf(banner + converting + resuming + converted(2)));
    const std::vector<converter_run> logged = runs();
    ASSERT_EQ(logged.size(), 3u);
    for (const converter_run& run : logged) {
        EXPECT_FALSE(run.work_folder_had_leftovers) << utf8(run.arguments.at(0));
    }
    // After the last run too; what is not a leftover stays.
    EXPECT_EQ(tree(work), (std::vector<std::wstring>{L"e.NCA", L"keep.txt", L"sub\\"}));
}

TEST_F(Conversion, ASingleImageIsConvertedAsAOneImageList) {
    write_file(root / L"images\\sub\\one.xci", "package " + utf8(alpha) + ".nsp\n");
    write_file(root / L"images\\sub\\other.xci", "exit 0\n");
    write_file(work + L"\\before.tik", "");

    run_result result = run_in_root(L"images\\sub\\one.xci");
    EXPECT_EQ(result.output,
              crlf(banner + converting + renaming +
                   renamed(alpha + L".nsp", L"Alpha (Rev 1) NX_Eur.nsp") + converted(1)));
    const std::vector<converter_run> logged = runs();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].arguments, (std::vector<std::wstring>{root / L"images\\sub\\one.xci"}));
    EXPECT_FALSE(logged[0].work_folder_had_leftovers);
    EXPECT_EQ(tree(root / L"out"), (std::vector<std::wstring>{L"Alpha (Rev 1) NX_Eur.nsp"}));
}

TEST_F(Conversion, ASingleFileThatIsNoImageConvertsNothing) {
    for (const wchar_t* name : {L"notes.txt", L"GAME.XCI", L"game.xci.part"}) {
        write_file(root / L"images" + L"\\" + name, "exit 0\n");
        run_result result = run_in_root(root / L"images" + L"\\" + name);
        EXPECT_EQ(result.output, crlf(banner + no_images + processed(0))) << utf8(name);
        EXPECT_EQ(result.status, 0);
    }
    EXPECT_TRUE(runs().empty());
}

TEST_F(Conversion, TheExitStatusAloneDecidesWhetherAnImageCounts) {
    // A success without a package, and one whose package has no title, both count.
    write_file(root / L"images\\a.xci", "exit 0\n");
    write_file(root / L"images\\b.xci", "package 0100000000009999.nsp\n");
    write_file(root / L"images\\c.xci", "exit 3\n");
    write_file(root / L"images\\d.xci", "exit -1\n");
    run_result result = run_in_root();
    EXPECT_EQ(result.output,
              crlf(banner + converting + renaming + not_listed(L"0100000000009999.nsp") + resuming +
                   resuming + converted(2)));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(runs().size(), 4u);
}

TEST_F(Conversion, AConverterThatCannotBeStartedFailsEveryImage) {
    write_file(root / L"broken\\4nxci.exe", "not a program");
    write_file(root / L"images\\a.xci", "exit 0\n");
    write_file(root / L"images\\b.xci", "exit 0\n");
    run_result result = run_with(L"images", root / L"broken\\4nxci.exe");
    // Said once, with the reason: every later image fails the same way.
    EXPECT_EQ(result.output, crlf(banner + converting +
                                  cannot_start(root / L"broken\\4nxci.exe", "NOT A PROGRAM") +
                                  resuming + resuming + processed(0)));
    EXPECT_EQ(result.status, 0);
}

} // namespace
