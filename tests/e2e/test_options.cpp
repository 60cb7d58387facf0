// The options on the command line: anywhere among the three paths until a "--", an unknown one
// refused before any path is looked at, and the arguments after the third path named.
#include "expected_messages.hpp"
#include "files.hpp"
#include "runner.hpp"
#include "stand_in.hpp"
#include "text.hpp"
#include "title_list.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace e2e;
using namespace support;

namespace {

// Puts each argument in its own brackets, so that a failure message shows where one ends and the
// next begins: {"--", "out"} becomes "[--][out]". An empty line gives an empty text.
std::string shown(const std::vector<std::wstring>& arguments) {
    std::string text;
    for (const std::wstring& argument : arguments) {
        text += "[" + utf8(argument) + "]";
    }
    return text;
}

// The path as a Unix-like one reads: from the root of the current drive, with forward slashes.
std::wstring rooted(const std::wstring& path) {
    std::wstring text = path.substr(2);
    std::replace(text.begin(), text.end(), L'\\', L'/');
    return text;
}

// A library of one image, whose conversion makes no package, and the stand-in converter.
class Options : public ::testing::Test {
  protected:
    // Runs after the members are initialised, so the folder and the converter in it are already
    // there.
    void SetUp() override {
        write_file(root / L"images\\a.xci", "exit 0\n");
        make_folders(root / L"out");
        // A list without rows is enough while the only image makes no package, since nothing then
        // has to be renamed.
        write_title_list(root / L"titles.dat", {});
    }

    // Runs in the root, so that relative paths such as "images" and "out" mean the folders made in
    // SetUp.
    run_result run_in_root(const std::vector<std::wstring>& arguments) {
        return run_quorvane(arguments, {root.path(), "", {}});
    }

    // Joins the arguments of all logged converter runs, in the order of the log. The log is kept
    // from run to run within a test, so callers check the running total or the growth since an
    // earlier call.
    std::vector<std::wstring> converted_images() const {
        std::vector<std::wstring> images;
        for (const converter_run& run : converter_log(root / L"tool")) {
            images.insert(images.end(), run.arguments.begin(), run.arguments.end());
        }
        return images;
    }

    scratch_folder root;
    // Must stay below `root`: members are initialised in the order of their declaration, and this
    // one installs the converter in that folder.
    const std::wstring converter = install_stand_in(root / L"tool");
};

TEST_F(Options, MayStandBeforeBetweenOrAfterThePaths) {
    const std::wstring c = converter;
    // Every line holds --dry-run at least once and names the same three paths, so a single
    // expected output serves them all. An option given twice counts as given once.
    const std::vector<std::vector<std::wstring>> lines = {
        {L"--dry-run", L"images", L"out", c},
        {L"images", L"--dry-run", L"out", c},
        {L"images", L"out", L"--dry-run", c},
        {L"images", L"out", c, L"--dry-run"},
        {L"--dry-run", L"--dry-run", L"images", L"out", c},
        {L"--skip-converted", L"images", L"--dry-run", L"out", c, L"--skip-converted"},
    };
    for (const std::vector<std::wstring>& line : lines) {
        run_result result = run_in_root(line);
        EXPECT_EQ(result.output,
                  crlf(banner + would_convert(root / L"images\\a.xci") + dry_run_summary(0, 1)))
            << shown(line);
        EXPECT_EQ(result.status, 0) << shown(line);
    }
    EXPECT_TRUE(converted_images().empty());

    // The record of a run with --skip-converted is written wherever the option stands.
    for (const std::vector<std::wstring>& line :
         {std::vector<std::wstring>{L"--skip-converted", L"images", L"out", c},
          std::vector<std::wstring>{L"images", L"out", L"--skip-converted", c}}) {
        // This image does make a package, unlike a.xci, so the run has something to file.
        write_file(root / L"images\\b.xci", "package 0100000000001000.nsp\n");
        // The destination starts empty for each line; otherwise the record left by the first would
        // satisfy the check for the second.
        remove_tree(root / L"out");
        make_folders(root / L"out");
        write_title_list(root / L"titles.dat", {{L"0100000000001000", L"B", L"v1", L"Eur"}});
        run_result result = run_in_root(line);
        EXPECT_EQ(result.status, 0) << shown(line);
        EXPECT_TRUE(exists(root / L"out\\quorvane-converted.txt")) << shown(line);
    }
}

TEST_F(Options, ADoubleDashEndsThemAndWhatFollowsIsAPath) {
    write_file(root / L"--dry-run\\dashed.xci", "exit 0\n");
    run_result result = run_in_root({L"--", L"--dry-run", L"out", converter});
    EXPECT_EQ(result.output,
              crlf(banner + converting + tally({1, {L"dashed.xci"}}, {}, 0) + converted(1)));
    EXPECT_EQ(converted_images(), std::vector<std::wstring>{root / L"--dry-run\\dashed.xci"});

    // Options before it still count; a second "--" is a path.
    write_file(root / L"--skip-converted\\other.xci", "exit 0\n");
    result = run_in_root({L"--dry-run", L"--", L"--skip-converted", L"out", converter});
    EXPECT_EQ(result.output, crlf(banner + would_convert(root / L"--skip-converted\\other.xci") +
                                  dry_run_summary(0, 1)));
    result = run_in_root({L"--", L"images", L"--", converter});
    EXPECT_EQ(result.output, crlf(banner + invalid_destination + ansi(root / L"--") +
                                  attempting_to_create + destination_made(root / L"--") +
                                  converting + tally({1, {L"a.xci"}}, {}, 0) + converted(1)));
    EXPECT_EQ(converted_images().size(), 2u);
}

TEST_F(Options, AnUnknownOneIsRefusedBeforeAnyPathIsLookedAt) {
    const std::wstring c = converter;
    // Each command line with the option that the message must name. A name counts only when it
    // matches exactly: other capitals, a shortened form or an added "=yes" make it unknown, and
    // "---" does not end the options as "--" does.
    const std::vector<std::pair<std::vector<std::wstring>, std::wstring>> cases = {
        {{L"--dryrun", L"images", L"new-out", c}, L"--dryrun"},
        {{L"images", L"--Dry-Run", L"new-out", c}, L"--Dry-Run"},
        {{L"images", L"new-out", c, L"--skip"}, L"--skip"},
        {{L"--dry-run=yes", L"images", L"new-out", c}, L"--dry-run=yes"},
        {{L"missing", L"new-out", L"missing.exe", L"--bogus"}, L"--bogus"},
        // Whatever else the line holds: too few paths, or a request for the help.
        {{L"--bogus"}, L"--bogus"},
        {{L"--help", L"--bogus"}, L"--bogus"},
        {{L"---", L"--help"}, L"---"},
        {{L"--caf\u00e9", L"images", L"new-out", c}, L"--caf\u00e9"},
    };
    for (const auto& [line, option] : cases) {
        run_result result = run_in_root(line);
        EXPECT_EQ(result.output, crlf(banner + unknown_option(option) + pause)) << shown(line);
        EXPECT_EQ(result.status, -1) << shown(line);
    }
    // A run makes a missing destination, so this folder would exist had any of these lines got as
    // far as its paths.
    EXPECT_FALSE(exists(root / L"new-out"));
    EXPECT_TRUE(converted_images().empty());
}

// A number of jobs that is none is refused before any path is looked at, as an unknown option
// is: the destination is not made and no converter starts.
TEST_F(Options, ABadNumberOfJobsIsRefusedBeforeAnyPathIsLookedAt) {
    const std::wstring c = converter;
    const std::vector<std::pair<std::vector<std::wstring>, std::string>> cases = {
        {{L"--jobs", L"0", L"images", L"new-out", c}, jobs_refused(L"0")},
        {{L"images", L"--jobs=x", L"new-out", c}, jobs_refused(L"x")},
        {{L"images", L"new-out", c, L"--jobs", L"-2"}, jobs_refused(L"-2")},
        {{L"--jobs=65", L"images", L"new-out", c}, jobs_refused(L"65")},
        {{L"--jobs", L"missing", L"new-out", L"missing.exe"}, jobs_refused(L"missing")},
        {{L"images", L"new-out", c, L"--jobs"}, option_needs_value(L"--jobs")},
        {{L"--jobs", L"--dry-run", L"images", L"new-out", c}, option_needs_value(L"--jobs")},
        {{L"--jobs=", L"images", L"new-out", c}, option_needs_value(L"--jobs")},
    };
    for (const auto& [line, refusal] : cases) {
        run_result result = run_in_root(line);
        EXPECT_EQ(result.output, crlf(banner + refusal + pause)) << shown(line);
        EXPECT_EQ(result.status, -1) << shown(line);
    }
    EXPECT_FALSE(exists(root / L"new-out"));
    EXPECT_TRUE(converted_images().empty());
}

// An argument after the three paths that begins as an option of any form was meant as one:
// ignored, it would let a real run go ahead where the user asked for a dry run.
TEST_F(Options, AnArgumentAfterTheThreePathsThatReadsAsAnOptionIsRefused) {
    const std::wstring c = converter;
    const std::vector<std::pair<std::vector<std::wstring>, std::wstring>> cases = {
        {{L"images", L"new-out", c, L"-n"}, L"-n"},
        {{L"images", L"new-out", c, L"/dry-run"}, L"/dry-run"},
        {{L"images", L"new-out", c, L"\u2013dry-run"}, L"\u2013dry-run"},
        {{L"images", L"new-out", c, L"extra", L"-n"}, L"-n"},
        {{L"--skip-converted", L"images", L"new-out", c, L"/?"}, L"/?"},
        // After "--" too: a path there is never used either.
        {{L"--", L"images", L"new-out", c, L"--dry-run"}, L"--dry-run"},
        {{rooted(root / L"images"), rooted(root / L"new-out"), rooted(c), L"/n"}, L"/n"},
    };
    for (const auto& [line, option] : cases) {
        run_result result = run_in_root(line);
        EXPECT_EQ(result.output, crlf(banner + unknown_option(option) + pause)) << shown(line);
        EXPECT_EQ(result.status, -1) << shown(line);
    }
    EXPECT_FALSE(exists(root / L"new-out"));
    EXPECT_TRUE(converted_images().empty());
}

struct ignored_case {
    std::vector<std::wstring> line;
    std::string named; // the line that names the first ignored argument, if any
    // Whether --dry-run counts as an option on this line; false where it stands after "--".
    bool dry_run;
};

TEST_F(Options, TheFirstArgumentAfterTheThreePathsIsNamedAndTheRunGoesOn) {
    const std::wstring c = converter;
    const ignored_case cases[] = {
        {{L"images", L"out", c, L"extra"}, arguments_ignored(L"extra"), false},
        {{L"images", L"out", c, L"My Packages", L"more"}, arguments_ignored(L"My Packages"), false},
        // Options are not counted, wherever they stand.
        {{L"--skip-converted", L"images", L"out", c, L"--dry-run", L"extra", L"more"},
         arguments_ignored(L"extra"),
         true},
        {{L"images", L"out", L"--skip-converted", c}, "", false},
        // The three paths may begin as an option would, as Unix-like ones under Wine do.
        {{rooted(root / L"images"), rooted(root / L"out"), rooted(c), L"extra"},
         arguments_ignored(L"extra"),
         false},
    };
    for (const ignored_case& k : cases) {
        const std::size_t before = converted_images().size();
        run_result result = run_in_root(k.line);
        const std::string rest =
            k.dry_run ? would_convert(root / L"images\\a.xci") + dry_run_summary(0, 1)
                      : converting + tally({1, {L"a.xci"}}, {}, 0) + converted(1);
        EXPECT_EQ(result.output, crlf(banner + k.named + rest)) << shown(k.line);
        EXPECT_EQ(result.status, 0) << shown(k.line);
        EXPECT_EQ(converted_images().size(), before + (k.dry_run ? 0 : 1)) << shown(k.line);
    }
}

TEST_F(Options, APathThatWindowsChangedIsNumberedAmongThePathsAlone) {
    if (GetACP() != 1252) {
        GTEST_SKIP() << "needs code page 1252, this is " << GetACP();
    }
    const std::wstring c = converter;
    // The number counts paths and leaves out options: in the last case the converter is the fourth
    // argument but the third path, so it is refused as 3.
    const std::vector<std::pair<std::vector<std::wstring>, std::string>> cases = {
        {{L"--dry-run", L"\u014ckami", L"out", c}, argument_refused(1, "?kami")},
        {{L"images", L"--skip-converted", L"new\u3042", c}, argument_refused(2, "new?")},
        {{L"images", L"out", L"--dry-run", L"c\u3042nv\\4nxci.exe", L"--skip-converted"},
         argument_refused(3, "c?nv\\4nxci.exe")},
    };
    for (const auto& [line, refused] : cases) {
        run_result result = run_in_root(line);
        EXPECT_EQ(result.output, crlf(banner + refused) + pause) << shown(line);
        EXPECT_EQ(result.status, -4) << shown(line);
    }
    // One bad path stops the whole run, even where the other two are good: nothing is filed and no
    // converter is started.
    EXPECT_EQ(tree(root / L"out"), std::vector<std::wstring>{});
    EXPECT_TRUE(converted_images().empty());
}

} // namespace
