// The scripts that steer the stand-in converters: an image holds one instruction per line, a verb
// and its arguments separated by single blanks; blank lines are allowed and a line may end in
// CR LF. A script is checked whole against a table of verbs before any of it runs, so that a
// mistyped line fails the run instead of being passed over or half done.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace support {

// What an argument may hold.
enum class argument {
    count,    // a decimal number of 0 or more: a size, milliseconds, a seed
    status,   // a decimal number that may be negative, within 32 bits: an exit status
    title_id, // sixteen hexadecimal digits
    word,     // anything without a blank: a relative path
    text,     // the rest of the line, blanks and all, perhaps empty; only as the last argument
};

struct instruction;

struct verb {
    std::string name;
    std::vector<argument> arguments;
    // How many of the last arguments may be left out.
    std::size_t optional = 0;
    std::function<void(const instruction&)> act;
    // A check beyond the arguments' forms: empty when the instruction is right, or what is wrong.
    std::function<std::string(const instruction&)> check;
};

struct instruction {
    const verb* what = nullptr;
    std::size_t line = 0; // from 1
    std::vector<std::string> arguments;

    // The argument at `index`, of the form count or status, as a number.
    std::uint64_t count(std::size_t index) const;
    int status(std::size_t index) const;
};

// A line that no verb of the table takes; what() names the line and what is wrong with it.
class script_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Every instruction of `script`, in order, each pointing into `verbs`; throws script_error.
std::vector<instruction> parse_script(const std::string& script, const std::vector<verb>& verbs);

} // namespace support
