// Run with the ANSI code page 932, where some byte sequences have no wide counterpart.
#include "paths.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(CodePage932, ALeadByteWithoutItsTrailCannotBeWidened) {
    ASSERT_EQ(GetACP(), 932u) << "this test must run with the code page 932";
    EXPECT_EQ(path_from_narrow("\x82\xa0/x"), L"\u3042\\x");
    try {
        path_from_narrow("games\\\x82");
        FAIL() << "no error raised";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "invalid char filename argument");
    }
}

} // namespace
