// A log of --log as the tests read it back: for GoogleTest programs only, as a line that lacks
// its stamp fails the test that reads it.
#pragma once

#include "files.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace support {

// The lines of a log, each without its stamp; a line whose stamp is not a local date and time
// fails the test.
inline std::vector<std::string> logged_lines(const std::wstring& log) {
    const std::string content = read_file(log);
    static const std::regex stamped("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d (.*)\r");
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < content.size()) {
        const std::size_t end = content.find('\n', at);
        const std::string line = content.substr(at, end - at);
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, stamped)) << line;
        lines.push_back(match[1]);
        at = end == std::string::npos ? content.size() : end + 1;
    }
    return lines;
}

} // namespace support
