// Listing the files below a folder and the extension filter.
#include "listing.hpp"

#include "capture.hpp"
#include "files.hpp"
#include "text.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace support;

namespace {

// Runs list_files on folders made on disk, and filter_by_extension on literal paths that need no
// file. The order in which a listing meets the folders is left open: results are sorted before
// they are compared, and adjacent() then checks that a folder's paths stay together. The filter's
// results are compared unsorted, since it has to keep the order.
std::vector<std::wstring> sorted(std::vector<std::wstring> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Whether the paths that begin with `prefix` stand next to each other in the list.
bool adjacent(const path_list& paths, const std::wstring& prefix) {
    const auto starts = [&](const std::wstring& path) { return path.rfind(prefix, 0) == 0; };
    // Three searches in a row: the first match, the end of that run, then a match after the end. A
    // list without a match passes too, so the content has to be checked apart.
    const auto first = std::find_if(paths.begin(), paths.end(), starts);
    const auto after = std::find_if_not(first, paths.end(), starts);
    return std::find_if(after, paths.end(), starts) == paths.end();
}

system_interface system;

path_list listed(const std::wstring& folder) {
    const result<path_list> files = list_files(system, folder);
    // A failure is recorded and an empty list returned; ASSERT_TRUE cannot stand here, as it
    // returns without a value.
    EXPECT_TRUE(files) << utf8(folder) << ": " << files.error().message();
    return files ? *files : path_list{};
}

TEST(ListFiles, AnUnusableFolderGivesNothingSilently) {
    scratch_folder root;
    make_folders(root / L"empty");
    write_file(root / L"file.xci", "");
    for (const std::wstring& folder : {root / L"empty", root / L"missing", root / L"file.xci"}) {
        const result<path_list> files = list_files(system, folder);
        // Listed a second time only to catch what it prints; the result checked below is the first
        // call's.
        EXPECT_EQ(captured_output([&] { static_cast<void>(list_files(system, folder)); }), "");
        ASSERT_TRUE(files) << utf8(folder) << ": " << files.error().message();
        EXPECT_TRUE(files->empty()) << utf8(folder);
    }
}

TEST(ListFiles, EveryFileAtAnyDepthComesWhereItsFolderStands) {
    scratch_folder root;
    // The .txt files show that the listing does not filter, and game.xci is a folder, to be
    // entered in spite of its name.
    for (const wchar_t* file : {L"top.xci", L"a/one.xci", L"a/b/c/deep.xci", L"a/b/mid.txt",
                                L"game.xci/inside.xci", L"z.txt", L"\u3042.xci"}) {
        write_file(root / file, "");
    }
    make_folders(root / L"empty");
    make_folders(root / L"a/b/empty");

    const path_list files = listed(root.path());
    std::vector<std::wstring> expected;
    for (const wchar_t* file : {L"top.xci", L"a\\one.xci", L"a\\b\\c\\deep.xci", L"a\\b\\mid.txt",
                                L"game.xci\\inside.xci", L"z.txt", L"\u3042.xci"}) {
        expected.push_back(root.path() + L"\\" + file);
    }
    EXPECT_EQ(sorted(files), sorted(expected));
    // Depth first: a folder's files, those of its sub-folders included, are never split up.
    for (const wchar_t* folder : {L"\\a\\", L"\\a\\b\\", L"\\game.xci\\"}) {
        EXPECT_TRUE(adjacent(files, root.path() + folder)) << utf8(folder);
    }
    // The folder's text is taken as given; the join adds no second separator.
    EXPECT_EQ(sorted(listed(root.path() + L"\\")), sorted(expected));
}

TEST(ListFiles, AFolderLinkIsNotEnteredAndAFileLinkIsListed) {
    scratch_folder root;
    write_file(root / L"images/sub/real.xci", "");
    write_file(root / L"elsewhere/far.xci", "");
    write_file(root / L"images/target.xci", "");
    // The link up leads from images\sub back to images, so following it would go round without
    // end; away leads to far.xci, outside the listed folder. The guards are declared after root
    // and so destroyed before it.
    link_guard loop(root / L"images/sub", L"up", L"..", true);
    link_guard away(root / L"images", L"away", L"..\\elsewhere", true);
    link_guard file(root / L"images", L"file link.xci", L"target.xci", false);
    if (!loop.made() || !away.made() || !file.made()) {
        GTEST_SKIP() << "links cannot be made here";
    }
    EXPECT_EQ(sorted(listed(root / L"images")),
              sorted({root / L"images\\sub\\real.xci", root / L"images\\target.xci",
                      root / L"images\\file link.xci"}));
}

struct extension_case {
    const wchar_t* path;
    bool kept;
};

TEST(FilterByExtension, KeepsOnlyTheExactExtension) {
    // The end of the last path element decides, letter for letter: .XCI, a trailing space and a
    // dot in a folder's name do not count. A name that is only .xci is kept, where
    // std::filesystem::path would see no extension.
    const extension_case cases[] = {
        {L"C:\\lib\\game.xci", true},
        {L"C:\\lib\\GAME.XCI", false},
        {L"C:\\lib\\game.Xci", false},
        {L"C:\\lib\\a.b.xci", true},
        {L"C:\\lib\\game.xci.part", false},
        {L"C:\\lib\\xci", false},
        {L"C:\\lib\\.xci", true},
        {L"C:\\lib.xci\\game", false},
        {L"C:\\lib\\game.xci ", false},
        {L"C:\\lib\\game.xc", false},
        {L"game.xci", true},
        {L"C:game.xci", true},
    };
    for (const extension_case& c : cases) {
        EXPECT_EQ(filter_by_extension({c.path}, ".xci").size(), c.kept ? 1u : 0u) << c.path;
    }
}

TEST(FilterByExtension, KeepsOrderAndDuplicates) {
    // Out of order and with c.xci twice: dropping a.nsp has to leave c, a, c, b, so sorting or
    // removing duplicates would show.
    const path_list input = {L"C:\\c.xci", L"C:\\a.nsp", L"C:\\a.xci", L"C:\\c.xci", L"C:\\b.xci"};
    EXPECT_EQ(filter_by_extension(input, ".xci"),
              (path_list{L"C:\\c.xci", L"C:\\a.xci", L"C:\\c.xci", L"C:\\b.xci"}));
    EXPECT_EQ(filter_by_extension(input, ".nsp"), (path_list{L"C:\\a.nsp"}));
    EXPECT_TRUE(filter_by_extension({}, ".xci").empty());
}

} // namespace
