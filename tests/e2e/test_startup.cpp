// The start of a run: the banner, the argument count, the absolute paths and the path checks.
#include "expected_messages.hpp"
#include "files.hpp"
#include "runner.hpp"
#include "stand_in.hpp"
#include "text.hpp"
#include "title_list.hpp"

#include <windows.h>

#include <gtest/gtest.h>

using namespace e2e;
using namespace support;

namespace {

// A library to run against: an empty image folder, a destination, a converter that is only a
// file, and an empty title list in the working directory, so that only the checks speak.
class Startup : public ::testing::Test {
  protected:
    void SetUp() override {
        make_folders(root / L"images");
        make_folders(root / L"out");
        write_file(root / L"tool/4nxci.exe", "not a program");
        write_file(root / L"titles.dat", "");
    }

    run_result run_in_root(const std::vector<std::wstring>& arguments,
                           const std::string& input = "") {
        return run_quorvane(arguments, {root.path(), input, {}});
    }

    scratch_folder root;
};

TEST_F(Startup, TooFewArgumentsShowTheUsageAndPause) {
    const std::vector<std::vector<std::wstring>> argument_sets = {
        {}, {L"images"}, {L"images", L"out"}};
    for (const auto& arguments : argument_sets) {
        for (const std::string input : {"\n", "", "some words\nmore\n"}) {
            run_result result = run_quorvane(arguments, {root.path(), input, {}});
            EXPECT_EQ(result.output, crlf(banner + usage + pause))
                << arguments.size() << " arguments";
            EXPECT_EQ(result.status, -1);
            EXPECT_EQ(result.errors, "");
        }
    }
    // No path was examined: the missing destination named by two arguments was not made.
    run_quorvane({L"images", L"not-made"}, {root.path(), "", {}});
    EXPECT_FALSE(exists(root / L"not-made"));
}

TEST_F(Startup, ACompleteRunEndsWithTheSummaryAndStatusZero) {
    // Arguments after the third are ignored; the first of them is named.
    run_result result = run_in_root({L"images", L"out", L"tool\\4nxci.exe", L"extra", L"more"});
    EXPECT_EQ(result.output, crlf(banner + arguments_ignored(L"extra") + no_images + processed(0)));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
}

TEST_F(Startup, AMissingSourceIsReportedWithItsAbsolutePath) {
    run_result result = run_in_root({L"no-images", L"new-out", L"tool\\4nxci.exe"});
    EXPECT_EQ(result.output, crlf(banner + invalid_source) + ansi(root / L"no-images") + pause);
    EXPECT_EQ(result.status, -4);
    EXPECT_FALSE(exists(root / L"new-out"));
}

TEST_F(Startup, ASingleFileAsTheSourcePassesTheCheck) {
    write_file(root / L"notes.txt", "not an image");
    run_result result = run_in_root({L"notes.txt", L"out", L"tool\\4nxci.exe"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output.find("INVALID"), std::string::npos) << result.output;
}

TEST_F(Startup, AMissingDestinationIsMadeWithAllFoldersAboveIt) {
    run_result result = run_in_root({L"images", L"out\\a\\b\\c", L"tool\\4nxci.exe"});
    const std::wstring made = root / L"out\\a\\b\\c";
    EXPECT_EQ(result.output, crlf(banner + invalid_destination + ansi(made) + attempting_to_create +
                                  destination_made(made) + no_images + processed(0)));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(tree(root / L"out"), (std::vector<std::wstring>{L"a\\", L"a\\b\\", L"a\\b\\c\\"}));
}

// A mistyped converter on a first run: said as on any other run, and the destination is not
// made for a run that cannot go on.
TEST_F(Startup, TheConverterIsCheckedWhenTheDestinationIsMissingToo) {
    for (const std::wstring converter : {L"tool\\missing.exe", L"tool", L"tool\\NUL"}) {
        run_result result = run_in_root({L"images", L"new\\out", converter});
        EXPECT_EQ(result.output, crlf(banner + converter_missing + pause)) << utf8(converter);
        EXPECT_EQ(result.status, -4) << utf8(converter);
        EXPECT_FALSE(exists(root / L"new")) << utf8(converter);
    }
}

TEST_F(Startup, ADestinationThatCannotBeMadeStopsTheRun) {
    write_file(root / L"blocker", "a file where a folder should be");
    std::vector<std::wstring> destinations = {root / L"blocker\\dest", root / L"blocker\\x\\y"};
    const std::wstring missing_drive = L"K:";
    if (!exists(missing_drive + L"\\")) {
        destinations.push_back(missing_drive + L"\\quorvane\\dest");
    }
    for (const std::wstring& destination : destinations) {
        run_result result = run_in_root({L"images", destination, L"tool\\4nxci.exe"});
        EXPECT_EQ(result.output, crlf(banner + invalid_destination + ansi(destination) +
                                      attempting_to_create + destination_not_made + pause));
        EXPECT_EQ(result.status, -4);
    }
    EXPECT_EQ(read_file(root / L"blocker"), "a file where a folder should be");
}

// No folder can be made where a file is, nor where a device's name is: either is refused as a
// destination that cannot be made, and what was there is left as it was.
TEST_F(Startup, ADestinationThatIsAFileOrADeviceIsRefused) {
    write_file(root / L"out.txt", "a file");
    for (const std::wstring destination :
         {L"out.txt", L"NUL", L"out\\con", L"out\\Com1.nsp", L"out\\lpt9.txt"}) {
        run_result result = run_in_root({L"images", destination, L"tool\\4nxci.exe"});
        EXPECT_EQ(result.output, crlf(banner + invalid_destination + ansi(root / destination) +
                                      attempting_to_create + destination_not_made + pause))
            << utf8(destination);
        EXPECT_EQ(result.status, -4) << utf8(destination);
    }
    EXPECT_EQ(read_file(root / L"out.txt"), "a file");
    EXPECT_TRUE(tree(root / L"out").empty());
}

// A device name passes for a file in any folder, so that the run would take that folder for the
// converter's, and move or delete what lies there.
TEST_F(Startup, TheConverterMustBeARegularFile) {
    for (const std::wstring converter : {L"tool", L"tool\\missing.exe", L"NUL", L"tool\\con",
                                         L"tool\\COM1.exe", L"aux.txt", L"tool\\nul\\"}) {
        run_result result = run_in_root({L"images", L"out", converter});
        EXPECT_EQ(result.output, crlf(banner + converter_missing + pause)) << utf8(converter);
        EXPECT_EQ(result.status, -4) << utf8(converter);
    }
    // Any regular file will do, whatever its name.
    write_file(root / L"tool\\readme.txt", "text");
    EXPECT_EQ(run_in_root({L"images", L"out", L"tool\\readme.txt"}).status, 0);
}

// The folder of "NUL" would be the current one: a listed package of the user's and a file that
// looks like the converter's leftover there stay where they are.
TEST_F(Startup, ADeviceAsTheConverterLeavesTheCurrentFolderAlone) {
    write_title_list(root / L"titles.dat", {{L"0100A5C000001000", L"Quest", L"v1", L"Eur"}});
    write_file(root / L"0100A5C000001000.nsp", "the user's own package");
    write_file(root / L"4nxci_extracted_xci\\notes.xml", "the user's own notes");
    write_file(root / L"images\\a.xci", "exit 0\n");
    run_result result = run_in_root({L"images", L"out", L"NUL"});
    EXPECT_EQ(result.output, crlf(banner + converter_missing + pause));
    EXPECT_EQ(result.status, -4);
    EXPECT_EQ(read_file(root / L"0100A5C000001000.nsp"), "the user's own package");
    EXPECT_EQ(read_file(root / L"4nxci_extracted_xci\\notes.xml"), "the user's own notes");
    EXPECT_TRUE(tree(root / L"out").empty());
}

TEST_F(Startup, OnlyTheSourceIsReportedWhenSourceAndDestinationAreBad) {
    run_result result = run_in_root({L"none", L"none-out", L"none.exe"});
    EXPECT_EQ(result.output, crlf(banner + invalid_source) + ansi(root / L"none") + pause);
    EXPECT_FALSE(exists(root / L"none-out"));
}

TEST_F(Startup, WithoutATitleListTheRunGoesOn) {
    DeleteFileW((root / L"titles.dat").c_str());
    run_result result = run_in_root({L"images", L"out", L"tool\\4nxci.exe"});
    EXPECT_EQ(result.output, crlf(banner + titles_missing + no_images + processed(0)));
    EXPECT_EQ(result.status, 0);
}

// Each argument is completed against the current directory as the source check shows it.
struct absolute_case {
    std::wstring argument;
    std::wstring expected;
};

TEST_F(Startup, RelativeArgumentsAreCompletedAgainstTheCurrentDirectory) {
    const std::wstring cwd = root.path();
    const std::wstring drive = cwd.substr(0, 2);
    std::wstring lower_drive = drive;
    lower_drive[0] = static_cast<wchar_t>(towlower(lower_drive[0]));
    const absolute_case cases[] = {
        {cwd + L"\\gone", cwd + L"\\gone"},
        {L"gone", cwd + L"\\gone"},
        {L"sub/gone", cwd + L"\\sub\\gone"},
        {L"..\\gone", cwd + L"\\..\\gone"},
        {L"\\quorvane-gone", drive + L"\\quorvane-gone"},
        {drive + L"gone", cwd + L"\\gone"},
        // Another spelling of the current drive is another drive: its own current directory,
        // which for the current drive is the current directory.
        {lower_drive + L"gone", cwd + L"\\gone"},
        {drive + L"/quorvane-gone/./x", drive + L"\\quorvane-gone\\.\\x"},
    };
    for (const absolute_case& c : cases) {
        run_result result = run_in_root({c.argument, L"out", L"tool\\4nxci.exe"});
        EXPECT_EQ(result.output, crlf(banner + invalid_source) + ansi(c.expected) + pause)
            << utf8(c.argument);
    }
}

TEST_F(Startup, AnEmptyArgumentStandsForTheCurrentDirectory) {
    make_folders(root / L"images\\sub");
    write_file(root / L"images\\tool.exe", "any file will do");
    run_result result = run_quorvane({L"", L"made", L"tool.exe"}, {root / L"images", "", {}});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(exists(root / L"images\\made"));
}

TEST_F(Startup, ADriveRelativeArgumentUsesThatDrivesCurrentDirectory) {
    const std::wstring other = other_drive();
    if (other.empty()) {
        GTEST_SKIP() << "no second drive is mapped for the tests";
    }
    scratch_folder away(other);
    make_folders(away / L"images");
    // The drive's current directory comes from the environment, as a console keeps it.
    run_options options{root.path(), "", {{L"=" + other, away.path()}}};
    run_result result = run_quorvane({other + L"images", L"made", L"tool\\4nxci.exe"}, options);
    EXPECT_EQ(result.status, 0) << result.output;
    // The current directory was restored: the relative destination was made beside the rest.
    EXPECT_TRUE(exists(root / L"made"));

    result = run_quorvane({other + L"gone", L"out", L"tool\\4nxci.exe"}, options);
    EXPECT_EQ(result.output, crlf(banner + invalid_source) + ansi(away / L"gone") + pause);

    // Without it, the drive's current directory is its root.
    result = run_quorvane({other + L"gone", L"out", L"tool\\4nxci.exe"}, {root.path(), "", {}});
    EXPECT_EQ(result.output, crlf(banner + invalid_source) + ansi(other + L"\\gone") + pause);
}

TEST_F(Startup, AnErrorThatReachesTheTopEndsTheRunWithStatusMinusFive) {
    // The current directory's name holds a character that code page 1252 lacks, so the
    // completed source path cannot be printed.
    if (GetACP() != 1252) {
        GTEST_SKIP() << "needs code page 1252, this is " << GetACP();
    }
    const std::wstring foreign = root / L"\u3042";
    make_folders(foreign);
    run_result result = run_quorvane({L"gone", L"out", L"x.exe"}, {foreign, "", {}});
    EXPECT_EQ(result.output, crlf(banner + invalid_source +
                                  run_error("invalid wchar_t filename argument") + pause));
    EXPECT_EQ(result.status, -5);
}

struct argument_case {
    std::vector<std::wstring> arguments;
    std::string lines;
};

// Windows fits the wide command line to code page 1252 by likeness ("\u014c" arrives as "O",
// a fullwidth backslash as a separator, what has no likeness as "?"), and would make "newdest. "
// as "newdest". Such an argument names another path: nothing is touched.
TEST_F(Startup, AnArgumentThatWindowsChangedIsRefusedAndNothingIsTouched) {
    if (GetACP() != 1252) {
        GTEST_SKIP() << "needs code page 1252, this is " << GetACP();
    }
    write_file(root / L"Okami\\wrong.xci", "exit 0\n");
    write_file(root / L"\u014ckami\\right.xci", "exit 0\n");
    const std::wstring converter = install_stand_in(root / L"conv");
    const argument_case cases[] = {
        {{L"\u014ckami", L"out", converter}, argument_refused(1, "?kami")},
        {{L"images", L"d\u00ebst\uff3cnew", converter}, argument_refused(2, "d\xebst?new")},
        {{L"images", L"out", L"c\u3042nv\\4nxci.exe"}, argument_refused(3, "c?nv\\4nxci.exe")},
        {{L"images", L"newdest. ", converter}, argument_refused(2, "newdest. ")},
        {{L"images", L"out\\newdest.\\", converter}, argument_refused(2, "out\\newdest.\\")},
        {{L"\u014ckami", L"newdest...", converter},
         argument_refused(1, "?kami") + argument_refused(2, "newdest...")},
    };
    const std::vector<std::wstring> before = tree(root.path());
    for (const argument_case& c : cases) {
        run_result result = run_in_root(c.arguments);
        EXPECT_EQ(result.output, crlf(banner + c.lines) + pause) << utf8(c.arguments[1]);
        EXPECT_EQ(result.status, -4);
        EXPECT_EQ(tree(root.path()), before) << utf8(c.arguments[1]);
    }
    EXPECT_TRUE(converter_log(root / L"conv").empty());
}

struct unchanged_case {
    std::wstring source;
    std::wstring destination;
    std::wstring image; // as the converter receives it
};

// What code page 1252 holds arrives unchanged, "." and ".." name folders, and a quoted path may
// end in a backslash when that is doubled: the runner types "<root>\My Images\\", as README.md
// recommends.
TEST_F(Startup, ArgumentsThatArriveUnchangedWorkAsBefore) {
    write_file(root / L"Caf\u00e9\\a.xci", "exit 0\n");
    write_file(root / L"My Images\\b.xci", "exit 0\n");
    make_folders(root / L"out\\sub");
    make_folders(root / L"My Packages");
    const std::wstring converter = install_stand_in(root / L"conv");
    const unchanged_case cases[] = {
        {L"Caf\u00e9\\.", L"out\\sub\\..", root / L"Caf\u00e9\\.\\a.xci"},
        {root / L"My Images\\", root / L"My Packages\\", root / L"My Images\\b.xci"},
    };
    for (const unchanged_case& c : cases) {
        remove_tree(converter_log_path(root / L"conv"));
        run_result result = run_in_root({c.source, c.destination, converter});
        // The stand-in makes no package: the tally names the image by its name.
        const std::wstring image_name = c.image.substr(c.image.rfind(L'\\') + 1);
        EXPECT_EQ(result.output,
                  crlf(banner + converting + tally({1, {image_name}}, {}, 0) + converted(1)))
            << utf8(c.source);
        EXPECT_EQ(result.status, 0) << utf8(c.source);
        const std::vector<converter_run> runs = converter_log(root / L"conv");
        ASSERT_EQ(runs.size(), 1u) << utf8(c.source);
        EXPECT_EQ(runs[0].arguments, std::vector<std::wstring>{c.image}) << utf8(c.source);
    }
}

} // namespace
