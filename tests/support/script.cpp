/*
 * Turns a script into a list of checked instructions without running any of them. Each line is
 * split into a verb and its text, the verb's argument kinds decide how that text is cut and
 * tested, and the verb's own check comes last. A failure at any stage throws, and parse_script
 * adds the line number and the line, so a caller gets either the whole list or none. The
 * instructions point into the verb table, which must outlive them and stay unchanged.
 */
#include "script.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace support {

namespace {

// An empty text is refused explicitly, as find_first_not_of would find nothing wrong with it.
bool all_of_set(const std::string& text, const char* set) {
    return !text.empty() && text.find_first_not_of(set) == std::string::npos;
}

// Overflow shows only in errno, which therefore has to be cleared first. The text must already be
// known to be all digits, because strtoull also takes signs and leading blanks.
bool fits_unsigned(const std::string& text) {
    errno = 0;
    std::strtoull(text.c_str(), nullptr, 10);
    return errno != ERANGE;
}

bool is_status(const std::string& text) {
    // One leading minus is taken off before the digit test, so "-" alone leaves nothing and is
    // refused.
    const std::string digits = text.substr(text.empty() || text[0] != '-' ? 0 : 1);
    if (!all_of_set(digits, "0123456789")) {
        return false;
    }
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    // The range is that of a signed int: the status 0xC000013A has to be written as -1073741510,
    // since 3221225786 is too large.
    return errno != ERANGE && value >= std::numeric_limits<int>::min() &&
           value <= std::numeric_limits<int>::max();
}

// Empty when `value` has the form `kind` asks for, or what is wrong with it.
std::string form_error(argument kind, const std::string& value) {
    switch (kind) {
    case argument::count:
        return all_of_set(value, "0123456789") && fits_unsigned(value)
                   ? ""
                   : "not a number of 0 or more: " + value;
    case argument::status:
        return is_status(value) ? "" : "not an exit status: " + value;
    case argument::title_id:
        return value.size() == 16 && all_of_set(value, "0123456789abcdefABCDEF")
                   ? ""
                   : "not a title id of 16 hexadecimal digits: " + value;
    case argument::word:
    case argument::text:
        return "";
    }
    return "";
}

// The arguments after the verb, `rest` being the text after its blank (absent without one).
std::vector<std::string> take_arguments(const verb& v, const std::string& rest, bool has_rest) {
    std::vector<std::string> values;
    std::size_t position = 0;
    // Tells whether another argument begins at the position. It is true after a blank even when
    // nothing follows, so a trailing blank is noticed.
    bool more = has_rest;
    for (const argument kind : v.arguments) {
        if (!more) {
            // With three arguments, the last optional, two values are enough (2 + 1 is not below
            // 3), but one is too few.
            if (values.size() + v.optional < v.arguments.size()) {
                throw script_error("too few arguments");
            }
            break;
        }
        std::string value;
        if (kind == argument::text) {
            value = rest.substr(position);
            more = false;
        } else {
            const std::size_t end = rest.find(' ', position);
            value = rest.substr(position, end - position);
            more = end != std::string::npos;
            // When no blank is left, the sum wraps to 0; that does no harm, as more is then false
            // and the position is not used again.
            position = end + 1;
            if (value.empty()) {
                throw script_error("an empty argument");
            }
        }
        const std::string wrong = form_error(kind, value);
        if (!wrong.empty()) {
            throw script_error(wrong);
        }
        values.push_back(value);
    }
    // Text left over is an argument too many, while a blank at the very end counts as an empty
    // argument.
    if (more) {
        throw script_error(position < rest.size() ? "too many arguments" : "an empty argument");
    }
    return values;
}

instruction parse_line(const std::string& line, const std::vector<verb>& verbs) {
    const std::size_t blank = line.find(' ');
    const std::string name = line.substr(0, blank);
    const auto found =
        std::find_if(verbs.begin(), verbs.end(), [&](const verb& v) { return v.name == name; });
    if (found == verbs.end()) {
        throw script_error("unknown verb");
    }
    instruction parsed;
    parsed.what = &*found;
    // "verb" and "verb " both give an empty rest; the last parameter tells them apart.
    parsed.arguments =
        take_arguments(*found, blank == std::string::npos ? "" : line.substr(blank + 1),
                       blank != std::string::npos);
    // Runs once the forms are known to be right, so a check can use count and status. The line
    // number is still 0 here, as parse_script sets it afterwards.
    if (found->check) {
        const std::string wrong = found->check(parsed);
        if (!wrong.empty()) {
            throw script_error(wrong);
        }
    }
    return parsed;
}

} // namespace

// Leaving out an optional argument makes at() throw std::out_of_range, so an action has to look at
// the number of arguments first.
std::uint64_t instruction::count(std::size_t index) const {
    return std::strtoull(arguments.at(index).c_str(), nullptr, 10);
}

int instruction::status(std::size_t index) const {
    return static_cast<int>(std::strtol(arguments.at(index).c_str(), nullptr, 10));
}

std::vector<instruction> parse_script(const std::string& script, const std::vector<verb>& verbs) {
    std::vector<instruction> out;
    std::size_t start = 0;
    // The number goes up for blank lines too, so that errors name the line as an editor shows it.
    for (std::size_t number = 1; start < script.size(); ++number) {
        const std::size_t end = script.find('\n', start);
        std::string line = script.substr(start, end - start);
        start = end == std::string::npos ? script.size() : end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        try {
            out.push_back(parse_line(line, verbs));
        } catch (const script_error& error) {
            throw script_error("line " + std::to_string(number) + ": " + error.what() + ": " +
                               line);
        }
        out.back().line = number;
    }
    return out;
}

} // namespace support
