// The program's messages side by side: which carry any path (wide, a character that the code
// page lacks shown as "?"), and which end the run on such a path after their heading (narrow).
#include "messages.hpp"

#include "capture.hpp"
#include "files.hpp"
#include "log.hpp"
#include "text.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace support;

namespace {

// Compares what the say_ functions print, byte for byte, with tables of expected text. A table row
// holds a call that runs only inside captured_output, or a ready-made value that the loop passes
// to such a call. The tests that use a character outside code page 1252 skip themselves under any
// other code page. One test also opens the log around each message, to compare what the console
// and the log make of the same name. The tally rows are built by tally_of and without_package.
constexpr std::uint64_t mebibyte = std::uint64_t{1024} * 1024;

// A name with a character that code page 1252 lacks.
const std::wstring foreign = L"C:\\games\\\u3042.nsp";

// Makes a tally from counts and names, so that a table row stays one expression. The reasons come
// as a plain list, since only their number and kind matter to the text; skipped images and images
// without a package are left as run_tally sets them.
run_tally tally_of(std::uint64_t converted, std::vector<std::wstring> failed, std::uint64_t filed,
                   const std::vector<staying_reason>& staying) {
    run_tally tally;
    tally.images_converted = converted;
    tally.images_failed = std::move(failed);
    tally.packages_filed = filed;
    for (const staying_reason why : staying) {
        // The packages are keyed by path, so every reason needs a path of its own, or two equal
        // reasons would count as one. The number of entries so far supplies it: the first reason
        // goes to C:\tool\0.nsp, the second to C:\tool\1.nsp.
        tally.packages_staying[L"C:\\tool\\" + std::to_wstring(tally.packages_staying.size()) +
                               L".nsp"] = why;
    }
    return tally;
}

// Of the images converted, these made no package.
run_tally without_package(run_tally tally, std::vector<std::wstring> images) {
    // The count of converted images is not raised here: these images are part of it, so the tally
    // passed in has to count them already, as tally_of(1, ...) does for one name.
    tally.images_without_package = std::move(images);
    return tally;
}

// The call is stored rather than made, so that building the table prints nothing. The expected
// bytes are written with plain \n, and crlf() is applied when they are compared.
struct message_case {
    std::string name;
    std::function<void()> say;
    std::string bytes;
};

TEST(Messages, ALineThatNamesAFileShowsAnyNameWithReplacementCharacters) {
    // The expected question marks hold only where the code page lacks the character; under UTF-8,
    // for one, it would be shown as it is.
    if (GetACP() != 1252) {
        GTEST_SKIP() << "needs code page 1252, this is " << GetACP();
    }
    const message_case cases[] = {
        {"jobs refused", [] { say_jobs_refused(L"\u3042"); },
         "\nERROR: --jobs NEEDS A NUMBER FROM 1 TO 64 (SEE --help): ?\n"},
        {"renamed", [] { say_renamed(foreign, L"Quest \u3042.nsp"); },
         "\n\nRENAMED: ?.nsp to Quest ?.nsp\n\n"},
        {"not moved", [] { say_not_moved(foreign, std::make_error_code(std::errc::file_exists)); },
         "\nERROR: PACKAGE NOT MOVED (NAME TAKEN): ?.nsp\n"},
        {"not listed", [] { say_not_listed(foreign); },
         "\nERROR: TITLE IS NOT IN TITLES.dat: ?.nsp\n"},
        {"set aside", [] { say_set_aside(foreign + L".quorvane-failed"); },
         "\nCONVERSION FAILED, PACKAGE SET ASIDE: ?.nsp.quorvane-failed\n"},
        {"cannot start",
         [] {
             // The converter is shown by its whole path, so here the replaced character is a
             // folder's name.
             say_cannot_start(L"C:\\\u3042\\4nxci.exe",
                              std::make_error_code(std::errc::permission_denied));
         },
         "\nERROR: 4nxci CANNOT BE STARTED (ACCESS DENIED): C:\\?\\4nxci.exe\n"},
        {"interrupted", [] { say_interrupted(foreign); }, "\nINTERRUPTED: RUN STOPPED AT ?.nsp\n"},
        {"argument refused", [] { say_argument_refused(2, L"\u3042"); },
         "\nERROR: ARGUMENT 2 CANNOT BE USED AS GIVEN: ?\n"},
        {"conversion failed", [] { say_conversion_failed(L"sub\\\u3042.xci", 3u); },
         "\nERROR: CONVERSION FAILED (EXIT STATUS 3): sub\\?.xci\n"},
        {"link not moved", [] { say_link_not_moved(foreign); },
         "\nERROR: PACKAGE NOT MOVED (A LINK): ?.nsp\n"},
        {"name not allowed", [] { say_name_not_allowed(foreign); },
         "\nERROR: PACKAGE NOT MOVED (NAME NOT ALLOWED): ?.nsp\n"},
        {"destination gone", [] { say_stays(foreign, staying_reason::destination_gone, {}); },
         "\nERROR: PACKAGE NOT MOVED (DESTINATION GONE): ?.nsp\n"},
        {"folder in use", [] { say_folder_in_use(L"C:\\\u3042"); },
         "ERROR: FOLDER IN USE BY ANOTHER QUORVANE RUN: C:\\?\n\n"},
        {"tally", [] { say_tally(tally_of(0, {L"\u3042.xci"}, 0, {})); },
         "\nIMAGES: 0 CONVERTED, 1 FAILED (?.xci)\n"
         "PACKAGES: 0 FILED, 0 LEFT IN THE CONVERTER'S FOLDER\n"},
        {"tally without a package",
         [] { say_tally(without_package(tally_of(1, {}, 0, {}), {L"sub\\\u3042.xci"})); },
         "\nIMAGES: 1 CONVERTED (1 WITHOUT A PACKAGE: sub\\?.xci), 0 FAILED\n"
         "PACKAGES: 0 FILED, 0 LEFT IN THE CONVERTER'S FOLDER\n"},
        {"titles unreadable",
         [] { say_titles_unreadable(std::make_error_code(std::errc::device_or_resource_busy)); },
         "\nERROR: TITLES.DAT CANNOT BE READ (FILE IN USE)\n"},
        // The free room rounded down, the room needed rounded up: never shown as equal.
        {"no room", [] { say_no_room(L"sub\\\u3042.xci", 40 * mebibyte + 5, 40 * mebibyte + 5); },
         "\nERROR: NOT ENOUGH ROOM TO CONVERT (40 MB FREE, 41 MB NEEDED): sub\\?.xci\n"},
        {"log refused", [] { say_log_refused(L"C:\\\u3042\\q.log", L"BELOW THE IMAGE FOLDER"); },
         "\nERROR: LOG CANNOT BE OPENED (BELOW THE IMAGE FOLDER): C:\\?\\q.log\n"},
    };
    for (const message_case& c : cases) {
        // The whole output is compared, so a blank line too many or too few before or after a
        // message fails as well.
        EXPECT_EQ(captured_output(c.say), crlf(c.bytes)) << c.name;
    }
}

// What the console shows with replacement characters, the log keeps whole, in UTF-8, whether
// the line goes out narrow or wide.
TEST(Messages, TheLogKeepsTheNamesThatTheConsoleReplaces) {
    if (GetACP() != 1252) {
        GTEST_SKIP() << "needs code page 1252, this is " << GetACP();
    }
    // The same messages as on the console, but without the blank lines around them, which the log
    // drops, and with the three UTF-8 bytes of the character where the console has a question
    // mark.
    const message_case cases[] = {
        {"not listed", [] { say_not_listed(foreign); },
         "ERROR: TITLE IS NOT IN TITLES.dat: \xe3\x81\x82.nsp"},
        {"set aside", [] { say_set_aside(foreign + L".quorvane-failed"); },
         "CONVERSION FAILED, PACKAGE SET ASIDE: \xe3\x81\x82.nsp.quorvane-failed"},
        {"cut short", [] { say_cut_short(foreign + L".quorvane-failed"); },
         "PACKAGE CUT SHORT, SET ASIDE: \xe3\x81\x82.nsp.quorvane-failed"},
        {"argument refused", [] { say_argument_refused(2, L"\u3042"); },
         "ERROR: ARGUMENT 2 CANNOT BE USED AS GIVEN: \xe3\x81\x82"},
        {"unknown option", [] { say_unknown_option(L"--\u3042"); },
         "ERROR: UNKNOWN OPTION (SEE --help): --\xe3\x81\x82"},
        {"jobs refused", [] { say_jobs_refused(L"\u3042"); },
         "ERROR: --jobs NEEDS A NUMBER FROM 1 TO 64 (SEE --help): \xe3\x81\x82"},
        {"renamed", [] { say_renamed(foreign, L"Quest \u3042.nsp"); },
         "RENAMED: \xe3\x81\x82.nsp to Quest \xe3\x81\x82.nsp"},
        {"conversion failed", [] { say_conversion_failed(L"sub\\\u3042.xci", 3u); },
         "ERROR: CONVERSION FAILED (EXIT STATUS 3): sub\\\xe3\x81\x82.xci"},
    };
    for (const message_case& c : cases) {
        // A new folder for each row: the log is appended to, so in a shared file the second row
        // would find the first one's line at the start.
        scratch_folder folder;
        hold_log_lines();
        ASSERT_TRUE(open_log(folder / L"q.log"));
        const std::string shown = captured_output(c.say);
        // Closed before the file is read, and before the next row holds and opens the log again.
        close_log();
        // Shows that the console did lose the character in this very call; without that, a whole
        // name in the log would prove nothing about the difference.
        EXPECT_NE(shown.find('?'), std::string::npos) << c.name << ": " << shown;
        const std::string log = read_file(folder / L"q.log");
        // The time in the stamp changes from run to run, so only its length is used: a sample
        // stamp of 20 characters tells where the text begins.
        const std::size_t stamp = std::string("2026-12-30 21:04:05 ").size();
        // Stops the test here if the log holds no text, as substr() throws when its start lies
        // past the end.
        ASSERT_GT(log.size(), stamp) << c.name;
        // Everything after the stamp is compared, so a second line in the log would fail too.
        EXPECT_EQ(log.substr(stamp), c.bytes + "\r\n") << c.name;
    }
}

// The start-up checks print their paths as the code page holds them; a path that it cannot
// hold ends the run after the heading, never shown as another path.
TEST(Messages, ACheckThatNamesAPathEndsTheRunOnANameTheCodePageLacks) {
    if (GetACP() != 1252) {
        GTEST_SKIP() << "needs code page 1252, this is " << GetACP();
    }
    // The expected bytes end with the heading: neither the path nor a part of it may follow.
    const message_case cases[] = {
        {"invalid source", [] { say_invalid_source(foreign); }, "\nINVALID XCI DIRECTORY\n\n"},
        {"invalid destination", [] { say_invalid_destination(foreign); },
         "\nINVALID NSP DESTINATION DIRECTORY\n\n"},
        {"destination made", [] { say_destination_made(foreign); }, "Created valid destination:\n"},
    };
    for (const message_case& c : cases) {
        bool ended = false;
        // What came before the path is out: the output is written through.
        EXPECT_EQ(captured_output([&] {
                      // Caught inside the captured call, so that the capture ends in the ordinary
                      // way and what was printed up to then can still be compared. An exception of
                      // another type is not caught here and fails the test.
                      try {
                          c.say();
                      } catch (const std::invalid_argument&) {
                          ended = true;
                      }
                  }),
                  crlf(c.bytes))
            << c.name;
        // Checked apart from the output, because a call that printed the heading and then simply
        // returned would give the same bytes.
        EXPECT_TRUE(ended) << c.name;
    }
}

// Holds the error as the program would throw it, next to its full text without the ERROR: in
// front, which say_run_error adds.
struct error_case {
    std::string name;
    run_error error;
    std::string what;
};

// The errors that end a run show their paths with replacement characters too: an error about a
// file must not fail in the telling.
TEST(Messages, AnErrorThatEndsTheRunNamesItsPathAndReason) {
    if (GetACP() != 1252) {
        GTEST_SKIP() << "needs code page 1252, this is " << GetACP();
    }
    const std::error_code denied = std::make_error_code(std::errc::permission_denied);
    // Unlike the messages about packages, these errors give the whole path, as in C:\games\?.nsp.
    // The reason in brackets follows the error code, read_only_file_system giving VOLUME
    // READ-ONLY; the failed wait is made from a path alone and so has no brackets.
    const error_case cases[] = {
        {"wait", wait_failed(L"C:\\\u3042.xci"), "COULD NOT WAIT FOR 4nxci TO FINISH: C:\\?.xci"},
        {"set aside", not_set_aside(foreign, std::make_error_code(std::errc::file_exists)),
         "COULD NOT SET ASIDE THE PACKAGE OF A FAILED CONVERSION (NAME TAKEN): C:\\games\\?.nsp"},
        {"folder", folder_unreadable(L"C:\\\u3042", denied),
         "COULD NOT READ THE FOLDER (ACCESS DENIED): C:\\?"},
        {"note written", note_not_written(L"C:\\\u3042\\quorvane-conversion.pending", denied),
         "COULD NOT WRITE quorvane-conversion.pending (ACCESS DENIED): "
         "C:\\?\\quorvane-conversion.pending"},
        {"note read", note_not_read(L"C:\\t\\quorvane-conversion.pending", denied),
         "COULD NOT READ quorvane-conversion.pending (ACCESS DENIED): "
         "C:\\t\\quorvane-conversion.pending"},
        {"note deleted",
         note_not_deleted(L"C:\\t\\quorvane-conversion.pending",
                          std::make_error_code(std::errc::read_only_file_system)),
         "COULD NOT DELETE quorvane-conversion.pending (VOLUME READ-ONLY): "
         "C:\\t\\quorvane-conversion.pending"},
    };
    for (const error_case& c : cases) {
        EXPECT_EQ(std::string(c.error.what()), c.what) << c.name;
        // The text from what() already has its replacement characters, so printing it only adds
        // the frame: a blank line, ERROR: and the line end.
        EXPECT_EQ(captured_output([&] { say_run_error(c.error.what()); }),
                  crlf("\nERROR: " + c.what + "\n"))
            << c.name;
    }
}

struct tally_case {
    std::string name;
    run_tally tally;
    std::string text;
};

// The failed images, and the converted ones that made no package, are named up to ten, then
// counted; the reasons that occur are counted in a fixed order, whatever order the packages
// came in.
TEST(Tally, CountsTheImagesAndThePackagesByWhy) {
    std::vector<std::wstring> twelve;
    for (int n = 1; n <= 12; ++n) {
        twelve.push_back(std::to_wstring(n) + L".xci");
    }
    // Ten and eleven names stand on either side of the limit: with ten nothing is left to count,
    // with eleven the text has to end in AND 1 MORE.
    const std::vector<std::wstring> ten(twelve.begin(), twelve.begin() + 10);
    const std::vector<std::wstring> eleven(twelve.begin(), twelve.begin() + 11);
    // Twelve failed images give ten names and 12 - 10 = 2 MORE. In the row with every reason the
    // six packages are given with not_moved first, yet it is printed last, and 1 + 1 + 2 + 1 + 1
    // makes the 6 LEFT. Reasons that do not occur are left out, brackets included. Two packages
    // with destination_gone and one with not_moved share a single count of 3.
    const tally_case cases[] = {
        {"nothing failed, nothing left", tally_of(3, {}, 2, {}),
         "\nIMAGES: 3 CONVERTED, 0 FAILED\nPACKAGES: 2 FILED, 0 LEFT IN THE CONVERTER'S FOLDER\n"},
        {"failed images named", tally_of(1, {L"sub\\b.xci", L"c.xci"}, 0, {}),
         "\nIMAGES: 1 CONVERTED, 2 FAILED (sub\\b.xci, c.xci)\n"
         "PACKAGES: 0 FILED, 0 LEFT IN THE CONVERTER'S FOLDER\n"},
        {"ten named, the rest counted", tally_of(0, twelve, 0, {}),
         "\nIMAGES: 0 CONVERTED, 12 FAILED (1.xci, 2.xci, 3.xci, 4.xci, 5.xci, 6.xci, 7.xci, "
         "8.xci, "
         "9.xci, 10.xci AND 2 MORE)\nPACKAGES: 0 FILED, 0 LEFT IN THE CONVERTER'S FOLDER\n"},
        {"exactly ten, all named", tally_of(0, ten, 0, {}),
         "\nIMAGES: 0 CONVERTED, 10 FAILED (1.xci, 2.xci, 3.xci, 4.xci, 5.xci, 6.xci, 7.xci, "
         "8.xci, 9.xci, 10.xci)\nPACKAGES: 0 FILED, 0 LEFT IN THE CONVERTER'S FOLDER\n"},
        {"eleven, one counted", tally_of(0, eleven, 0, {}),
         "\nIMAGES: 0 CONVERTED, 11 FAILED (1.xci, 2.xci, 3.xci, 4.xci, 5.xci, 6.xci, 7.xci, "
         "8.xci, 9.xci, 10.xci AND 1 MORE)\nPACKAGES: 0 FILED, 0 LEFT IN THE CONVERTER'S FOLDER\n"},
        {"every reason",
         tally_of(2, {}, 5,
                  {staying_reason::not_moved, staying_reason::cut_short, staying_reason::set_aside,
                   staying_reason::set_aside, staying_reason::name_taken,
                   staying_reason::not_listed}),
         "\nIMAGES: 2 CONVERTED, 0 FAILED\nPACKAGES: 5 FILED, 6 LEFT IN THE CONVERTER'S FOLDER (1 "
         "NOT LISTED, 1 NAME TAKEN, 2 SET ASIDE, 1 CUT SHORT, 1 COULD NOT BE MOVED; SEE ABOVE)\n"},
        {"one reason", tally_of(0, {}, 0, {staying_reason::not_listed, staying_reason::not_listed}),
         "\nIMAGES: 0 CONVERTED, 0 FAILED\nPACKAGES: 0 FILED, 2 LEFT IN THE CONVERTER'S FOLDER (2 "
         "NOT LISTED; SEE ABOVE)\n"},
        {"a destination gone, among the packages that could not be moved",
         tally_of(1, {}, 1,
                  {staying_reason::destination_gone, staying_reason::destination_gone,
                   staying_reason::not_moved}),
         "\nIMAGES: 1 CONVERTED, 0 FAILED\nPACKAGES: 1 FILED, 3 LEFT IN THE CONVERTER'S FOLDER (3 "
         "COULD NOT BE MOVED; SEE ABOVE)\n"},
        {"converted without a package, named",
         without_package(tally_of(3, {}, 1, {}), {L"sub\\b.xci", L"c.xci"}),
         "\nIMAGES: 3 CONVERTED (2 WITHOUT A PACKAGE: sub\\b.xci, c.xci), 0 FAILED\n"
         "PACKAGES: 1 FILED, 0 LEFT IN THE CONVERTER'S FOLDER\n"},
        {"without a package beside failed and skipped ones",
         [] {
             // A lambda called on the spot, because no helper sets the skipped images. The image
             // a.xci is one of the 2 converted, while the failed one and the 4 skipped are counted
             // beside them.
             run_tally tally = without_package(tally_of(2, {L"b.xci"}, 1, {}), {L"a.xci"});
             tally.images_skipped = 4;
             return tally;
         }(),
         "\nIMAGES: 2 CONVERTED (1 WITHOUT A PACKAGE: a.xci), 1 FAILED (b.xci), 4 SKIPPED AS "
         "CONVERTED BEFORE\nPACKAGES: 1 FILED, 0 LEFT IN THE CONVERTER'S FOLDER\n"},
        {"ten without a package named, the rest counted",
         without_package(tally_of(12, {}, 0, {}), twelve),
         "\nIMAGES: 12 CONVERTED (12 WITHOUT A PACKAGE: 1.xci, 2.xci, 3.xci, 4.xci, 5.xci, 6.xci, "
         "7.xci, 8.xci, 9.xci, 10.xci AND 2 MORE), 0 FAILED\n"
         "PACKAGES: 0 FILED, 0 LEFT IN THE CONVERTER'S FOLDER\n"},
        {"exactly ten without a package, all named", without_package(tally_of(10, {}, 0, {}), ten),
         "\nIMAGES: 10 CONVERTED (10 WITHOUT A PACKAGE: 1.xci, 2.xci, 3.xci, 4.xci, 5.xci, 6.xci, "
         "7.xci, 8.xci, 9.xci, 10.xci), 0 FAILED\n"
         "PACKAGES: 0 FILED, 0 LEFT IN THE CONVERTER'S FOLDER\n"},
        {"eleven without a package, one counted", without_package(tally_of(11, {}, 0, {}), eleven),
         "\nIMAGES: 11 CONVERTED (11 WITHOUT A PACKAGE: 1.xci, 2.xci, 3.xci, 4.xci, 5.xci, 6.xci, "
         "7.xci, 8.xci, 9.xci, 10.xci AND 1 MORE), 0 FAILED\n"
         "PACKAGES: 0 FILED, 0 LEFT IN THE CONVERTER'S FOLDER\n"},
    };
    for (const tally_case& c : cases) {
        EXPECT_EQ(captured_output([&] { say_tally(c.tally); }), crlf(c.text)) << c.name;
    }
}

struct failure_case {
    // Empty when the converter never ran, which is a different message from any exit status, 0
    // included.
    std::optional<std::uint32_t> exit_status;
    std::string shown;
};

// A program's own status reads best in decimal, with its sign; what Windows gives a program that
// it ends (0xC...), in hexadecimal.
TEST(ConversionFailed, NamesTheImageAndHowTheConverterEnded) {
    // The rows stand on both sides of each limit: only 0xC0000000 to 0xCFFFFFFF is shown in
    // hexadecimal, with capital letters. Other values are read as signed 32-bit numbers, so from
    // 0x80000000 up 2^32 is taken off: 0x80000003 is 2147483651 - 4294967296 = -2147483645.
    // 0xBFFFFFFF, one below the range, and 0xD0000000, one above it, are therefore negative
    // decimals.
    const failure_case cases[] = {
        {1u, "EXIT STATUS 1"},
        {255u, "EXIT STATUS 255"},
        {0xFFFFFFFFu, "EXIT STATUS -1"},
        {0x80000003u, "EXIT STATUS -2147483645"},
        {0xBFFFFFFFu, "EXIT STATUS -1073741825"},
        {0xC0000000u, "EXIT STATUS 0xC0000000"},
        {0xC0000005u, "EXIT STATUS 0xC0000005"},
        {0xC1234567u, "EXIT STATUS 0xC1234567"},
        {0xC89ABCDEu, "EXIT STATUS 0xC89ABCDE"},
        {0xC000013Au, "EXIT STATUS 0xC000013A"},
        {0xCFFFFFFFu, "EXIT STATUS 0xCFFFFFFF"},
        {0xD0000000u, "EXIT STATUS -805306368"},
        {std::nullopt, "4nxci NOT STARTED"},
    };
    for (const failure_case& c : cases) {
        EXPECT_EQ(captured_output([&] { say_conversion_failed(L"sub\\Game.xci", c.exit_status); }),
                  crlf("\nERROR: CONVERSION FAILED (" + c.shown + "): sub\\Game.xci\n"))
            << c.shown;
    }
}

} // namespace
