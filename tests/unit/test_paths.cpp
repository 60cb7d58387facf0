/*
 * Tables of paths and expected answers pin down the rules for handling paths as text: joining,
 * root names, last element and parent, extensions, narrowing to the code page and device names.
 * Each table test walks its rows in a loop and streams the path into the failure message, so that
 * a broken row names itself. The paths need not exist, since the tests make no file or folder. The
 * check for characters that cannot be narrowed is skipped unless the ANSI code page is 1252.
 */
#include "paths.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct join_case {
    const wchar_t* left;
    const wchar_t* right;
    const wchar_t* joined;
};

// A separator that already ends the left part is kept as it is, while slashes in the right part
// become backslashes. "C:" gets no backslash, because "C:a.xci" lies in the drive's current folder
// and "C:\a.xci" would be another file.
TEST(JoinPath, PutsOneBackslashBetweenPartsOnlyWhereNeeded) {
    const join_case cases[] = {
        {L"C:\\games", L"a.xci", L"C:\\games\\a.xci"},
        {L"C:\\games\\", L"a.xci", L"C:\\games\\a.xci"},
        {L"C:\\games/", L"a.xci", L"C:\\games/a.xci"},
        {L"C:", L"a.xci", L"C:a.xci"},
        {L"C:\\games", L"\\a.xci", L"C:\\games\\a.xci"},
        {L"C:\\games", L"/a.xci", L"C:\\games\\a.xci"},
        {L"C:\\games", L"sub/deeper/a.xci", L"C:\\games\\sub\\deeper\\a.xci"},
        {L"", L"a/b", L"a\\b"},
        {L"C:\\games", L"", L"C:\\games"},
        {L"", L"", L""},
    };
    for (const join_case& c : cases) {
        EXPECT_EQ(join_path(c.left, c.right), c.joined)
            << "left " << c.left << ", right " << c.right;
    }
}

struct root_case {
    const wchar_t* path;
    const wchar_t* root;
    bool rooted;
};

// A root folder is a separator right after the root name: "c:games" has a drive without one,
// "\games" has one without a drive. In a network path the server alone is the root name, and a
// digit is no drive letter.
TEST(RootName, IsTheDriveOrTheServerAndTheRootFolderFollowsIt) {
    const root_case cases[] = {
        {L"C:\\games", L"C:", true},
        {L"c:games", L"c:", false},
        {L"C:", L"C:", false},
        {L"\\games", L"", true},
        {L"games\\a", L"", false},
        {L"", L"", false},
        {L"\\\\server\\share\\x", L"\\\\server", true},
        {L"\\\\server", L"\\\\server", false},
        {L"1:\\x", L"", false},
        {L"Q:/x", L"Q:", true},
    };
    for (const root_case& c : cases) {
        EXPECT_EQ(root_name(c.path), c.root) << c.path;
        EXPECT_EQ(has_root_folder(c.path), c.rooted) << c.path;
    }
}

struct element_case {
    const wchar_t* path;
    const wchar_t* name;
    const wchar_t* parent;
};

// The parent drops the separators before the last element, both of them in "C:\tools\\4nxci.exe",
// unless they belong to the root: "C:" in place of "C:\" would mean the drive's current folder.
TEST(PathElements, LastElementAndParentKeepTheRootSeparator) {
    const element_case cases[] = {
        {L"C:\\tools\\4nxci.exe", L"4nxci.exe", L"C:\\tools"},
        {L"C:\\4nxci.exe", L"4nxci.exe", L"C:\\"},
        {L"C:\\tools\\\\4nxci.exe", L"4nxci.exe", L"C:\\tools"},
        {L"C:\\a\\b\\", L"", L"C:\\a\\b"},
        {L"C:\\", L"", L""},
        {L"C:", L"", L""},
        {L"C:x", L"x", L"C:"},
        {L"x", L"x", L""},
        {L"\\\\server\\share", L"share", L"\\\\server\\"},
    };
    for (const element_case& c : cases) {
        EXPECT_EQ(file_name(c.path), c.name) << c.path;
        EXPECT_EQ(parent_path(c.path), c.parent) << c.path;
    }
    EXPECT_EQ(converter_folder(L"D:\\my tools\\4nxci.exe"), L"D:\\my tools");
}

// A name that starts with its only dot is all extension, yet ".." has none, and a dot in a
// folder's name does not count. Letter case is kept as found.
TEST(Extension, RunsFromTheLastDotOfTheFileName) {
    EXPECT_EQ(extension_of(L"C:\\g\\game.xci"), L".xci");
    EXPECT_EQ(extension_of(L"C:\\g\\a.b.cert"), L".cert");
    EXPECT_EQ(extension_of(L"C:\\g\\game.xci.part"), L".part");
    EXPECT_EQ(extension_of(L"C:\\g\\.xci"), L".xci");
    EXPECT_EQ(extension_of(L"C:\\g\\xci"), L"");
    EXPECT_EQ(extension_of(L"C:\\g.d\\xci"), L"");
    EXPECT_EQ(extension_of(L".."), L"");
    EXPECT_EQ(extension_of(L"GAME.XCI"), L".XCI");
}

TEST(Conversions, WidenWithBackslashesAndNarrowBack) {
    EXPECT_EQ(path_from_narrow("C:/games/sub\\a.xci"), L"C:\\games\\sub\\a.xci");
    EXPECT_EQ(path_from_narrow(""), L"");
    EXPECT_EQ(narrow_path(L"C:\\games\\a.xci"), "C:\\games\\a.xci");
    EXPECT_EQ(narrow_path(L""), "");
}

TEST(Conversions, AWideCharacterOutsideCodePage1252CannotBeNarrowed) {
    if (GetACP() != 1252) {
        GTEST_SKIP() << "needs code page 1252, this is " << GetACP();
    }
    EXPECT_EQ(narrow_path(L"caf\u00e9"), "caf\xe9");
    try {
        narrow_path(L"C:\\\u3042.xci");
        FAIL() << "no error raised";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "invalid wchar_t filename argument");
    }
    // A best-fit look-alike is no conversion either.
    EXPECT_THROW(narrow_path(L"\u0101"), std::invalid_argument);
}

struct device_case {
    const wchar_t* path;
    bool device;
};

// What counts is the last element up to its first dot or colon, less trailing blanks. A port needs
// exactly one digit from 1 to 9 or a superscript one, two or three, so COM0 and COM10 are ordinary
// names.
TEST(DeviceName, TheLastElementNamesADeviceInAnyFolderCaseAndExtension) {
    const device_case cases[] = {
        {L"NUL", true},
        {L"C:\\tools\\con", true},
        {L"C:\\tools\\Prn.exe", true},
        {L"aux.tar.gz", true},
        {L"C:\\tools\\NUL. . ", true},
        {L"nul  ", true},
        {L"NUL .txt", true},
        {L"COM1:", true},
        {L"C:NUL", true},
        {L"\\\\server\\share\\nul", true},
        {L"Q:/out/NUL/", true},
        {L"COM1", true},
        {L"com9.exe", true},
        {L"LPT1", true},
        {L"lPt9.xci", true},
        {L"COM\u00b9", true},
        {L"com\u00b2.exe", true},
        {L"LPT\u00b3", true},
        {L"", false},
        {L"C:\\", false},
        {L"C:\\tools\\..", false},
        {L"NULL", false},
        {L"NU", false},
        {L"CONSOLE.exe", false},
        {L" NUL", false},
        {L"xNUL", false},
        {L"nul_.txt", false},
        {L"C:\\NUL\\4nxci.exe", false},
        {L"COM0", false},
        {L"COM10", false},
        {L"COM", false},
        {L"LPT\u2074", false},
        {L"COM\u00b9\u00b9", false},
        {L"4nxci.exe", false},
    };
    for (const device_case& c : cases) {
        EXPECT_EQ(is_device_name(c.path), c.device) << c.path;
    }
}

} // namespace
