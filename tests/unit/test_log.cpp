// The run's log: the form of its lines, and what reaches it.
#include "log.hpp"

#include "files.hpp"
#include "logged_lines.hpp"
#include "text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace support;

namespace {

// Checks the steps behind the log one by one: the stamp, the UTF-8 bytes, the cutting of text into
// whole lines, and whether a path lies in a folder. The later tests then run the log itself on
// files in scratch folders. Its state is shared by those tests: hold_log_lines comes before
// open_log, and each test leaves the log closed, which the next one relies on.
TEST(LogStamp, DateAndTimeInFixedWidths) {
    // Fields after the year are padded to two digits, 4 and 5 giving 04:05; the space at the end
    // parts the stamp from the text.
    EXPECT_EQ(log_stamp({2026, 12, 30, 21, 4, 5}), "2026-12-30 21:04:05 ");
    EXPECT_EQ(log_stamp({2027, 1, 2, 0, 0, 0}), "2027-01-02 00:00:00 ");
    EXPECT_EQ(log_stamp({2027, 10, 31, 23, 59, 59}), "2027-10-31 23:59:59 ");
}

struct utf8_case {
    const char* name;
    std::wstring text;
    std::string bytes;
};

TEST(Utf8Of, EveryCharacterWholeALoneSurrogateReplaced) {
    // The surrogate pair D83D DE00 is one character of four bytes; half a pair becomes U+FFFD, in
    // bytes EF BF BD. The literals are split before b because the hex escape would take it as one
    // more digit.
    const utf8_case cases[] = {
        {"ASCII", L"RENAMED: a.nsp", "RENAMED: a.nsp"},
        {"two bytes", L"Pok\u00e9mon", "Pok\xc3\xa9mon"},
        {"three bytes", L"\u30bc\u30eb\u30c0.xci", "\xe3\x82\xbc\xe3\x83\xab\xe3\x83\x80.xci"},
        {"a pair", L"\xd83d\xde00", "\xf0\x9f\x98\x80"},
        {"a lone high one",
         L"a\xd83d"
         L"b",
         "a\xef\xbf\xbd"
         "b"},
        {"a lone low one at the end", L"a\xde00", "a\xef\xbf\xbd"},
    };
    for (const utf8_case& c : cases) {
        EXPECT_EQ(utf8_of(c.text), c.bytes) << c.name;
    }
}

TEST(WholeLines, AnUnfinishedLineWaitsBlankOnesAreDropped) {
    // Carries the unfinished end of one call into the next, so the order of the calls matters:
    // Z:\out waits here until the following text brings a line end.
    std::wstring partial;
    EXPECT_EQ(whole_lines(partial, L"\n\nRENAMED: a to b\n\n"),
              std::vector<std::wstring>{L"RENAMED: a to b"});
    EXPECT_TRUE(partial.empty());
    EXPECT_TRUE(whole_lines(partial, L"Z:\\out").empty());
    EXPECT_EQ(partial, L"Z:\\out");
    EXPECT_EQ(whole_lines(partial, L"Attempting to create...\n\nnext\nrest"),
              (std::vector<std::wstring>{L"Z:\\outAttempting to create...", L"next"}));
    EXPECT_EQ(partial, L"rest");
}

struct below_case {
    const wchar_t* path;
    const wchar_t* folder;
    bool below;
};

TEST(LiesBelow, ByElementsInAnyCaseAndEitherSeparator) {
    // Dots are resolved before elements are compared: C:\tool\..\q.log is C:\q.log and so not
    // below. Nor is a folder below itself, or tool2 below tool.
    const below_case cases[] = {
        {L"C:\\tool\\q.log", L"C:\\tool", true},
        {L"C:\\tool\\logs\\deep\\q.log", L"C:\\tool\\", true},
        {L"c:/TOOL/q.log", L"C:\\Tool", true},
        {L"C:\\tool\\.\\q.log", L"C:\\tool", true},
        {L"C:\\other\\..\\tool\\q.log", L"C:\\tool", true},
        {L"C:\\tool", L"C:\\tool", false},
        {L"C:\\tool2\\q.log", L"C:\\tool", false},
        {L"C:\\tool\\..\\q.log", L"C:\\tool", false},
        {L"C:\\q.log", L"C:\\tool", false},
        {L"D:\\tool\\q.log", L"C:\\tool", false},
        {L"C:\\q.log", L"C:\\", true},
    };
    for (const below_case& c : cases) {
        EXPECT_EQ(lies_below(c.path, c.folder), c.below)
            << utf8(c.path) << " below " << utf8(c.folder);
    }
}

// The lines said before the log opens are held for it; an unfinished line is written when the
// log closes; and the log is appended to, never replaced.
TEST(Log, HeldLinesFirstThenEachLineAsSaidAppended) {
    scratch_folder folder;
    const std::wstring path = folder / L"q.log";
    write_file(path, "2026-12-29 20:00:00 an earlier run\r\n");

    const std::string failed =
        std::string("ERROR: CONVERSION FAILED (EXIT STATUS 3): ") + "\xe3\x82\xbc.xci";
    hold_log_lines();
    log_text(L"Quorvane Version 0.03\n\n");
    ASSERT_TRUE(open_log(path));
    log_text(L"\nERROR: CONVERSION FAILED (EXIT STATUS 3): \u30bc.xci\n");
    log_text(L"Press ENTER to continue . . . ");
    EXPECT_EQ(logged_lines(path),
              (std::vector<std::string>{"an earlier run", "Quorvane Version 0.03", failed}))
        << "each whole line is written as it is said";
    // The prompt before it has no line end, yet has to come out as a line of its own, ahead of
    // this one.
    log_line(L"RUN ENDED (EXIT STATUS -4)");
    close_log();
    EXPECT_FALSE(logging());
    log_text(L"after the run\n");
    EXPECT_EQ(
        logged_lines(path),
        (std::vector<std::string>{"an earlier run", "Quorvane Version 0.03", failed,
                                  "Press ENTER to continue . . . ", "RUN ENDED (EXIT STATUS -4)"}));
}

TEST(Log, WithoutTheOptionNothingIsHeldOrWritten) {
    EXPECT_FALSE(logging());
    // The log is neither held nor open yet, so this text is lost; holding starts only afterwards.
    log_text(L"Quorvane Version 0.03\n");
    scratch_folder folder;
    hold_log_lines();
    ASSERT_TRUE(open_log(folder / L"q.log"));
    close_log();
    EXPECT_EQ(read_file(folder / L"q.log"), "") << "a line said before the log was asked for";
}

TEST(Log, AFolderCannotBeOpenedAsTheLog) {
    scratch_folder folder;
    hold_log_lines();
    log_text(L"Quorvane Version 0.03\n");
    EXPECT_FALSE(open_log(folder.path()));
    // Closed although it never opened; logging() has to be false after that as well.
    close_log();
    EXPECT_FALSE(logging());
}

} // namespace
