// Completing the arguments into absolute paths, and the closing summary.
#include "run.hpp"

#include "files.hpp"
#include "messages.hpp"
#include "platform/platform.hpp"
#include "text.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace support;

namespace {

// Runs each test in a scratch folder made current, and puts the current directory and the
// other drive's own current directory back afterwards.
class MakeAbsolute : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(saved);
        ASSERT_TRUE(platform::set_current_directory(root.path()));
    }
    void TearDown() override {
        ASSERT_TRUE(platform::set_current_directory(*saved));
        if (!other.empty()) {
            SetEnvironmentVariableW((L"=" + other).c_str(), nullptr);
        }
    }

    static std::wstring current() {
        const result<std::wstring> directory = platform::current_directory();
        return directory ? *directory : L"";
    }

    const result<std::wstring> saved = platform::current_directory();
    scratch_folder root;
    const std::wstring other = other_drive();
};

struct absolute_case {
    std::wstring argument;
    std::wstring expected;
};

TEST_F(MakeAbsolute, CompletesAgainstTheCurrentDirectoryAndNormalisesNothing) {
    const std::wstring cwd = root.path();
    const std::wstring drive = cwd.substr(0, 2);
    std::wstring lower_drive = drive;
    lower_drive[0] = static_cast<wchar_t>(towlower(lower_drive[0]));
    const absolute_case cases[] = {
        {L"gone", cwd + L"\\gone"},
        {L"", cwd},
        {L"sub/deeper/gone", cwd + L"\\sub\\deeper\\gone"},
        {L"..\\gone", cwd + L"\\..\\gone"},
        {L".\\a\\..\\b", cwd + L"\\.\\a\\..\\b"},
        // Rooted without a drive: the current drive's root.
        {L"\\rooted\\x", drive + L"\\rooted\\x"},
        {L"/rooted/x", drive + L"\\rooted\\x"},
        // The current drive without a separator: the current directory.
        {drive + L"gone", cwd + L"\\gone"},
        {lower_drive + L"gone", cwd + L"\\gone"},
        // Already absolute: given back as it stands.
        {cwd + L"\\gone", cwd + L"\\gone"},
        {drive + L"/x/./y", drive + L"/x/./y"},
        {L"\\\\server\\share\\x", L"\\\\server\\share\\x"},
    };
    for (const absolute_case& c : cases) {
        EXPECT_EQ(make_absolute(c.argument), c.expected) << utf8(c.argument);
        EXPECT_EQ(current(), cwd) << utf8(c.argument);
    }
}

TEST_F(MakeAbsolute, ADriveRelativePathUsesThatDrivesOwnCurrentDirectory) {
    if (other.empty()) {
        GTEST_SKIP() << "no second drive is mapped for the tests";
    }
    scratch_folder away(other);
    // A console keeps each drive's current directory in the environment.
    ASSERT_TRUE(SetEnvironmentVariableW((L"=" + other).c_str(), away.path().c_str()));
    const absolute_case with_directory[] = {
        {other + L"gone", away / L"gone"},
        {other + L"sub/..\\gone", away / L"sub\\..\\gone"},
        {other, away.path()},
    };
    for (const absolute_case& c : with_directory) {
        EXPECT_EQ(make_absolute(c.argument), c.expected) << utf8(c.argument);
        EXPECT_EQ(current(), root.path()) << utf8(c.argument);
    }

    // Without one the drive's current directory is its root.
    ASSERT_TRUE(SetEnvironmentVariableW((L"=" + other).c_str(), nullptr));
    EXPECT_EQ(make_absolute(other + L"gone"), other + L"\\gone");
    EXPECT_EQ(current(), root.path());
}

TEST_F(MakeAbsolute, ADriveThatCannotBeMadeCurrentIsAnErrorAndChangesNothing) {
    std::wstring missing;
    for (wchar_t letter = L'Y'; letter > L'C' && missing.empty(); --letter) {
        const std::wstring drive = std::wstring(1, letter) + L":";
        if (GetFileAttributesW((drive + L"\\").c_str()) == INVALID_FILE_ATTRIBUTES) {
            missing = drive;
        }
    }
    ASSERT_FALSE(missing.empty());
    try {
        make_absolute(missing + L"gone");
        ADD_FAILURE() << "no error for " << utf8(missing);
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "drive " + utf8(missing) + " cannot be made current");
    }
    EXPECT_EQ(current(), root.path());
}

struct summary_case {
    std::uint64_t converted;
    std::uint64_t organized;
    std::string text;
};

TEST(SummaryText, HasOneFormForEachOutcome) {
    const summary_case cases[] = {
        {0, 0, "0 FILES PROCESSED\n\n"},
        {0, 12, "12 FILES PROCESSED\n\n"},
        {3, 0, "\nSUCCESS: 3 FILES CONVERTED\n\n"},
        // The sum follows the full stop with no blank.
        {3, 4, "\nSUCCESS: 3 FILES CONVERTED.7\nFILES ORGANIZED\n\n"},
        // Counts and their sum beyond 32 bits.
        {4294967296, 4294967297,
         "\nSUCCESS: 4294967296 FILES CONVERTED.8589934593\nFILES ORGANIZED\n\n"},
        {0, 18446744073709551615u, "18446744073709551615 FILES PROCESSED\n\n"},
    };
    for (const summary_case& c : cases) {
        EXPECT_EQ(summary_text(c.converted, c.organized), c.text)
            << c.converted << " converted, " << c.organized << " organized";
    }
}

} // namespace
