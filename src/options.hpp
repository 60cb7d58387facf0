// The command line after the program's name: the paths, and options among them. An option begins
// with "--" and may stand anywhere; a "--" of its own ends the options, and all that follows it
// is a path. As before options existed, "/?" or "-h" as the only argument asks for the help;
// anywhere else they are paths. After the three paths that a run uses, an argument that begins
// as an option of any form does ("-", "/" or a dash) is refused as an unknown option.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The most images that convert at once: beyond the cores of a user's machine, more only share
// the disk.
constexpr std::size_t most_jobs = 64;

struct positional_argument {
    std::wstring text;
    // Its place in argv, the program's name being 0, so that the narrow argument that the C
    // runtime made of it can be read beside it.
    std::size_t index;
};

struct parsed_command_line {
    std::vector<positional_argument> paths; // in the order given
    bool dry_run = false;
    bool skip_converted = false;
    bool help = false;
    // --log FILE (or --log=FILE): where every line goes too.
    std::optional<std::wstring> log;
    // --jobs N (or --jobs=N): how many images convert at once, from 1 to most_jobs.
    std::size_t jobs = 1;
    // A --jobs value that is no number from 1 to most_jobs, as given; the command line is then
    // refused.
    std::optional<std::wstring> refused_jobs;
    // The first option that is none of the above, or the first argument after the three paths
    // that begins as an option; the command line is then refused, and nothing after it is read.
    std::optional<std::wstring> unknown;
    // An option that takes a value given none, as the last argument or with an empty one; the
    // command line is then refused.
    std::optional<std::wstring> missing_value;
};

// `arguments` are those after the program's name.
parsed_command_line parse_command_line(const std::vector<std::wstring>& arguments);
