// Telling a whole package from one cut short by its own header.
#include "package_header.hpp"

#include "files.hpp"
#include "platform/platform.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace support;

namespace {

std::string little_endian(std::uint64_t value, std::size_t width) {
    std::string bytes;
    for (std::size_t i = 0; i < width; ++i) {
        bytes += static_cast<char>(value >> (8 * i) & 0xff);
    }
    return bytes;
}

struct entry {
    std::uint64_t offset;
    std::uint64_t size;
};

// A package's tables as they declare its files, with a string table of `strings` bytes.
std::string tables(std::uint64_t count, const std::vector<entry>& entries, std::size_t strings) {
    std::string bytes =
        "PFS0" + little_endian(count, 4) + little_endian(strings, 4) + little_endian(0, 4);
    std::uint64_t name = 0;
    for (const entry& e : entries) {
        bytes += little_endian(e.offset, 8) + little_endian(e.size, 8) + little_endian(name, 4) +
                 little_endian(0, 4);
        name += 2;
    }
    return bytes + std::string(strings, 'n');
}

// A whole package: its tables, with `name_bytes` of the string table for each file, then each
// file's data in turn.
std::string package(const std::vector<std::size_t>& sizes, std::size_t name_bytes = 2) {
    std::vector<entry> entries;
    std::uint64_t offset = 0;
    for (const std::size_t size : sizes) {
        entries.push_back({offset, size});
        offset += size;
    }
    return tables(sizes.size(), entries, name_bytes * sizes.size()) +
           std::string(static_cast<std::size_t>(offset), 'd');
}

// The first bytes of a file of `size` bytes that begins with `head`.
std::string padded(std::string head, std::size_t size) {
    head.resize(size, '\0');
    return head;
}

// Tables with the string table's size declared as `strings`, whatever follows.
std::string declaring_strings(std::string bytes, std::uint64_t strings) {
    return bytes.replace(8, 4, little_endian(strings, 4));
}

constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

struct verdict_case {
    const char* name;
    std::string head;
    std::uint64_t size;
    package_verdict verdict;
};

TEST(JudgePackage, ACutShortPackageIsToldByItsTablesAndTheDataTheyDeclare) {
    const std::string one = package({100});
    const std::string three = package({10, 2000, 7});
    const std::string empty_tables = tables(0, {}, 8);
    // The first file's data ends last: the largest end counts, not the last entry's.
    const std::string out_of_order = tables(2, {{50, 30}, {0, 10}}, 4) + std::string(80, 'd');
    const verdict_case cases[] = {
        {"one file, whole", one, one.size(), package_verdict::whole},
        {"three files, whole", three, three.size(), package_verdict::whole},
        {"three files, one byte short", three, three.size() - 1, package_verdict::cut_short},
        {"bytes after the end", one + "extra", one.size() + 5, package_verdict::whole},
        {"no files", tables(0, {}, 0), 16, package_verdict::whole},
        {"no files, a string table", empty_tables, empty_tables.size(), package_verdict::whole},
        {"no files, string table cut", empty_tables.substr(0, 20), 20, package_verdict::cut_short},
        {"largest end first, whole", out_of_order, out_of_order.size(), package_verdict::whole},
        {"largest end first, cut", out_of_order.substr(0, out_of_order.size() - 1),
         out_of_order.size() - 1, package_verdict::cut_short},
        {"file count too large", padded(tables(0xFFFFFFFF, {{0, 1}}, 2), 1000), 1000,
         package_verdict::cut_short},
        {"string table too large",
         padded(declaring_strings(tables(1, {{0, 1}}, 2), 0xFFFFFFFF), 1000), 1000,
         package_verdict::cut_short},
        {"offset plus size past 64 bits", padded(tables(1, {{most, 2}}, 2), 1000), 1000,
         package_verdict::cut_short},
        {"data end past 64 bits", padded(tables(1, {{most - 20, 10}}, 2), 1000), 1000,
         package_verdict::cut_short},
        {"not PFS0", "PFS1" + one.substr(4), one.size(), package_verdict::not_judged},
        {"lower case", "pfs0" + one.substr(4), one.size(), package_verdict::not_judged},
        {"empty", "", 0, package_verdict::cut_short},
        {"three bytes of PFS0", "PFS", 3, package_verdict::cut_short},
        {"three bytes of another form", "PFX", 3, package_verdict::not_judged},
        {"one byte of another form", "x", 1, package_verdict::not_judged},
        {"header cut", "PFS0" + little_endian(1, 4), 8, package_verdict::cut_short},
    };
    for (const verdict_case& c : cases) {
        EXPECT_EQ(judge_package(c.head, c.size), c.verdict) << c.name;
    }
}

// Every length a converter may have stopped at, from nothing (it was ended between making the file
// and writing to it) to one byte short.
TEST(JudgePackage, APackageCutAtAnyLengthIsCutShort) {
    const std::string whole = package({5, 1, 9});
    for (std::size_t length = 0; length <= whole.size(); ++length) {
        const package_verdict expected =
            length < whole.size() ? package_verdict::cut_short : package_verdict::whole;
        EXPECT_EQ(judge_package(whole.substr(0, length), length), expected) << length;
    }
}

// A damaged header may declare tables of gigabytes within a file as large: they are beyond what
// the check reads, and the package is not taken as whole.
TEST(JudgePackage, TablesBeyondTheBoundAreCutShort) {
    const std::uint64_t count = package_tables_bound / 24 + 1;
    std::string head = tables(count, {}, 0);
    head.resize(package_tables_bound, '\0');
    EXPECT_EQ(judge_package(head, std::uint64_t{1} << 40), package_verdict::cut_short);
    // Tables just inside the bound are read and judged.
    const std::uint64_t fitting = (package_tables_bound - 16) / 24;
    head = tables(fitting, {}, 0);
    head.resize(package_tables_bound, '\0');
    EXPECT_EQ(judge_package(head, std::uint64_t{1} << 40), package_verdict::whole);
}

struct file_case {
    const char* name;
    std::string bytes;
    package_verdict verdict;
};

TEST(CheckPackage, ReadsOnlyTheTablesOfAFileAndJudgesIt) {
    system_interface system;
    scratch_folder root;
    // Larger than the bound, so that the read stops there and the size still counts.
    const std::string large = package({package_tables_bound, 3});
    // Tables of 12 KiB, 200 files with long names: well within the bound, and read whole.
    const std::string many = package(std::vector<std::size_t>(200, 5), 40);
    const file_case cases[] = {
        {"whole", large, package_verdict::whole},
        {"cut", large.substr(0, large.size() - 1), package_verdict::cut_short},
        {"200 files, whole", many, package_verdict::whole},
        {"200 files, cut", many.substr(0, many.size() - 1), package_verdict::cut_short},
        {"not PFS0", "plain bytes", package_verdict::not_judged},
    };
    for (const file_case& c : cases) {
        write_file(root / L"package.nsp", c.bytes);
        const result<package_verdict> checked = check_package(system, root / L"package.nsp");
        ASSERT_TRUE(checked) << c.name;
        EXPECT_EQ(*checked, c.verdict) << c.name;
    }
    const result<package_verdict> gone = check_package(system, root / L"gone.nsp");
    EXPECT_EQ(gone.error(), std::errc::no_such_file_or_directory);
}

} // namespace
