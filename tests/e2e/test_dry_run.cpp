// Dry runs: what a run would do, said line by line, with nothing on disk changed and no converter
// started; and a real run afterwards that does what the dry run said.
#include "expected_messages.hpp"
#include "files.hpp"
#include "pfs0.hpp"
#include "runner.hpp"
#include "stand_in.hpp"
#include "text.hpp"
#include "title_list.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace e2e;
using namespace support;

namespace {

const std::wstring alpha = L"0100000000001000";
const std::wstring beta = L"0100000000002000";
const std::wstring gamma = L"0100000000003000";
const std::wstring delta = L"0100000000004000";
const std::wstring unlisted = L"0100000000009000";
const std::wstring alpha_name = L"Alpha (Rev 1) NX_Eur.nsp";
const std::wstring beta_name = L"Beta (Rev 2) NX_Usa.nsp";

std::wstring nsp(const std::wstring& id) {
    return id + L".nsp";
}

// Splits at CR LF only. Blank lines are kept as empty strings, but a line break at the very end
// adds no extra line, and empty output gives an empty list.
std::vector<std::string> lines_of(const std::string& output) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < output.size();) {
        const std::size_t end = output.find("\r\n", start);
        // Without a further line break `end` is npos, so the length is far too large and substr
        // cuts it to what is left. For "a\r\nb" the first pass takes "a" and moves to 3, and the
        // second takes "b" and ends the loop.
        lines.push_back(output.substr(start, end - start));
        start = end == std::string::npos ? output.size() : end + 2;
    }
    return lines;
}

std::vector<std::string> sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The lines of `output` that begin with `start`, in order.
std::vector<std::string> lines_starting(const std::string& output, const std::string& start) {
    std::vector<std::string> found;
    for (const std::string& line : lines_of(output)) {
        // A line shorter than `start` compares as unequal, so it needs no length check of its own.
        if (line.compare(0, start.size(), start) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

// One line of a message, without its line breaks.
std::string bare(const std::string& message) {
    // Every break is removed, not only the last one, so a message of several lines would come out
    // as one joined line. The result can be compared with what lines_of returns, which has no
    // breaks either.
    std::string line = crlf(message);
    line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    return line;
}

// A library: the stand-in converter, images, a destination and a title list in the folder the
// runs start in. Gamma's suffix holds a character that Windows forbids in a file name, and
// delta's new name is too long for one.
class DryRun : public ::testing::Test {
  protected:
    void SetUp() override {
        make_folders(root / L"images");
        make_folders(root / L"out");
        write_title_list(root / L"titles.dat", {{alpha, L"Alpha", L"Rev 1", L"Eur"},
                                                {beta, L"Beta", L"Rev 2", L"Usa"},
                                                {gamma, L"Gamma", L"v1", L"Eur?"},
                                                {delta, std::wstring(250, L'd'), L"v1", L"Eur"}});
    }

    // Puts a package below the converter's folder, where the program looks for packages waiting to
    // be filed. The default bytes are 15 long, and the note in the killed-conversion test states
    // that size, so the two must change together.
    void wait(const std::wstring& relative, const std::string& bytes = "waiting package") {
        write_file(root / (L"tool\\" + relative), bytes);
    }

    run_result run_library(const std::vector<std::wstring>& options,
                           const std::wstring& destination = L"out") {
        std::vector<std::wstring> line = {L"images", destination, converter};
        // The options go between the source and the destination, giving for example: images
        // --dry-run out, then the converter. The tests of the checks put the option first instead,
        // so both positions are covered.
        line.insert(line.begin() + 1, options.begin(), options.end());
        return run_quorvane(line, {root.path(), "", {}});
    }

    // Runs a dry run and holds it to leaving everything as it found it.
    run_result dry_run(const std::vector<std::wstring>& options = {},
                       const std::wstring& destination = L"out") {
        // Taken before the run and compared after it, so a file made, removed or altered by the
        // dry run fails the calling test.
        const std::vector<tree_entry> before = tree_contents(root.path());
        std::vector<std::wstring> with_dry_run = options;
        with_dry_run.emplace_back(L"--dry-run");
        run_result result = run_library(with_dry_run, destination);
        EXPECT_EQ(tree_contents(root.path()), before) << "the dry run changed the library";
        // The log must be empty, not just unchanged. A test in which the converter has already run
        // must remove the log first or call run_library with --dry-run itself.
        EXPECT_TRUE(converter_log(root / L"tool").empty()) << "the dry run started the converter";
        return result;
    }

    scratch_folder root;
    const std::wstring converter = install_stand_in(root / L"tool");
};

struct package_case {
    const char* name;
    std::wstring waiting;    // below the converter's folder
    std::string destination; // the bytes of the new name's holder in the destination, if any
    std::vector<std::wstring> options;
    std::string line;
    // The number of packages the summary counts as renamed: 1 or 0 here. A package that would stay
    // counts 0, and so does a duplicate that would be removed.
    int filed;
};

// One waiting package at a time, so that the folder's order plays no part.
TEST_F(DryRun, EachWaitingPackageIsSaidWithItsNewNameOrWhyItWouldStay) {
    const std::string bytes = "waiting package";
    const package_case cases[] = {
        {"listed", nsp(alpha), "", {}, would_rename(nsp(alpha), alpha_name), 1},
        {"below a folder", L"sub\\" + nsp(alpha), "", {}, would_rename(nsp(alpha), alpha_name), 1},
        {"name taken", nsp(alpha), "other bytes", {}, would_stay(nsp(alpha), "NAME TAKEN"), 0},
        {"taken by the same bytes", nsp(alpha), bytes, {}, would_stay(nsp(alpha), "NAME TAKEN"), 0},
        {"a duplicate, when skipping",
         nsp(alpha),
         bytes,
         {L"--skip-converted"},
         would_remove_duplicate(nsp(alpha), alpha_name),
         0},
        {"other bytes, when skipping",
         nsp(alpha),
         "other bytes",
         {L"--skip-converted"},
         would_stay(nsp(alpha), "NAME TAKEN"),
         0},
        {"not listed", nsp(unlisted), "", {}, would_stay(nsp(unlisted), "NOT IN TITLES.dat"), 0},
        {"not a title", L"My Game.nsp", "", {}, would_stay(L"My Game.nsp", "NOT IN TITLES.dat"), 0},
        {"a forbidden character",
         nsp(gamma),
         "",
         {},
         would_stay(nsp(gamma), "NAME NOT ALLOWED"),
         0},
        {"a new name too long", nsp(delta), "", {}, would_stay(nsp(delta), "PATH TOO LONG"), 0},
    };
    for (const package_case& c : cases) {
        remove_tree(root / L"out");
        make_folders(root / L"out");
        wait(c.waiting, bytes);
        if (!c.destination.empty()) {
            write_file(root / L"out" + L"\\" + alpha_name, c.destination);
        }
        run_result result = dry_run(c.options);
        EXPECT_EQ(result.output, crlf(banner + c.line + no_images + dry_run_summary(c.filed, 0)))
            << c.name;
        EXPECT_EQ(result.status, 0) << c.name;
        remove_tree(root / (L"tool\\" + c.waiting));
    }
}

TEST_F(DryRun, APackageThatAKilledConversionLeftWouldBeSetAside) {
    wait(nsp(alpha));
    wait(nsp(beta));
    // The note of a conversion that a kill cut off: only beta was there before it.
    const std::wstring beta_time = std::to_wstring(last_written(root / L"tool\\" + nsp(beta)));
    // The note lists what was there before the conversion as size, time of last writing and name.
    // Beta's line has to match the file on disk: 15 is the length of "waiting package", and the
    // time is read back from the file. Alpha is missing from the note, so it counts as left by the
    // conversion that was cut off.
    write_file(root / L"tool\\quorvane-conversion.pending",
               utf16(L"15\t" + beta_time + L"\t" + nsp(beta) + L"\nend\n",
                     byte_order::little_endian, false));
    run_result result = dry_run();
    EXPECT_EQ(result.output,
              crlf(banner + would_set_aside(nsp(alpha)) + would_rename(nsp(beta), beta_name) +
                   no_images + dry_run_summary(1, 0)));

    // The real run does as it said.
    result = run_library({});
    // This run needs the note and both packages as they were, which dry_run has checked. Alpha is
    // set aside before the renaming heading is printed, so only beta is left to rename and the
    // count is 1.
    EXPECT_EQ(result.output, crlf(banner + set_aside(nsp(alpha) + L".quorvane-failed") + renaming +
                                  renamed(nsp(beta), beta_name) + no_images +
                                  tally(0, {}, 1, {{1, "SET ASIDE"}}) + processed(1)));
}

// Its own header shows it shorter than it is, as a converter that lost its writes leaves it.
TEST_F(DryRun, APackageCutShortWouldBeSetAside) {
    // The header declares 3000 bytes for a.nca, but the file is cut to 1000 bytes in all, so it
    // must be shorter than its own tables say.
    wait(nsp(alpha), pfs0_package({{"a.nca", 3000}}).substr(0, 1000));
    run_result result = dry_run();
    EXPECT_EQ(result.output, crlf(banner + would_set_aside_cut_short(nsp(alpha)) + no_images +
                                  dry_run_summary(0, 0)));

    // The real run does as it said.
    result = run_library({});
    // Unlike a package set aside because of the note, one cut short is reported after the renaming
    // heading.
    EXPECT_EQ(result.output, crlf(banner + renaming + cut_short(nsp(alpha) + L".quorvane-failed") +
                                  no_images + tally(0, {}, 0, {{1, "CUT SHORT"}}) + processed(0)));
}

// A link would not be moved, as moving it would move what it leads to.
TEST_F(DryRun, AWaitingLinkWouldStay) {
    write_file(root / L"elsewhere\\precious.nsp", "the user's own file");
    link_guard link(root / L"tool", nsp(alpha), L"..\\elsewhere\\precious.nsp", false);
    if (!link.made()) {
        GTEST_SKIP() << "links cannot be made here";
    }
    const run_result result = dry_run();
    EXPECT_EQ(result.output,
              crlf(banner + would_stay(nsp(alpha), "A LINK") + no_images + dry_run_summary(0, 0)));
}

TEST_F(DryRun, TheImagesAreSaidInTheOrderInWhichTheRunConvertsThem) {
    for (const wchar_t* image : {L"a.xci", L"b.xci", L"sub\\c.xci", L"sub\\d\\e.xci", L"f.xci"}) {
        write_file(root / L"images" + L"\\" + image, "exit 0\n");
    }
    // Has no .xci ending, so it must be neither listed nor counted: the summary says 5 images, not
    // 6.
    write_file(root / L"images\\notes.txt", "exit 0\n");
    const run_result result = dry_run();

    EXPECT_EQ(run_library({}).status, 0);
    std::string said;
    // The expected lines are built from the order in which the real run started the converter, so
    // the test assumes no listing order of its own. The real run comes second because dry_run
    // wants an empty log.
    for (const converter_run& run : converter_log(root / L"tool")) {
        said += would_convert(run.arguments.at(0));
    }
    EXPECT_EQ(result.output, crlf(banner + said + dry_run_summary(0, 5)));
    EXPECT_EQ(result.status, 0);
}

// A whole library: what the dry run says is what the real run then does.
TEST_F(DryRun, TheRealRunThenDoesWhatTheDryRunSaid) {
    wait(nsp(alpha));
    wait(L"deeper\\" + nsp(beta));
    wait(nsp(unlisted));
    wait(nsp(gamma));
    wait(nsp(delta));
    write_file(root / L"out\\" + beta_name, "filed before");
    write_file(root / L"images\\one.xci", "package " + utf8(nsp(unlisted)) + "\n");
    write_file(root / L"images\\two.xci", "exit 3\n");

    const run_result dry = dry_run();
    EXPECT_EQ(dry.status, 0);
    // Every package in the folder's order, then every image in the listing's.
    const std::vector<std::string> said = lines_starting(dry.output, "WOULD ");
    ASSERT_EQ(said.size(), 7u) << dry.output;
    EXPECT_EQ(sorted({said.begin(), said.begin() + 5}),
              sorted({bare(would_rename(nsp(alpha), alpha_name)),
                      bare(would_stay(nsp(beta), "NAME TAKEN")),
                      bare(would_stay(nsp(unlisted), "NOT IN TITLES.dat")),
                      bare(would_stay(nsp(gamma), "NAME NOT ALLOWED")),
                      bare(would_stay(nsp(delta), "PATH TOO LONG"))}));
    EXPECT_EQ(sorted({said.begin() + 5, said.end()}),
              sorted({bare(would_convert(root / L"images\\one.xci")),
                      bare(would_convert(root / L"images\\two.xci"))}));
    std::string lines;
    for (const std::string& line : said) {
        lines += line + "\n";
    }
    EXPECT_EQ(dry.output, crlf(banner + lines + dry_run_summary(1, 2)));

    const run_result real = run_library({});
    EXPECT_EQ(lines_starting(real.output, "RENAMED: "),
              std::vector<std::string>{bare(renamed(nsp(alpha), alpha_name))});
    EXPECT_EQ(sorted(lines_starting(real.output, "ERROR: PACKAGE NOT MOVED")),
              sorted({bare(not_moved(nsp(beta), "NAME TAKEN")),
                      bare(not_moved(nsp(gamma), "NAME NOT ALLOWED")),
                      bare(not_moved(nsp(delta), "PATH TOO LONG"))}));
    EXPECT_EQ(converter_log(root / L"tool").size(), 2u);
}

TEST_F(DryRun, AMissingDestinationIsSaidAndNotMade) {
    wait(nsp(alpha));
    write_file(root / L"images\\one.xci", "exit 0\n");
    const run_result result = dry_run({}, L"new\\out");
    EXPECT_EQ(result.output,
              crlf(banner + would_create(root / L"new\\out") +
                   would_rename(nsp(alpha), alpha_name) + would_convert(root / L"images\\one.xci") +
                   dry_run_summary(1, 1)));
    EXPECT_EQ(result.status, 0);
    // Looks at the parent, so a run that made only part of the path would fail too.
    EXPECT_FALSE(exists(root / L"new"));
}

TEST_F(DryRun, TheChecksEndItWithTheirStatus) {
    write_file(root / L"blocker", "a file where a folder should be");
    struct check_case {
        std::vector<std::wstring> line;
        std::string output;
        int status;
    };
    // The source is checked before the destination: in the first case neither folder exists, yet
    // only the source is reported. Too few arguments end with -1, the other checks with -4.
    std::vector<check_case> cases = {
        {{L"--dry-run", L"gone", L"new-out", converter},
         crlf(banner + invalid_source) + ansi(root / L"gone") + pause,
         -4},
        {{L"--dry-run", L"images", L"blocker\\out", converter},
         crlf(banner + cannot_create(root / L"blocker\\out") + pause),
         -4},
        {{L"--dry-run", L"images", L"out", L"tool\\missing.exe"},
         crlf(banner + converter_missing + pause),
         -4},
        {{L"--dry-run", L"images", L"out"}, crlf(banner + usage + pause), -1},
    };
    // On a machine that has a K: drive the folder could perhaps be made, so the case is added only
    // where the drive is absent.
    if (!exists(L"K:\\")) {
        cases.push_back({{L"--dry-run", L"images", L"K:\\quorvane\\out", converter},
                         crlf(banner + cannot_create(L"K:\\quorvane\\out") + pause),
                         -4});
    }
    const std::vector<tree_entry> before = tree_contents(root.path());
    for (const check_case& c : cases) {
        run_result result = run_quorvane(c.line, {root.path(), "", {}});
        EXPECT_EQ(result.output, c.output) << utf8(c.line[2]);
        EXPECT_EQ(result.status, c.status) << utf8(c.line[2]);
    }
    EXPECT_EQ(tree_contents(root.path()), before);
}

// A dry run holds no folder, as it changes nothing in them: beside a run that holds the
// converter's folder and the destination it is not refused, and leaves that run as it was. Its
// first line says that the run at work may change what it tells.
TEST_F(DryRun, ItHoldsNoFolderAndGoesOnBesideARunThatDoes) {
    write_file(root / L"images\\a.xci", "wait 60000\n");
    run_result first;
    std::atomic<bool> first_ended{false};
    std::thread first_run([&] {
        first = run_library({});
        first_ended = true;
    });
    while (!first_ended && converter_log(root / L"tool").empty()) {
        Sleep(1);
    }
    EXPECT_TRUE(exists(root / L"out" + L"\\" + lock_file_name)) << "the first run holds nothing";
    const std::vector<tree_entry> before = tree_contents(root.path());
    const run_result dry = run_library({L"--dry-run"});
    EXPECT_EQ(dry.output, crlf(banner + dry_run_beside_run(root / L"tool") +
                               would_convert(root / L"images\\a.xci") + dry_run_summary(0, 1)));
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(tree_contents(root.path()), before);

    end_processes_of(converter, 0);
    first_run.join();
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(converter_log(root / L"tool").size(), 1u);
}

TEST_F(DryRun, WithSkipConvertedItSaysWhichImagesTheRecordPassesOver) {
    write_file(root / L"images\\one.xci", "package " + utf8(nsp(alpha)) + "\n");
    write_file(root / L"images\\two.xci", "package " + utf8(nsp(beta)) + "\n");
    // A real run that converts both images and leaves the record which the dry runs below are
    // checked against.
    ASSERT_EQ(run_library({L"--skip-converted"}).status, 0);
    std::vector<std::wstring> in_order;
    for (const converter_run& run : converter_log(root / L"tool")) {
        in_order.push_back(run.arguments.at(0));
    }
    ASSERT_EQ(in_order.size(), 2u);
    // dry_run fails if the log holds anything, and the real run above has written two entries.
    remove_tree(converter_log_path(root / L"tool"));
    // The second image changes; the first one's entry still holds.
    write_file(root / L"images\\two.xci", "package " + utf8(nsp(beta)) + " 20\n");

    std::string said;
    for (const std::wstring& image : in_order) {
        said += image == root / L"images\\one.xci" ? would_skip(image) : would_convert(image);
    }
    // Only the changed image is counted, so the summary says 1; the skipped one has its line but
    // adds nothing.
    EXPECT_EQ(dry_run({L"--skip-converted"}).output, crlf(banner + said + dry_run_summary(0, 1)));
    // Without the option the record is not read.
    EXPECT_EQ(dry_run().output, crlf(banner + would_convert(in_order[0]) +
                                     would_convert(in_order[1]) + dry_run_summary(0, 2)));
}

} // namespace
