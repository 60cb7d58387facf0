// The command line: options among the paths, and where they end.
#include "options.hpp"

#include "text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace support;

namespace {

struct expected_line {
    // Indexes start at 1 for the first argument, and options use up numbers too: after a leading
    // --dry-run, the first path has index 2.
    std::vector<std::pair<std::wstring, std::size_t>> paths; // text and index in argv
    bool dry_run;
    bool skip_converted;
    bool help;
    std::optional<std::wstring> unknown;
};

struct line_case {
    const char* name;
    std::vector<std::wstring> arguments;
    expected_line expected;
};

// Brackets keep the arguments apart in a failure message and make an empty one visible: "in" and
// "" give [in][].
std::string shown(const std::vector<std::wstring>& arguments) {
    std::string text;
    for (const std::wstring& argument : arguments) {
        text += "[" + utf8(argument) + "]";
    }
    return text;
}

TEST(ParseCommandLine, OptionsMayStandAnywhereAmongThePathsUntilADoubleDash) {
    // The first double dash is dropped but still counts in the indexes; after it, --skip-converted
    // and even a second double dash are paths. A single dash never makes an option here, an empty
    // argument keeps its place as a path, and giving an option twice is the same as giving it
    // once.
    const line_case cases[] = {
        {"nothing", {}, {{}, false, false, false, {}}},
        {"three paths",
         {L"in", L"out", L"4nxci.exe"},
         {{{L"in", 1}, {L"out", 2}, {L"4nxci.exe", 3}}, false, false, false, {}}},
        {"before",
         {L"--dry-run", L"in", L"out", L"4nxci.exe"},
         {{{L"in", 2}, {L"out", 3}, {L"4nxci.exe", 4}}, true, false, false, {}}},
        {"between",
         {L"in", L"--skip-converted", L"out", L"4nxci.exe"},
         {{{L"in", 1}, {L"out", 3}, {L"4nxci.exe", 4}}, false, true, false, {}}},
        {"after, both, one twice",
         {L"in", L"out", L"4nxci.exe", L"--skip-converted", L"--dry-run", L"--dry-run"},
         {{{L"in", 1}, {L"out", 2}, {L"4nxci.exe", 3}}, true, true, false, {}}},
        {"a double dash ends them",
         {L"--dry-run", L"--", L"--skip-converted", L"out", L"--"},
         {{{L"--skip-converted", 3}, {L"out", 4}, {L"--", 5}}, true, false, false, {}}},
        {"a double dash alone", {L"--"}, {{}, false, false, false, {}}},
        {"one dash is a path",
         {L"-", L"-x", L"-dry-run", L""},
         {{{L"-", 1}, {L"-x", 2}, {L"-dry-run", 3}, {L"", 4}}, false, false, false, {}}},
        {"help among paths", {L"in", L"--help"}, {{{L"in", 1}}, false, false, true, {}}},
    };
    for (const line_case& c : cases) {
        const parsed_command_line line = parse_command_line(c.arguments);
        // Copied into pairs so that one comparison covers the number of paths, their order, text
        // and indexes.
        std::vector<std::pair<std::wstring, std::size_t>> paths;
        for (const positional_argument& path : line.paths) {
            paths.emplace_back(path.text, path.index);
        }
        EXPECT_EQ(paths, c.expected.paths) << c.name << ": " << shown(c.arguments);
        EXPECT_EQ(line.dry_run, c.expected.dry_run) << c.name;
        EXPECT_EQ(line.skip_converted, c.expected.skip_converted) << c.name;
        EXPECT_EQ(line.help, c.expected.help) << c.name;
        EXPECT_EQ(line.unknown, c.expected.unknown) << c.name;
    }
}

struct unknown_case {
    std::vector<std::wstring> arguments;
    // The argument exactly as typed, with its dashes and any value attached to it.
    std::wstring unknown;
};

// Refused before any path is looked at, whatever else the line holds.
TEST(ParseCommandLine, TheFirstUnknownOptionIsNamed) {
    // Names match in exact case and in full, so --Dry-Run and --dry-run=yes are both unknown. With
    // two unknown ones the earlier is named, and a known option before it, even --help, does not
    // hide it.
    const unknown_case cases[] = {
        {{L"--dryrun", L"in", L"out", L"4nxci.exe"}, L"--dryrun"},
        {{L"in", L"--Dry-Run", L"--bogus"}, L"--Dry-Run"},
        {{L"--dry-run=yes"}, L"--dry-run=yes"},
        {{L"--help", L"---"}, L"---"},
        {{L"--skip-converted", L"--\u00e9"}, L"--\u00e9"},
    };
    for (const unknown_case& c : cases) {
        // Wrapped in an optional so that a line wrongly accepted fails the comparison instead of
        // being read while empty.
        EXPECT_EQ(parse_command_line(c.arguments).unknown, std::optional<std::wstring>(c.unknown))
            << shown(c.arguments);
    }
}

struct after_the_paths_case {
    std::vector<std::wstring> arguments;
    std::optional<std::wstring> unknown;
};

// After the three paths an argument is never used: one that reads as an option, short, in
// Windows' form, or with a dash that a word processor made of "--", was meant as one, and is
// refused rather than ignored while a real run goes ahead. Among the three paths the same
// beginnings are paths, as Wine's Unix-like ones begin with "/".
TEST(ParseCommandLine, AnArgumentAfterTheThreePathsThatReadsAsAnOptionIsRefused) {
    const after_the_paths_case cases[] = {
        {{L"in", L"out", L"4nxci.exe", L"-n"}, L"-n"},
        {{L"in", L"out", L"4nxci.exe", L"/dry-run"}, L"/dry-run"},
        {{L"in", L"out", L"4nxci.exe", L"-"}, L"-"},
        {{L"in", L"out", L"4nxci.exe", L"\u2010dry-run"}, L"\u2010dry-run"},
        {{L"in", L"out", L"4nxci.exe", L"\u2013dry-run"}, L"\u2013dry-run"},
        {{L"in", L"out", L"4nxci.exe", L"\u2014skip-converted"}, L"\u2014skip-converted"},
        {{L"in", L"out", L"4nxci.exe", L"\u2015n"}, L"\u2015n"},
        {{L"in", L"out", L"4nxci.exe", L"\u2212n"}, L"\u2212n"},
        {{L"in", L"out", L"4nxci.exe", L"\uFF0Dn"}, L"\uFF0Dn"},
        // Options and ignored arguments before it do not shield it, nor does "--".
        {{L"--dry-run", L"in", L"out", L"--skip-converted", L"4nxci.exe", L"-h"}, L"-h"},
        {{L"in", L"out", L"4nxci.exe", L"extra", L"/n", L"-x"}, L"/n"},
        {{L"--", L"in", L"out", L"4nxci.exe", L"--dry-run"}, L"--dry-run"},
        // A path may begin so, and an ignored argument may hold a dash further on.
        {{L"/home/me/in", L"-out", L"\u2013\\4nxci.exe"}, {}},
        {{L"/?", L"/out", L"/4nxci.exe"}, {}},
        {{L"in", L"out", L"4nxci.exe", L"extra-n", L"", L"x/y"}, {}},
    };
    for (const after_the_paths_case& c : cases) {
        EXPECT_EQ(parse_command_line(c.arguments).unknown, c.unknown) << shown(c.arguments);
    }
}

struct help_case {
    std::vector<std::wstring> arguments;
    bool help;
    std::size_t paths;
};

// "/?" and "-h" ask for the help only alone, as they did before options; elsewhere they are paths.
TEST(ParseCommandLine, TheShortHelpRequestsCountOnlyAlone) {
    // Alone means the only argument on the line: in "-- -h" the double dash already makes -h a
    // path, so two arguments give one path and no help. The long --help also loses its meaning
    // there. -H differs in case and is a path even by itself.
    const help_case cases[] = {
        {{L"/?"}, true, 0},         {{L"-h"}, true, 0},
        {{L"--help"}, true, 0},     {{L"/?", L"out"}, false, 2},
        {{L"in", L"-h"}, false, 2}, {{L"-H"}, false, 1},
        {{L"--", L"-h"}, false, 1}, {{L"--", L"--help"}, false, 1},
    };
    for (const help_case& c : cases) {
        const parsed_command_line line = parse_command_line(c.arguments);
        EXPECT_EQ(line.help, c.help) << shown(c.arguments);
        // Checked along with the help flag, so that a short request which is not honoured must
        // turn up as a path and not vanish.
        EXPECT_EQ(line.paths.size(), c.paths) << shown(c.arguments);
    }
}

struct log_case {
    std::vector<std::wstring> arguments;
    std::optional<std::wstring> log;
    std::optional<std::wstring> missing_value;
    std::size_t paths;
};

// The log's file follows the option as an argument of its own or after "="; an option left
// without it refuses the line, and a path after it is not taken for it.
TEST(ParseCommandLine, TheLogTakesTheFileAfterIt) {
    const log_case cases[] = {
        {{L"--log", L"D:\\Logs\\q.log", L"in", L"out", L"4nxci.exe"}, L"D:\\Logs\\q.log", {}, 3},
        {{L"in", L"out", L"4nxci.exe", L"--log=q.log"}, L"q.log", {}, 3},
        {{L"--log=a=b.log", L"in"}, L"a=b.log", {}, 1},
        {{L"--log", L"-x.log"}, L"-x.log", {}, 0},
        {{L"in", L"--log"}, {}, L"--log", 1},
        {{L"--log=", L"in"}, {}, L"--log", 0},
        {{L"--log", L"", L"in"}, {}, L"--log", 0},
        {{L"--log", L"--dry-run", L"in"}, {}, L"--log", 0},
        {{L"--log", L"--"}, {}, L"--log", 0},
        {{L"--", L"--log", L"q.log"}, {}, {}, 2},
    };
    for (const log_case& c : cases) {
        const parsed_command_line line = parse_command_line(c.arguments);
        EXPECT_EQ(line.log, c.log) << shown(c.arguments);
        EXPECT_EQ(line.missing_value, c.missing_value) << shown(c.arguments);
        EXPECT_EQ(line.paths.size(), c.paths) << shown(c.arguments);
        EXPECT_FALSE(line.unknown) << shown(c.arguments);
    }
}

struct jobs_case {
    std::vector<std::wstring> arguments;
    std::size_t jobs;
    std::optional<std::wstring> refused;
    std::optional<std::wstring> missing_value;
    std::size_t paths;
};

// The number follows the option as an argument of its own or after "="; anything but a number
// from 1 to 64 is refused as given, and a path after a refused or missing value is not read.
TEST(ParseCommandLine, JobsTakeANumberFromOneToSixtyFour) {
    const jobs_case cases[] = {
        {{L"in", L"out", L"4nxci.exe"}, 1, {}, {}, 3},
        {{L"--jobs", L"4", L"in", L"out", L"4nxci.exe"}, 4, {}, {}, 3},
        {{L"in", L"out", L"4nxci.exe", L"--jobs=64"}, 64, {}, {}, 3},
        {{L"in", L"--jobs", L"1", L"out"}, 1, {}, {}, 2},
        {{L"--jobs=08", L"in"}, 8, {}, {}, 1},
        {{L"--jobs", L"2", L"--jobs", L"3"}, 3, {}, {}, 0},
        {{L"--jobs", L"0", L"in"}, 1, L"0", {}, 0},
        {{L"--jobs=65", L"in"}, 1, L"65", {}, 0},
        {{L"--jobs", L"-2", L"in"}, 1, L"-2", {}, 0},
        {{L"--jobs", L"x", L"in"}, 1, L"x", {}, 0},
        {{L"--jobs", L"4x"}, 1, L"4x", {}, 0},
        {{L"--jobs", L" 4"}, 1, L" 4", {}, 0},
        {{L"--jobs=+4"}, 1, L"+4", {}, 0},
        {{L"--jobs", L"99999999999999999999999"}, 1, L"99999999999999999999999", {}, 0},
        // A full-width digit is a digit to Windows, not to the option.
        {{L"--jobs", L"\uFF14"}, 1, L"\uFF14", {}, 0},
        {{L"in", L"--jobs"}, 1, {}, L"--jobs", 1},
        {{L"--jobs=", L"in"}, 1, {}, L"--jobs", 0},
        {{L"--jobs", L"", L"in"}, 1, {}, L"--jobs", 0},
        {{L"--jobs", L"--dry-run", L"in"}, 1, {}, L"--jobs", 0},
        {{L"--", L"--jobs", L"4"}, 1, {}, {}, 2},
    };
    for (const jobs_case& c : cases) {
        const parsed_command_line line = parse_command_line(c.arguments);
        EXPECT_EQ(line.jobs, c.jobs) << shown(c.arguments);
        EXPECT_EQ(line.refused_jobs, c.refused) << shown(c.arguments);
        EXPECT_EQ(line.missing_value, c.missing_value) << shown(c.arguments);
        EXPECT_EQ(line.paths.size(), c.paths) << shown(c.arguments);
        EXPECT_FALSE(line.unknown) << shown(c.arguments);
    }
}

} // namespace
