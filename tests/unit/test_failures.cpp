// The failures that end a run or keep a package where it is, each reached through a system that
// fails where a test says: a real one seldom does.
#include "aside.hpp"
#include "checks.hpp"
#include "convert.hpp"
#include "organize.hpp"

#include "capture.hpp"
#include "console_report.hpp"
#include "expected_messages.hpp"
#include "faulty_system.hpp"
#include "files.hpp"
#include "pfs0.hpp"
#include "text.hpp"
#include "title_list.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace support;

namespace {

const std::wstring alpha = L"0100000000001000";

// The text of the error that `action` ends the run with, and what it said before; a failure of
// the test when it ends no run.
struct ending {
    std::string error;
    std::string output;
};

ending run_ending(const std::function<void()>& action) {
    ending ended;
    try {
        ended.output = captured_output(action);
        ADD_FAILURE() << "the run went on";
    } catch (const std::runtime_error& error) {
        ended.error = error.what();
    }
    return ended;
}

// The title list as the program reads it from the current directory.
title_table title_table_of(const std::vector<title_row>& rows) {
    scratch_folder folder;
    write_title_list(folder / L"titles.dat", rows);
    const current_directory in_folder(folder.path());
    title_table table;
    system_interface system;
    load_title_table(system, table);
    parse_title_lines(table);
    return table;
}

// A converter in its folder with a package waiting beside it, an image and a destination, all
// checked as a run checks them.
class Failures : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(root / L"tool\\4nxci.exe", "any file will do");
        write_file(waiting, "waiting");
        write_file(image, "");
        make_folders(root / L"out");
        std::optional<run_paths> checked;
        EXPECT_EQ(captured_output([&] {
                      checked = check_paths(system, root / L"images", root / L"out",
                                            root / L"tool\\4nxci.exe");
                  }),
                  "");
        ASSERT_TRUE(checked);
        paths = *checked;
    }

    // A converter that writes a package and then ends as `end` says.
    void convert_with(const std::wstring& package, result<platform::process_exit> end) {
        system.on_run_process = [package, end](const std::vector<std::wstring>&,
                                               const std::wstring&) {
            write_file(package, "written by the converter");
            return end;
        };
    }

    conversion convert() {
        return convert_image(system, paths, state, *report, image).how;
    }

    scratch_folder root;
    const std::wstring tool = root / L"tool";
    const std::wstring waiting = tool + L"\\waiting.nsp";
    const std::wstring made = tool + L"\\" + alpha + L".nsp";
    const std::wstring note = tool + L"\\quorvane-conversion.pending";
    const std::wstring image = root / L"images\\a.xci";
    faulty_system system;
    run_paths paths;
    run_state state;
    // Made anew where a test starts a run afresh.
    std::unique_ptr<console_reporter> report = std::make_unique<console_reporter>();
};

// The converter may still be writing: nothing judges its package now, and the note stays, so
// that the next run sets aside what it left.
TEST_F(Failures, AWaitForTheConverterThatFailsEndsTheRunAndLeavesTheNote) {
    convert_with(made, platform::process_exit(std::make_error_code(std::errc::permission_denied)));
    const ending ended = run_ending([&] { static_cast<void>(convert()); });
    EXPECT_EQ(ended.error, "COULD NOT WAIT FOR 4nxci TO FINISH: " + ansi(image));
    EXPECT_EQ(read_file(made), "written by the converter");
    ASSERT_TRUE(exists(note));

    EXPECT_EQ(
        captured_output([&] { set_aside_interrupted_conversion(system.real, tool, *report); }),
        crlf(set_aside(alpha + L".nsp.quorvane-failed")));
    EXPECT_EQ(tree(tool), (std::vector<std::wstring>{alpha + L".nsp.quorvane-failed", L"4nxci.exe",
                                                     L"waiting.nsp"}));
}

// The converter exited, but what it left running was still running at the bound and was ended:
// the image fails with that reason, whatever the converter's own status would have been, and its
// package is set aside; the run goes on.
TEST_F(Failures, LeftoversEndedPastTheBoundFailTheImage) {
    convert_with(made, platform::process_exit(std::make_error_code(std::errc::timed_out)));
    conversion done = conversion::converted;
    EXPECT_EQ(captured_output([&] { done = convert(); }),
              crlf(conversion_failed(L"a.xci", left_running_ended) +
                   set_aside(alpha + L".nsp.quorvane-failed") + resuming));
    EXPECT_EQ(done, conversion::failed);
    EXPECT_EQ(report->tally().images_failed, std::vector<std::wstring>{L"a.xci"});
    EXPECT_EQ(read_file(waiting), "waiting");
    EXPECT_FALSE(exists(note));
}

struct rename_failure {
    std::string name;
    std::errc reason;
    int failed_tries;          // the renames that fail before the real ones go on; -1: every one
    std::wstring set_aside_as; // empty when it cannot be set aside
    std::string said;          // the reason that the error gives, when it cannot
};

// A failed conversion's package that cannot be set aside must not stay under a name that a pass
// takes: the run ends, the note stays for the next run. A name taken since it was found free
// gives way to the next one.
TEST_F(Failures, APackageThatCannotBeSetAsideEndsTheRun) {
    const rename_failure cases[] = {
        {"refused", std::errc::permission_denied, -1, L"", "ACCESS DENIED"},
        {"in use", std::errc::device_or_resource_busy, -1, L"", "FILE IN USE"},
        {"name taken meanwhile", std::errc::file_exists, 2, L".quorvane-failed-3", ""},
    };
    for (const rename_failure& c : cases) {
        int tries = 0;
        system.on_rename_once_released = [&](const std::wstring& from, const std::wstring& to) {
            if (c.failed_tries < 0 || tries++ < c.failed_tries) {
                return result<void>(std::make_error_code(c.reason));
            }
            return system.real.rename_once_released(from, to);
        };
        convert_with(made, platform::process_exit(1u));
        if (c.set_aside_as.empty()) {
            const ending ended = run_ending([&] { static_cast<void>(convert()); });
            EXPECT_EQ(ended.error, "COULD NOT SET ASIDE THE PACKAGE OF A FAILED CONVERSION (" +
                                       c.said + "): " + ansi(made))
                << c.name;
            EXPECT_EQ(read_file(made), "written by the converter") << c.name;
            EXPECT_TRUE(exists(note)) << c.name;
        } else {
            conversion done = conversion::converted;
            EXPECT_EQ(captured_output([&] { done = convert(); }),
                      crlf(conversion_failed(L"a.xci", "EXIT STATUS 1") +
                           set_aside(alpha + L".nsp" + c.set_aside_as) + resuming))
                << c.name;
            EXPECT_EQ(done, conversion::failed) << c.name;
            EXPECT_FALSE(exists(made)) << c.name;
            EXPECT_FALSE(exists(note)) << c.name;
        }
        EXPECT_EQ(read_file(waiting), "waiting") << c.name;
        remove_tree(made);
        remove_tree(note);
    }
}

// Part of a folder is never taken for all of it: a package not noted before a conversion would
// be set aside as the converter's, one not seen after a failed conversion would be filed.
TEST_F(Failures, AListingThatFailsHalfWayEndsTheRunInEveryPassThatLists) {
    write_file(tool + L"\\a\\first.nsp", "");
    write_file(tool + L"\\b\\second.nsp", "");
    write_file(root / L"images\\b\\b.xci", "");
    system.on_read_folder = [&](const std::wstring& folder) {
        if (file_name(folder) == L"b") {
            return faulty_system::entries(std::make_error_code(std::errc::permission_denied));
        }
        return system.real.read_folder(folder);
    };
    const package_states before = note_packages(system.real, tool);
    remove_tree(note);
    const title_table table;
    const struct {
        std::string pass;
        std::function<void()> action;
        std::wstring folder;
        bool with_note; // a whole note of a killed run, so that its conversion is judged
    } passes[] = {
        {"note", [&] { static_cast<void>(note_packages(system, tool)); }, tool, false},
        {"conversion", [&] { static_cast<void>(convert()); }, tool, false},
        {"failed conversion", [&] { set_aside_changed_packages(system, tool, before, *report); },
         tool, false},
        {"killed conversion", [&] { set_aside_interrupted_conversion(system, tool, *report); },
         tool, true},
        {"organize",
         [&] { static_cast<void>(organize_packages(system, paths, table, state, *report)); }, tool,
         false},
        {"images", [&] { static_cast<void>(images_of(system, paths)); }, root / L"images", false},
    };
    for (const auto& pass : passes) {
        std::vector<std::wstring> files = {L"4nxci.exe", L"a\\",           L"a\\first.nsp",
                                           L"b\\",       L"b\\second.nsp", L"waiting.nsp"};
        if (pass.with_note) {
            write_file(note, std::string("e\0n\0d\0\n\0", 8));
            files.insert(files.end() - 1, L"quorvane-conversion.pending");
        }
        const ending ended = run_ending(pass.action);
        EXPECT_EQ(ended.error, "COULD NOT READ THE FOLDER (ACCESS DENIED): " + ansi(pass.folder))
            << pass.pass;
        EXPECT_EQ(ended.output, "") << pass.pass;
        EXPECT_EQ(tree(tool), files) << pass.pass;
        remove_tree(note);
    }
    EXPECT_TRUE(tree(root / L"out").empty());
}

struct deletion_failure {
    std::string name;
    std::errc reason;
    std::string said;
};

// Across volumes the package is copied, and only then its original deleted. When that deletion
// fails, or is reported done while the file is still there (as Wine reports it on a read-only
// volume, which the platform then refuses), the copy goes again: the package stays whole in one
// place, with its line.
TEST_F(Failures, ADeletionThatDoesNotHappenLeavesThePackageInOnePlace) {
    const title_table table = title_table_of({{alpha, L"Alpha", L"Rev 1", L"Eur"}});
    const deletion_failure cases[] = {
        {"refused", std::errc::permission_denied, "ACCESS DENIED"},
        {"reported done, not done", std::errc::read_only_file_system, "VOLUME READ-ONLY"},
    };
    for (const deletion_failure& c : cases) {
        write_file(made, "the package");
        // The destination stands for another volume: the rename says so, and the copy follows.
        system.on_rename_within_volume = [&](const std::wstring& from, const std::wstring& to) {
            if (from == made) {
                return result<void>(std::make_error_code(std::errc::cross_device_link));
            }
            return system.real.rename_within_volume(from, to);
        };
        system.on_delete_file = [&](const std::wstring& path) {
            if (path == made) {
                return result<platform::deletion>(std::make_error_code(c.reason));
            }
            return system.real.delete_file(path);
        };
        std::optional<std::wstring> filed = L"";
        EXPECT_EQ(captured_output([&] {
                      filed = file_package(system, made, paths.destination, table, state, *report);
                  }),
                  crlf(not_moved(alpha + L".nsp", c.said)))
            << c.name;
        EXPECT_FALSE(filed) << c.name;
        EXPECT_EQ(read_file(made), "the package") << c.name;
        EXPECT_TRUE(tree(root / L"out").empty()) << c.name;
        report = std::make_unique<console_reporter>();
    }
}

struct header_failure {
    std::string name;
    std::optional<std::errc> read_refused;   // the read of its first bytes
    std::optional<std::errc> rename_refused; // its setting aside
    std::string said;
    bool cut_short;
    bool set_aside;
};

// A package whose own header shows it cut short is never filed: it is set aside and noted in the
// run's state. One whose header cannot be read, or that cannot be set aside, stays where it is,
// named once with the reason; the run goes on, as nothing of it was filed.
TEST_F(Failures, APackageThatIsCutShortOrCannotBeJudgedIsNeverFiled) {
    const title_table table = title_table_of({{alpha, L"Alpha", L"Rev 1", L"Eur"}});
    const std::vector<pfs0_entry> files = {{"a.nca", 5000}, {"a.cnmt.xml", 300}};
    const std::wstring failed = made + L".quorvane-failed";
    const header_failure cases[] = {
        {"whole", std::nullopt, std::nullopt, renamed(alpha + L".nsp", L"Alpha (Rev 1) NX_Eur.nsp"),
         false, false},
        {"cut short", std::nullopt, std::nullopt, cut_short(alpha + L".nsp.quorvane-failed"), true,
         true},
        {"cut short, held", std::nullopt, std::errc::device_or_resource_busy,
         not_moved(alpha + L".nsp", "FILE IN USE"), true, false},
        {"its header unreadable", std::errc::permission_denied, std::nullopt,
         not_moved(alpha + L".nsp", "ACCESS DENIED"), false, false},
    };
    for (const header_failure& c : cases) {
        report = std::make_unique<console_reporter>();
        remove_tree(root / L"out");
        make_folders(root / L"out");
        const std::string bytes =
            c.cut_short ? pfs0_package(files).substr(0, 4000) : pfs0_package(files);
        write_file(made, bytes);
        system.on_read_file_start = [&](const std::wstring& path, std::size_t limit) {
            if (c.read_refused) {
                return result<platform::file_start>(std::make_error_code(*c.read_refused));
            }
            return system.real.read_file_start(path, limit);
        };
        system.on_rename_once_released = [&](const std::wstring& from, const std::wstring& to) {
            if (c.rename_refused) {
                return result<void>(std::make_error_code(*c.rename_refused));
            }
            return system.real.rename_once_released(from, to);
        };
        // A package that stays is offered again by the next pass, which says nothing of it.
        const bool stays = !c.set_aside && c.said.rfind("\n\nRENAMED", 0) != 0;
        for (int pass = 0; pass < (stays ? 2 : 1); ++pass) {
            std::optional<std::wstring> filed;
            EXPECT_EQ(captured_output([&] {
                          filed =
                              file_package(system, made, paths.destination, table, state, *report);
                      }),
                      pass == 0 ? crlf(c.said) : "")
                << c.name << ", pass " << pass;
            EXPECT_EQ(filed.has_value(), pass == 0 && !c.cut_short && !c.read_refused)
                << c.name << ", pass " << pass;
        }
        EXPECT_EQ(exists(failed), c.set_aside) << c.name;
        // The tally counts it among the packages left, with its reason, under its name now.
        std::map<std::wstring, staying_reason> staying;
        if (c.set_aside) {
            staying[failed] = staying_reason::cut_short;
        } else if (stays) {
            staying[made] = staying_reason::not_moved;
        }
        EXPECT_EQ(report->tally().packages_staying, staying) << c.name;
        if (!stays && !c.set_aside) {
            EXPECT_TRUE(read_file(root / L"out\\Alpha (Rev 1) NX_Eur.nsp") == bytes) << c.name;
        } else {
            EXPECT_TRUE(read_file(c.set_aside ? failed : made) == bytes) << c.name;
            EXPECT_TRUE(tree(root / L"out").empty()) << c.name;
        }
        remove_tree(made);
        remove_tree(failed);
    }
}

// A package whose new name holds the same bytes goes as a duplicate only once it is deleted:
// one that cannot be stays, as any package whose name is taken, and counts as no duplicate.
TEST_F(Failures, ADuplicateThatCannotBeDeletedStaysWithItsLine) {
    const title_table table = title_table_of({{alpha, L"Alpha", L"Rev 1", L"Eur"}});
    const std::wstring filed = root / L"out\\Alpha (Rev 1) NX_Eur.nsp";
    write_file(made, "the same bytes");
    write_file(filed, "the same bytes");
    state.skip_converted = true;
    system.on_delete_file = [&](const std::wstring& path) {
        if (path == made) {
            return result<platform::deletion>(std::make_error_code(std::errc::permission_denied));
        }
        return system.real.delete_file(path);
    };
    std::optional<std::wstring> filed_as;
    EXPECT_EQ(captured_output([&] {
                  filed_as = file_package(system, made, paths.destination, table, state, *report);
              }),
              crlf(not_moved(alpha + L".nsp", "NAME TAKEN")));
    EXPECT_EQ(read_file(made), "the same bytes");
    EXPECT_EQ(report->tally().duplicates_removed, 0u);
    EXPECT_FALSE(filed_as);

    system.on_delete_file = nullptr;
    report = std::make_unique<console_reporter>();
    EXPECT_EQ(captured_output([&] {
                  filed_as = file_package(system, made, paths.destination, table, state, *report);
              }),
              crlf(duplicate_removed(alpha + L".nsp", L"Alpha (Rev 1) NX_Eur.nsp")));
    EXPECT_FALSE(exists(made));
    EXPECT_EQ(read_file(filed), "the same bytes");
    EXPECT_EQ(report->tally().duplicates_removed, 1u);
    EXPECT_EQ(filed_as, std::optional<std::wstring>(L"Alpha (Rev 1) NX_Eur.nsp"));
}

struct ctrl_c_moment {
    std::string name;
    std::wstring leftover; // in the work folder, for the cleanup to delete; empty: none
    bool during_cleanup;   // pressed as the leftover goes, else while the converter runs
    std::string said;
    std::vector<std::wstring> tool_after;
};

// Ctrl+C reaches the converter too, which may end with 0 all the same: whatever it left is set
// aside, never filed as whole. Pressed while the work folder is cleared, no converter starts.
// Either way the image is where the run stopped.
TEST_F(Failures, CtrlCDuringAConversionStopsTheRunAtItsImage) {
    const std::wstring leftover = tool + L"\\4nxci_extracted_xci\\left.nca";
    const ctrl_c_moment cases[] = {
        {"while the converter runs",
         L"",
         false,
         crlf(set_aside(alpha + L".nsp.quorvane-failed")),
         {alpha + L".nsp.quorvane-failed", L"4nxci.exe", L"waiting.nsp"}},
        {"during the cleanup",
         leftover,
         true,
         "",
         {L"4nxci.exe", L"4nxci_extracted_xci\\", L"waiting.nsp"}},
    };
    for (const ctrl_c_moment& c : cases) {
        faulty_system pressed;
        if (!c.leftover.empty()) {
            write_file(c.leftover, "");
        }
        pressed.on_delete_file = [&](const std::wstring& path) {
            if (c.during_cleanup && path == c.leftover) {
                pressed.press_ctrl_c();
            }
            return pressed.real.delete_file(path);
        };
        bool started = false;
        pressed.on_run_process = [&](const std::vector<std::wstring>&, const std::wstring&) {
            started = true;
            write_file(made, "written by the converter");
            if (!c.during_cleanup) {
                pressed.press_ctrl_c();
            }
            return result<platform::process_exit>(platform::process_exit(0u));
        };
        run_state stopped;
        conversion done = conversion::converted;
        console_reporter told;
        EXPECT_EQ(captured_output(
                      [&] { done = convert_image(pressed, paths, stopped, told, image).how; }),
                  c.said)
            << c.name;
        EXPECT_EQ(done, conversion::stopped) << c.name;
        EXPECT_EQ(started, !c.during_cleanup) << c.name;
        EXPECT_EQ(stopped.stopped_at, image) << c.name;
        EXPECT_EQ(told.tally().images_converted, 0u) << c.name;
        EXPECT_EQ(tree(tool), c.tool_after) << c.name;
        remove_tree(tool + L"\\" + alpha + L".nsp.quorvane-failed");
        remove_tree(paths.work_folder);
    }
}

// A copy to another volume that Ctrl+C abandons leaves the package whole where it was and no
// part of it in the destination; the package is where the run stopped.
TEST_F(Failures, CtrlCDuringACopyToAnotherVolumeLeavesThePackageWhereItWas) {
    const title_table table = title_table_of({{alpha, L"Alpha", L"Rev 1", L"Eur"}});
    write_file(made, "the package");
    system.on_rename_within_volume = [&](const std::wstring& from, const std::wstring& to) {
        if (from == made) {
            system.press_ctrl_c();
            return result<void>(std::make_error_code(std::errc::cross_device_link));
        }
        return system.real.rename_within_volume(from, to);
    };
    std::optional<std::wstring> filed;
    EXPECT_EQ(captured_output([&] {
                  filed = file_package(system, made, paths.destination, table, state, *report);
              }),
              "");
    EXPECT_FALSE(filed);
    EXPECT_EQ(read_file(made), "the package");
    EXPECT_TRUE(tree(root / L"out").empty());
    EXPECT_EQ(state.stopped_at, made);
}

} // namespace
