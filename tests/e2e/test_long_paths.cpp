// Paths longer than the system's old limit of 260 characters, as deep libraries have them. The
// messages show them as the user gave them.
#include "expected_messages.hpp"
#include "files.hpp"
#include "runner.hpp"
#include "stand_in.hpp"
#include "text.hpp"
#include "title_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace e2e;
using namespace support;

namespace {

const std::wstring quest = L"0100A5C000001000.nsp";
const std::wstring tale = L"0100B00000002000.nsp";
const std::wstring quest_name = L"Sample Quest (Rev 1) NX_Eur.nsp";
const std::wstring tale_name = L"Other Tale (v2) NX_USA.nsp";

// The test's own helpers reach such paths only in this form.
std::wstring unlimited(const std::wstring& path) {
    return L"\\\\?\\" + path;
}

// A folder below `base` whose path has at least `length` characters.
std::wstring deep_folder(const std::wstring& base, std::size_t length) {
    std::wstring folder = base;
    while (folder.size() < length) {
        folder += L"\\a folder of a library that lies deep";
    }
    return folder;
}

class LongPaths : public ::testing::Test {
  protected:
    void SetUp() override {
        make_folders(root / L"images");
        write_title_list(root / L"titles.dat",
                         {{L"0100a5c000001000", L"Sample Quest", L"Rev. 1", L"Eur"},
                          {L"0100B00000002000", L"Other: Tale", L"v2", L"USA"}});
    }

    run_result run_library(const std::wstring& destination, const std::wstring& converter) {
        return run_quorvane({root / L"images", destination, converter}, {root.path(), "", {}});
    }

    scratch_folder root;
};

// The destination is made folder by folder, its ".." resolved as the system resolves it, and
// both a waiting package and a converted one are moved into it.
TEST_F(LongPaths, ADestinationOf300CharactersIsMadeAndFilled) {
    const std::wstring deep = deep_folder(root.path(), 300);
    const std::wstring destination =
        deep + L"\\..\\" + deep.substr(deep.rfind(L'\\') + 1) + L"\\out";
    install_stand_in(root / L"tool");
    write_file(root / (L"tool\\" + quest), "waiting package");
    write_file(root / L"images\\a.xci", "package 0100B00000002000.nsp\n");

    run_result result = run_library(destination, root / L"tool\\4nxci.exe");
    EXPECT_EQ(result.output,
              crlf(banner + invalid_destination + ansi(destination) + attempting_to_create +
                   destination_made(destination) + renaming + renamed(quest, quest_name) +
                   converting + renaming + renamed(tale, tale_name) + tally(1, {}, 2) +
                   converted_and_organized(1, 2)));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(tree(unlimited(deep + L"\\out")), (std::vector<std::wstring>{tale_name, quest_name}));
    EXPECT_EQ(read_file(unlimited(deep + L"\\out\\" + quest_name)), "waiting package");
}

// The system starts no program by so long a path: that is said once, with the reason, and each
// image then fails. The packages waiting in that folder are still moved.
TEST_F(LongPaths, AConverterInA300CharacterFolderCannotStartAndSaysSoOnce) {
    const std::wstring folder = deep_folder(root.path(), 300);
    install_stand_in(unlimited(folder));
    write_file(unlimited(folder + L"\\" + quest), "waiting package");
    write_file(root / L"images\\a.xci", "package 0100B00000002000.nsp\n");
    write_file(root / L"images\\b.xci", "package 0100B00000002000.nsp\n");
    make_folders(root / L"out");

    const std::wstring converter = folder + L"\\4nxci.exe";
    run_result result = run_library(root / L"out", converter);
    EXPECT_EQ(result.output, crlf(banner + renaming + renamed(quest, quest_name) + converting +
                                  cannot_start(converter, "PATH TOO LONG") +
                                  conversion_failed(L"a.xci", "4nxci NOT STARTED") + resuming +
                                  conversion_failed(L"b.xci", "4nxci NOT STARTED") + resuming +
                                  tally(0, {L"a.xci", L"b.xci"}, 1) + processed(1)));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(tree(root / L"out"), std::vector<std::wstring>{quest_name});
}

struct converter_length_case {
    std::size_t length; // of the converter's path
    std::string output; // after the banner
};

// A folder below `base` whose path has exactly `length` characters.
std::wstring folder_of_length(const std::wstring& base, std::size_t length) {
    std::wstring folder = base;
    while (folder.size() < length) {
        folder +=
            L"\\" + std::wstring(std::min<std::size_t>(length - folder.size() - 1, 100), L'c');
    }
    return folder;
}

// Windows starts a program by a path of at most 259 characters; from 260 on the run says why it
// cannot, rather than that the converter is not there.
TEST_F(LongPaths, AConverterPathOf260CharactersOrMoreIsTooLongToStart) {
    write_file(root / L"images\\a.xci", "exit 0\n");
    make_folders(root / L"out");
    const std::wstring name = L"\\4nxci.exe";
    for (const std::size_t length : {std::size_t{259}, std::size_t{260}, std::size_t{300}}) {
        const std::wstring converter =
            folder_of_length(root / L"tool", length - name.size()) + name;
        ASSERT_EQ(converter.size(), length);
        install_stand_in(unlimited(converter.substr(0, converter.size() - name.size())));
        const std::string output = length < 260
                                       ? converting + tally({1, {L"a.xci"}}, {}, 0) + converted(1)
                                       : converting + cannot_start(converter, "PATH TOO LONG") +
                                             conversion_failed(L"a.xci", "4nxci NOT STARTED") +
                                             resuming + tally(0, {L"a.xci"}, 0) + processed(0);
        run_result result = run_library(root / L"out", converter);
        EXPECT_EQ(result.output, crlf(banner + output)) << length;
        EXPECT_EQ(result.status, 0) << length;
    }
}

} // namespace
