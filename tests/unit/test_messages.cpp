// The program's messages side by side: which carry any path (wide, a character that the code
// page lacks shown as "?"), and which end the run on such a path after their heading (narrow).
#include "capture.hpp"
#include "text.hpp"

// The program's own module of messages, named by its place: "messages.hpp" alone is the tests'
// copy of the texts that they expect.
#include "../../src/messages.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace support;

namespace {

// A name with a character that code page 1252 lacks.
const std::wstring foreign = L"C:\\games\\\u3042.nsp";

struct message_case {
    std::string name;
    std::function<void()> say;
    std::string bytes;
};

TEST(Messages, ALineThatNamesAFileShowsAnyNameWithReplacementCharacters) {
    if (GetACP() != 1252) {
        GTEST_SKIP() << "needs code page 1252, this is " << GetACP();
    }
    const message_case cases[] = {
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
             say_cannot_start(L"C:\\\u3042\\4nxci.exe",
                              std::make_error_code(std::errc::permission_denied));
         },
         "\nERROR: 4nxci CANNOT BE STARTED (ACCESS DENIED): C:\\?\\4nxci.exe\n"},
        {"interrupted", [] { say_interrupted(foreign); }, "\nINTERRUPTED: RUN STOPPED AT ?.nsp\n"},
        {"argument refused", [] { say_argument_refused(2, L"\u3042"); },
         "\nERROR: ARGUMENT 2 CANNOT BE USED AS GIVEN: ?\n"},
        {"titles unreadable",
         [] { say_titles_unreadable(std::make_error_code(std::errc::device_or_resource_busy)); },
         "\nERROR: TITLES.DAT CANNOT BE READ (FILE IN USE)\n"},
    };
    for (const message_case& c : cases) {
        EXPECT_EQ(captured_output(c.say), crlf(c.bytes)) << c.name;
    }
}

// The start-up checks print their paths as the code page holds them; a path that it cannot
// hold ends the run after the heading, never shown as another path.
TEST(Messages, ACheckThatNamesAPathEndsTheRunOnANameTheCodePageLacks) {
    if (GetACP() != 1252) {
        GTEST_SKIP() << "needs code page 1252, this is " << GetACP();
    }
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
                      try {
                          c.say();
                      } catch (const std::invalid_argument&) {
                          ended = true;
                      }
                  }),
                  crlf(c.bytes))
            << c.name;
        EXPECT_TRUE(ended) << c.name;
    }
}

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
    const error_case cases[] = {
        {"wait", wait_failed(L"C:\\\u3042.xci"), "COULD NOT WAIT FOR 4nxci TO FINISH: C:\\?.xci"},
        {"set aside", not_set_aside(foreign),
         "COULD NOT SET ASIDE THE PACKAGE OF A FAILED CONVERSION: C:\\games\\?.nsp"},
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
        EXPECT_EQ(captured_output([&] { say_run_error(c.error.what()); }),
                  crlf("\nERROR: " + c.what + "\n"))
            << c.name;
    }
}

} // namespace
