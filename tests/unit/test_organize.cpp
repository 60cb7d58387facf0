// Moving one file into place, and the wide console stream that announces it.
#include "capture.hpp"
#include "harness.hpp"
#include "organize.hpp"
#include "platform/platform.hpp"
#include "titles.hpp"

#include <windows.h>

#include <gtest/gtest.h>

using namespace e2e;

namespace {

const std::wstring partial_suffix = L".quorvane-partial";

// A package's worth of bytes that a truncated copy cannot pass for.
std::string package_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    }
    return bytes;
}

struct move_case {
    std::string name;
    std::wstring base; // empty: the temporary folder, on the same volume as the package
};

std::vector<move_case> destinations() {
    std::vector<move_case> cases = {{"same volume", L""}};
    if (!other_drive().empty()) {
        cases.push_back({"other volume", other_drive()});
    }
    return cases;
}

TEST(RenameFile, MovesTheWholeFileIntoAnotherFolder) {
    scratch_folder source;
    for (const move_case& c : destinations()) {
        scratch_folder destination(c.base);
        const std::string bytes = package_bytes(3 * 1024 * 1024 + 17);
        write_file(source / L"0100A5C000001000.nsp", bytes);

        std::error_code reason = std::make_error_code(std::errc::io_error);
        EXPECT_TRUE(
            rename_file(source / L"0100A5C000001000.nsp", destination / L"Quest.nsp", reason))
            << c.name;
        EXPECT_FALSE(reason) << c.name;
        EXPECT_FALSE(exists(source / L"0100A5C000001000.nsp")) << c.name;
        EXPECT_EQ(tree(destination.path()), std::vector<std::wstring>{L"Quest.nsp"}) << c.name;
        EXPECT_EQ(read_file(destination / L"Quest.nsp"), bytes) << c.name;
    }
}

TEST(RenameFile, NeverReplacesAFileOfTheNewName) {
    scratch_folder source;
    for (const move_case& c : destinations()) {
        scratch_folder destination(c.base);
        write_file(source / L"package.nsp", "the package");
        write_file(destination / L"Quest.nsp", "already there");

        std::error_code reason;
        EXPECT_FALSE(rename_file(source / L"package.nsp", destination / L"Quest.nsp", reason))
            << c.name;
        EXPECT_EQ(reason, std::errc::file_exists) << c.name;
        EXPECT_EQ(read_file(source / L"package.nsp"), "the package") << c.name;
        EXPECT_EQ(tree(destination.path()), std::vector<std::wstring>{L"Quest.nsp"}) << c.name;
        EXPECT_EQ(read_file(destination / L"Quest.nsp"), "already there") << c.name;
    }
}

TEST(RenameFile, AMissingDestinationFolderLeavesTheFileInPlace) {
    scratch_folder source;
    for (const move_case& c : destinations()) {
        scratch_folder destination(c.base);
        write_file(source / L"package.nsp", "the package");

        std::error_code reason;
        EXPECT_FALSE(rename_file(source / L"package.nsp", destination / L"gone\\Quest.nsp", reason))
            << c.name;
        EXPECT_EQ(reason, std::errc::no_such_file_or_directory) << c.name;
        EXPECT_EQ(read_file(source / L"package.nsp"), "the package") << c.name;
        EXPECT_TRUE(tree(destination.path()).empty()) << c.name;
    }
}

// A copy that an interrupted run left on the other volume must not keep the package out.
TEST(RenameFile, ALeftOverPartialCopyIsReplacedByTheWholeFile) {
    if (other_drive().empty()) {
        GTEST_SKIP() << "no other volume mapped";
    }
    scratch_folder source;
    scratch_folder destination(other_drive());
    const std::string bytes = package_bytes(100000);
    write_file(source / L"package.nsp", bytes);
    write_file(destination / (L"Quest.nsp" + partial_suffix), "the first half of a copy");

    std::error_code reason;
    EXPECT_TRUE(rename_file(source / L"package.nsp", destination / L"Quest.nsp", reason));
    EXPECT_EQ(tree(destination.path()), std::vector<std::wstring>{L"Quest.nsp"});
    EXPECT_EQ(read_file(destination / L"Quest.nsp"), bytes);
    EXPECT_FALSE(exists(source / L"package.nsp"));
}

// Across volumes the source is deleted last; when that is refused, the copy goes again, so that
// the package exists once.
TEST(RenameFile, ASourceThatCannotBeDeletedStaysTheOnlyCopy) {
    if (other_drive().empty()) {
        GTEST_SKIP() << "no other volume mapped";
    }
    scratch_folder source;
    scratch_folder destination(other_drive());
    write_file(source / L"package.nsp", "the package");
    set_read_only(source / L"package.nsp", true);

    std::error_code reason;
    EXPECT_FALSE(rename_file(source / L"package.nsp", destination / L"Quest.nsp", reason));
    EXPECT_EQ(reason, std::errc::permission_denied);
    set_read_only(source / L"package.nsp", false);
    EXPECT_EQ(read_file(source / L"package.nsp"), "the package");
    EXPECT_TRUE(tree(destination.path()).empty());
}

// The title list as the program reads it from the current directory.
title_table table_from(const std::wstring& lines) {
    scratch_folder folder;
    std::string bytes = "\xff\xfe";
    for (wchar_t c : lines) {
        bytes += static_cast<char>(c & 0xff);
        bytes += static_cast<char>(c >> 8);
    }
    write_file(folder / L"titles.dat", bytes);
    wchar_t saved[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, saved);
    SetCurrentDirectoryW(folder.path().c_str());
    title_table table;
    load_title_table(table);
    parse_title_lines(table);
    SetCurrentDirectoryW(saved);
    return table;
}

TEST(RenamePackage, ADestinationRemovedDuringTheRunTakesNothing) {
    const title_table table = table_from(L"| 0100A5C000001000 || Quest || Rev 1 || Eur || \n");
    scratch_folder root;
    write_file(root / L"tool\\0100A5C000001000.nsp", "the package");
    make_folders(root / L"out");
    ASSERT_EQ(captured_output([&] {
                  EXPECT_EQ(
                      rename_package(root / L"tool\\0100A5C000001000.nsp", root / L"out", table),
                      1);
              }),
              "\r\n\r\nRENAMED: 0100A5C000001000.nsp to Quest (Rev 1) NX_Eur.nsp\r\n\r\n");

    write_file(root / L"tool\\0100A5C000001000.nsp", "the next package");
    remove_tree(root / L"out");
    EXPECT_EQ(captured_output([&] {
                  EXPECT_EQ(
                      rename_package(root / L"tool\\0100A5C000001000.nsp", root / L"out", table),
                      0);
              }),
              "");
    EXPECT_EQ(read_file(root / L"tool\\0100A5C000001000.nsp"), "the next package");
    EXPECT_FALSE(exists(root / L"out"));
}

// A redirected output holds the ANSI code page (1252 here).
TEST(WideOutput, ACharacterTheCodePageLacksIsReplacedAndLaterTextStillAppears) {
    const std::string out = captured_output([] {
        platform::write_wide(L"one \u3042 \xe9\n");
        platform::write_narrow("narrow\n");
        platform::write_wide(L"lone \xd800 half\n");
        platform::write_wide(L"two\n");
        platform::write_narrow("end\n");
    });
    EXPECT_EQ(out, "one ? \xe9\r\nnarrow\r\nlone ? half\r\ntwo\r\nend\r\n");
}

} // namespace
