/*
 * Recognises a lone help argument by exact match.
 */
#include "help.hpp"

#include <algorithm>
#include <array>
#include <string_view>

bool is_help_request(int argc, const char* const* argv) {
    constexpr std::array<std::string_view, 3> requests = {"/?", "-h", "--help"};
    // The count is tested first, guarding argv[1].
    return argc == 2 && std::find(requests.begin(), requests.end(), argv[1]) != requests.end();
}
