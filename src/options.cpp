#include "options.hpp"

#include <algorithm>
#include <iterator>

namespace {

// The paths that a run uses; what follows them is never read as a path.
constexpr std::size_t paths_used = 3;

// How an option begins: a hyphen, a slash as Windows' own programs take, or one of the dashes
// that a word processor, a web page or an input method makes of the "-" or "--" that a user
// copies from it (hyphens, figure dash, en and em dashes, horizontal bar, minus sign, their long,
// small and full-width forms).
constexpr wchar_t option_starts[] = {L'-',      L'/',      L'\u2010', L'\u2011', L'\u2012',
                                     L'\u2013', L'\u2014', L'\u2015', L'\u2212', L'\u2E3A',
                                     L'\u2E3B', L'\uFE58', L'\uFE63', L'\uFF0D'};

bool is_option(const std::wstring& argument) {
    // The length test keeps a bare "--" from counting as an option.
    return argument.size() > 2 && argument.compare(0, 2, L"--") == 0;
}

// An argument after the paths that begins as an option of any form does ("-n", "/dry-run", an
// en dash before "dry-run") was meant as one: ignored, it would let a real run go ahead.
bool reads_as_option(const std::wstring& argument) {
    return !argument.empty() && std::find(std::begin(option_starts), std::end(option_starts),
                                          argument[0]) != std::end(option_starts);
}

// False for an option that the program does not know.
bool take_option(const std::wstring& option, parsed_command_line& line) {
    if (option == L"--dry-run") {
        line.dry_run = true;
    } else if (option == L"--skip-converted") {
        line.skip_converted = true;
    } else if (option == L"--help") {
        line.help = true;
    } else {
        return false;
    }
    return true;
}

const std::wstring log_option = L"--log";
const std::wstring jobs_option = L"--jobs";

// "NAME VALUE" or "NAME=VALUE"; false when the argument is neither. `at` moves past a value that
// came as an argument of its own.
bool take_valued(const std::vector<std::wstring>& arguments, std::size_t& at,
                 const std::wstring& name, std::optional<std::wstring>& value,
                 parsed_command_line& line) {
    const std::wstring& argument = arguments[at];
    if (argument == name) {
        // An option in its place means the value was left out, not a value spelled so.
        if (at + 1 < arguments.size() && !arguments[at + 1].empty() &&
            arguments[at + 1].compare(0, 2, L"--") != 0) {
            value = arguments[++at];
        } else {
            line.missing_value = argument;
        }
        return true;
    }
    const std::wstring with_value = name + L"=";
    if (argument.compare(0, with_value.size(), with_value) != 0) {
        return false;
    }
    if (argument.size() > with_value.size()) {
        value = argument.substr(with_value.size());
    } else {
        line.missing_value = name;
    }
    return true;
}

// Decimal digits alone, from 1 to most_jobs; a sign, a blank or a digit of another script is
// no number of jobs.
std::optional<std::size_t> jobs_of(const std::wstring& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::size_t jobs = 0;
    for (const wchar_t unit : text) {
        if (unit < L'0' || unit > L'9') {
            return std::nullopt;
        }
        constexpr std::size_t decimal = 10;
        jobs = jobs * decimal + static_cast<std::size_t>(unit - L'0');
        if (jobs > most_jobs) {
            return std::nullopt;
        }
    }
    if (jobs == 0) {
        return std::nullopt;
    }
    return jobs;
}

// "--jobs N" or "--jobs=N"; false when the argument is neither.
bool take_jobs(const std::vector<std::wstring>& arguments, std::size_t& at,
               parsed_command_line& line) {
    std::optional<std::wstring> text;
    if (!take_valued(arguments, at, jobs_option, text, line)) {
        return false;
    }
    if (text) {
        if (const std::optional<std::size_t> jobs = jobs_of(*text)) {
            line.jobs = *jobs;
        } else {
            line.refused_jobs = *text;
        }
    }
    return true;
}

} // namespace

parsed_command_line parse_command_line(const std::vector<std::wstring>& arguments) {
    parsed_command_line line;
    if (arguments.size() == 1 && (arguments[0] == L"/?" || arguments[0] == L"-h")) {
        line.help = true;
        return line;
    }
    bool options_ended = false;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::wstring& argument = arguments[at];
        if (!options_ended && argument == L"--") {
            options_ended = true;
        } else if (options_ended || !is_option(argument)) {
            if (line.paths.size() >= paths_used && reads_as_option(argument)) {
                line.unknown = argument;
                return line;
            }
            line.paths.push_back({argument, at + 1});
        } else if (take_valued(arguments, at, log_option, line.log, line) ||
                   take_jobs(arguments, at, line)) {
            if (line.missing_value || line.refused_jobs) {
                return line;
            }
        } else if (!take_option(argument, line)) {
            line.unknown = argument;
            return line;
        }
    }
    return line;
}
