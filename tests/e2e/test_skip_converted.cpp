// Runs with --skip-converted: the record of conversions in the destination, the images that a
// second run passes over or converts again, and the duplicates it removes.
#include "expected_messages.hpp"
#include "files.hpp"
#include "runner.hpp"
#include "stand_in.hpp"
#include "text.hpp"
#include "title_list.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace e2e;
using namespace support;

namespace {

const std::wstring alpha = L"0100000000001000";
const std::wstring beta = L"0100000000002000";
const std::wstring gamma = L"0100000000003000";
const std::wstring unlisted = L"0100000000009000";

std::wstring nsp(const std::wstring& id) {
    return id + L".nsp";
}

std::wstring filed_name(const std::wstring& id) {
    return id == alpha  ? L"Alpha (v1) NX_Eur.nsp"
           : id == beta ? L"Beta (v1) NX_Eur.nsp"
                        : L"Gamma (v1) NX_Eur.nsp";
}

std::string makes(const std::wstring& id, const std::string& more = "") {
    return "package " + utf8(nsp(id)) + "\n" + more;
}

// A library of three images, each making one package of a listed title, the stand-in converter
// and a title list.
class SkipConverted : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(image(L"a"), makes(alpha));
        write_file(image(L"b"), makes(beta));
        write_file(image(L"c"), makes(gamma));
        make_folders(root / L"out");
        write_title_list(root / L"titles.dat", {{alpha, L"Alpha", L"v1", L"Eur"},
                                                {beta, L"Beta", L"v1", L"Eur"},
                                                {gamma, L"Gamma", L"v1", L"Eur"}});
    }

    std::wstring image(const std::wstring& name) const {
        return root / (L"images\\" + name + L".xci");
    }

    run_result run_library(bool skip = true) {
        remove_tree(converter_log_path(root / L"tool"));
        std::vector<std::wstring> line = {L"images", L"out", converter};
        if (skip) {
            line.emplace_back(L"--skip-converted");
        }
        return run_quorvane(line, {root.path(), "", {}});
    }

    // The images that the last run converted, in order.
    std::vector<std::wstring> converted_images() const {
        std::vector<std::wstring> images;
        for (const converter_run& run : converter_log(root / L"tool")) {
            images.push_back(run.arguments.at(0));
        }
        return images;
    }

    std::vector<std::wstring> sorted_images() const {
        std::vector<std::wstring> images = converted_images();
        std::sort(images.begin(), images.end());
        return images;
    }

    // The first run, which converts and files every image and records each conversion.
    void convert_library() {
        const run_result first = run_library();
        ASSERT_EQ(first.status, 0);
        ASSERT_EQ(converted_images().size(), 3u) << first.output;
        ASSERT_EQ(tree(root / L"out"),
                  (std::vector<std::wstring>{filed_name(alpha), filed_name(beta), filed_name(gamma),
                                             L"quorvane-converted.txt"}));
        order = converted_images();
    }

    std::string record() const {
        return read_file(root / L"out\\quorvane-converted.txt");
    }

    scratch_folder root;
    const std::wstring converter = install_stand_in(root / L"tool");
    // The order in which the first run converted the images, which later runs keep.
    std::vector<std::wstring> order;
};

TEST_F(SkipConverted, ASecondRunOverAnUnchangedLibraryConvertsNothing) {
    convert_library();
    const std::string recorded = record();
    const std::vector<tree_entry> before = tree_contents(root / L"out");

    const run_result second = run_library();
    std::string skipped_lines;
    for (const std::wstring& done : order) {
        skipped_lines += skipped(done);
    }
    EXPECT_EQ(second.output,
              crlf(banner + converting + skipped_lines + tally(0, {}, 0, {}, 3) + processed(0)));
    EXPECT_EQ(second.status, 0);
    EXPECT_TRUE(converted_images().empty());
    EXPECT_EQ(tree_contents(root / L"out"), before);
    EXPECT_EQ(record(), recorded);
}

TEST_F(SkipConverted, OnlyTheImageThatChangedIsConvertedAgain) {
    convert_library();
    // b's content, and so its size, changes; c is written again, only its time changes. Both
    // make the same package as before, now a duplicate of the one filed.
    write_file(image(L"b"), makes(beta, "print again\n"));
    set_last_written(image(L"c"), last_written(image(L"c")) + 20'000'000);

    const run_result second = run_library();
    EXPECT_EQ(sorted_images(), (std::vector<std::wstring>{image(L"b"), image(L"c")}));
    std::string lines = converting;
    for (const std::wstring& done : order) {
        if (done == image(L"a")) {
            lines += skipped(done);
        } else if (done == image(L"b")) {
            lines += "again\n" + renaming + duplicate_removed(nsp(beta), filed_name(beta));
        } else {
            lines += renaming + duplicate_removed(nsp(gamma), filed_name(gamma));
        }
    }
    EXPECT_EQ(second.output, crlf(banner + lines + tally(2, {}, 0, {}, 1, 2) + converted(2)));
    EXPECT_TRUE(tree(root / L"tool").size() == 2u) << "a duplicate stayed beside the converter";

    // Their new entries count: a third run converts nothing.
    run_library();
    EXPECT_TRUE(converted_images().empty());
}

// Windows takes a path in any case, and so does the record.
TEST_F(SkipConverted, TheImagesAreFoundWhateverTheCaseOfTheFolderTyped) {
    convert_library();
    remove_tree(converter_log_path(root / L"tool"));
    const run_result second =
        run_quorvane({L"IMAGES", L"Out", converter, L"--skip-converted"}, {root.path(), "", {}});
    EXPECT_EQ(second.status, 0);
    EXPECT_TRUE(converted_images().empty()) << second.output;
}

TEST_F(SkipConverted, AnImageWhosePackageWasDeletedIsConvertedAgain) {
    convert_library();
    remove_tree(root / L"out" + L"\\" + filed_name(beta));

    const run_result second = run_library();
    EXPECT_EQ(converted_images(), std::vector<std::wstring>{image(L"b")});
    EXPECT_NE(second.output.find(crlf(renamed(nsp(beta), filed_name(beta)))), std::string::npos)
        << second.output;
    EXPECT_TRUE(exists(root / L"out" + L"\\" + filed_name(beta)));
    run_library();
    EXPECT_TRUE(converted_images().empty());
}

// A kill while an entry was written leaves it cut at any byte: that entry counts as none, and
// the entry written after it still counts.
TEST_F(SkipConverted, ARecordCutInTheMiddleOfAnEntryIsReadForTheRest) {
    convert_library();
    const std::string whole = record();
    const std::size_t last_entry = whole.rfind('\n', whole.size() - 2) + 1;
    for (const std::size_t cut :
         {last_entry + 1, last_entry + 20, whole.size() - 5, whole.size() - 1}) {
        write_file(root / L"out\\quorvane-converted.txt", whole.substr(0, cut));
        run_library();
        EXPECT_EQ(converted_images(), std::vector<std::wstring>{order.back()}) << cut;
        run_library();
        EXPECT_TRUE(converted_images().empty()) << cut;
    }
}

TEST_F(SkipConverted, ADuplicateOfTheSameBytesIsRemovedOneOfOtherBytesStays) {
    remove_tree(root / L"images");
    make_folders(root / L"images");
    write_file(root / L"out" + L"\\" + filed_name(alpha), "the same bytes");
    write_file(root / L"out" + L"\\" + filed_name(beta), "the filed bytes");
    write_file(root / L"tool\\" + nsp(alpha), "the same bytes");
    write_file(root / L"tool\\sub\\" + nsp(beta), "other bytes, same length");

    // Without the option both stay, as before.
    run_result result = run_library(false);
    EXPECT_TRUE(exists(root / L"tool\\" + nsp(alpha)));
    EXPECT_EQ(result.status, 0);

    result = run_library();
    EXPECT_TRUE(result.output.find(crlf(duplicate_removed(nsp(alpha), filed_name(alpha)))) !=
                std::string::npos)
        << result.output;
    EXPECT_TRUE(result.output.find(crlf(not_moved(nsp(beta), "NAME TAKEN"))) != std::string::npos)
        << result.output;
    EXPECT_EQ(tree(root / L"tool"),
              (std::vector<std::wstring>{L"4nxci.exe", L"sub\\", L"sub\\" + nsp(beta)}));
    EXPECT_EQ(read_file(root / L"tool\\sub\\" + nsp(beta)), "other bytes, same length");
    EXPECT_EQ(read_file(root / L"out" + L"\\" + filed_name(alpha)), "the same bytes");
    EXPECT_EQ(read_file(root / L"out" + L"\\" + filed_name(beta)), "the filed bytes");
}

TEST_F(SkipConverted, WithoutTheOptionTheRecordIsNeitherReadNorWritten) {
    run_library(false);
    EXPECT_EQ(converted_images().size(), 3u);
    EXPECT_FALSE(exists(root / L"out\\quorvane-converted.txt"));

    remove_tree(root / L"out");
    make_folders(root / L"out");
    convert_library();
    const std::string recorded = record();
    const run_result again = run_library(false);
    EXPECT_EQ(converted_images().size(), 3u);
    EXPECT_EQ(record(), recorded);
    // Every name is taken, by the same bytes: without the option the packages stay.
    for (const std::wstring& id : {alpha, beta, gamma}) {
        EXPECT_NE(again.output.find(crlf(not_moved(nsp(id), "NAME TAKEN"))), std::string::npos)
            << again.output;
        EXPECT_TRUE(exists(root / L"tool\\" + nsp(id)));
    }
}

struct no_entry_case {
    const char* name;
    std::string script;
    std::vector<title_row> rows;
    std::string waiting; // the bytes of a package of alpha's waiting beside the converter, if any
};

// A conversion whose packages did not all reach the destination gives no entry: the next run
// converts the image again.
TEST_F(SkipConverted, AnImageWithoutAWholeFilingIsConvertedAgain) {
    remove_tree(root / L"images");
    const no_entry_case cases[] = {
        {"the converter failed", makes(alpha, "exit 1\n"), {{alpha, L"Alpha", L"v1", L"Eur"}}, ""},
        {"no package", "exit 0\n", {}, ""},
        {"a package not listed", makes(unlisted), {{alpha, L"Alpha", L"v1", L"Eur"}}, ""},
        {"one of two not listed",
         makes(alpha) + makes(unlisted),
         {{alpha, L"Alpha", L"v1", L"Eur"}},
         ""},
        // The package that waited there is filed first; the image's own one of that name then
        // finds the name taken by other bytes.
        {"its package's place was filed from before",
         makes(alpha),
         {{alpha, L"Alpha", L"v1", L"Eur"}},
         "earlier bytes"},
    };
    for (const no_entry_case& c : cases) {
        remove_tree(root / L"out");
        make_folders(root / L"out");
        remove_tree(root / L"tool");
        install_stand_in(root / L"tool");
        write_title_list(root / L"titles.dat", c.rows);
        write_file(image(L"only"), c.script);
        if (!c.waiting.empty()) {
            write_file(root / L"tool\\" + nsp(alpha), c.waiting);
        }
        run_library();
        run_library();
        EXPECT_EQ(converted_images(), std::vector<std::wstring>{image(L"only")}) << c.name;
    }
}

TEST_F(SkipConverted, ARecordThatCannotBeWrittenIsSaidOnce) {
    // A record that another program holds open, sharing it with nobody: no entry can be
    // appended to it.
    const std::wstring record = root / L"out\\quorvane-converted.txt";
    write_file(record, "");
    HANDLE held = CreateFileW(record.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const run_result result = run_library();
    CloseHandle(held);
    const std::string line = crlf(record_not_written(record, "FILE IN USE"));
    const std::size_t first = result.output.find(line);
    EXPECT_NE(first, std::string::npos) << result.output;
    EXPECT_EQ(result.output.find(line, first + 1), std::string::npos) << result.output;
    EXPECT_EQ(converted_images().size(), 3u);
    EXPECT_EQ(tree(root / L"out").size(), 4u);
}

} // namespace
