// Setting aside what a conversion that did not succeed left beside the converter.
#include "aside.hpp"

#include "capture.hpp"
#include "files.hpp"
#include "messages.hpp"
#include "system_interface.hpp"
#include "text.hpp"

#include <gtest/gtest.h>

using namespace support;

namespace {

// The converter's folder with a package waiting in it, noted as a conversion starts.
class Aside : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(converter, "any file will do");
        write_file(tool + L"\\waiting.nsp", "waiting");
        before = note_packages(system, tool);
    }

    real_system system;
    scratch_folder root;
    const std::wstring tool = root / L"tool";
    const std::wstring converter = tool + L"\\4nxci.exe";
    const std::wstring note = tool + L"\\quorvane-conversion.pending";
    package_states before;
};

TEST_F(Aside, WhatAppearedOrChangedIsSetAsideAndNothingElse) {
    write_file(tool + L"\\sub\\new.nsp", "made by the failed run");
    write_file(tool + L"\\new.txt", "not a package");
    EXPECT_EQ(captured_output([&] { set_aside_changed_packages(system, tool, before); }),
              crlf(set_aside(L"new.nsp.quorvane-failed")));
    EXPECT_EQ(tree(tool), (std::vector<std::wstring>{
                              L"4nxci.exe", L"new.txt", L"quorvane-conversion.pending", L"sub\\",
                              L"sub\\new.nsp.quorvane-failed", L"waiting.nsp"}));
    drop_note(system, tool);
    EXPECT_FALSE(exists(note));
}

struct note_case {
    std::string name;
    std::size_t bytes_cut; // from the note's end, as a kill while it was written leaves it
    std::string output;
};

// A whole note means the converter started, and nobody saw it end; a note cut short means it
// never started. Either way the note goes.
TEST_F(Aside, TheNoteOfAKilledRunSetsAsideOnlyWhenItIsWhole) {
    const std::string whole = read_file(note);
    const note_case cases[] = {
        {"whole", 0, crlf(set_aside(L"waiting.nsp.quorvane-failed"))},
        {"cut short", 2, ""},
        {"empty", whole.size(), ""},
    };
    for (const note_case& c : cases) {
        write_file(note, whole.substr(0, whole.size() - c.bytes_cut));
        write_file(tool + L"\\waiting.nsp", "rewritten by the killed run");
        EXPECT_EQ(captured_output([&] { set_aside_interrupted_conversion(system, tool); }),
                  c.output)
            << c.name;
        EXPECT_FALSE(exists(note)) << c.name;
        remove_tree(tool + L"\\waiting.nsp.quorvane-failed");
    }
}

} // namespace
