// The whole run over checked paths, image by image, through a system whose converter is played
// by the test: the order of the passes, what each image tells, the counts, and where Ctrl+C
// stops it.
#include "passes.hpp"

#include "capture.hpp"
#include "checks.hpp"
#include "console_report.hpp"
#include "convert.hpp"
#include "expected_messages.hpp"
#include "faulty_system.hpp"
#include "files.hpp"
#include "messages.hpp"
#include "recording_reporter.hpp"
#include "stop.hpp"
#include "text.hpp"
#include "title_list.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>

using namespace support;

namespace {

const std::wstring waiting = L"0100000000001000";
// What the converter makes of the first, second and third image it is given.
const std::wstring made[] = {L"0100000000002000", L"0100000000003000", L"0100000000004000"};
const std::wstring name_of_waiting = L"Waiting (v1) NX_Eur.nsp";
const std::wstring names_of_made[] = {L"First (v1) NX_Eur.nsp", L"Second (v1) NX_Eur.nsp",
                                      L"Third (v1) NX_Eur.nsp"};

// What the played converter does at one start: writes its package and ends with status 0,
// ends with status 0 having written nothing, cannot be started, or is ended by Ctrl+C once it
// has written its package.
enum class start { converts, makes_nothing, refused, stopped };

// Three images, a package waiting beside the converter, a destination and a title list for all
// of them, checked as a run checks them; the converter is played, start by start.
class Passes : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(tool + L"\\4nxci.exe", "any file will do");
        write_file(tool + L"\\" + waiting + L".nsp", "waiting");
        for (const wchar_t* image : {L"a.xci", L"b.xci", L"c.xci"}) {
            write_file(root / L"images\\" + image, "");
        }
        make_folders(root / L"out");
        write_title_list(root / L"titles.dat", {{waiting, L"Waiting", L"v1", L"Eur"},
                                                {made[0], L"First", L"v1", L"Eur"},
                                                {made[1], L"Second", L"v1", L"Eur"},
                                                {made[2], L"Third", L"v1", L"Eur"}});
        const current_directory in_root(root.path());
        load_title_table(system, table);
        parse_title_lines(table);
        std::optional<run_paths> checked;
        EXPECT_EQ(captured_output([&] {
                      checked = check_paths(system, root / L"images", root / L"out",
                                            tool + L"\\4nxci.exe");
                  }),
                  "");
        ASSERT_TRUE(checked);
        paths = *checked;
        images = images_of(system.real, paths);
        ASSERT_EQ(images.size(), 3u);
    }

    // Plays the converter's starts in turn as `starts` says.
    void play(const std::vector<start>& starts) {
        system.on_run_process = [this, starts, count = std::size_t{0}](
                                    const std::vector<std::wstring>&,
                                    const std::wstring&) mutable -> result<platform::process_exit> {
            const std::size_t at = count++;
            if (starts.at(at) == start::refused) {
                return std::make_error_code(std::errc::permission_denied);
            }
            if (starts[at] == start::makes_nothing) {
                return platform::process_exit(0u);
            }
            write_file(tool + L"\\" + made[at] + L".nsp", "made");
            if (starts[at] == start::stopped) {
                system.press_ctrl_c();
                return platform::process_exit(static_cast<std::uint32_t>(interrupted_status));
            }
            return platform::process_exit(0u);
        };
    }

    int run_passes_with(run_reporter& report) {
        run_state state;
        return run_passes(system, paths, table, state, report);
    }

    std::string image(std::size_t index) const {
        return utf8(file_name(images.at(index)));
    }

    scratch_folder root;
    const std::wstring tool = root / L"tool";
    faulty_system system;
    title_table table;
    run_paths paths;
    path_list images;
};

std::string filed_event(const std::wstring& id, const std::wstring& name) {
    return "filed " + utf8(id) + ".nsp as " + utf8(name);
}

struct start_failure_case {
    std::string name;
    std::vector<start> starts;
};

// The waiting package is filed before the first image; each image that converts has its
// package filed at once; one whose converter cannot be started fails, and the run goes on. The
// reason is said at the first such start only, as every later one fails alike.
TEST_F(Passes, AConverterThatCannotBeStartedFailsItsImageAndTheRunGoesOn) {
    const start_failure_case cases[] = {
        {"on the second image", {start::converts, start::refused, start::converts}},
        {"from the second image on", {start::converts, start::refused, start::refused}},
    };
    for (const start_failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> expected = {"renaming", filed_event(waiting, name_of_waiting),
                                             "conversions of 3"};
        std::vector<std::wstring> failed;
        int converted = 0;
        for (std::size_t at = 0; at < 3; ++at) {
            expected.push_back("image " + std::to_string(at + 1) + " of 3 " + image(at));
            if (c.starts[at] == start::refused) {
                expected.insert(expected.end(),
                                {"not started (ACCESS DENIED)", "failed " + image(at), "resuming"});
                failed.push_back(file_name(images[at]));
                continue;
            }
            ++converted;
            expected.insert(expected.end(), {"converted " + image(at), "renaming",
                                             filed_event(made[at], names_of_made[at])});
        }
        expected.emplace_back("end");

        play(c.starts);
        recording_reporter recorded;
        EXPECT_EQ(run_passes_with(recorded), 0);
        EXPECT_EQ(recorded.events, expected);

        // On the console, the same run again from the start.
        remove_tree(root / L"out");
        make_folders(root / L"out");
        write_file(tool + L"\\" + waiting + L".nsp", "waiting");
        play(c.starts);
        std::string lines = renaming + renamed(waiting + L".nsp", name_of_waiting) + converting;
        bool start_failure_said = false;
        for (std::size_t at = 0; at < 3; ++at) {
            if (c.starts[at] == start::refused) {
                if (!start_failure_said) {
                    lines += cannot_start(paths.converter, "ACCESS DENIED");
                    start_failure_said = true;
                }
                lines += conversion_failed(file_name(images[at]), "4nxci NOT STARTED") + resuming;
            } else {
                lines += renaming + renamed(made[at] + L".nsp", names_of_made[at]);
            }
        }
        int status = -1;
        const std::string out = captured_output([&] {
            console_reporter console;
            status = run_passes_with(console);
        });
        EXPECT_EQ(status, 0);
        // The run's time is the one line whose bytes vary; its form has tests of its own.
        EXPECT_EQ(without_run_time(out), crlf(lines + tally(converted, failed, converted + 1) +
                                              converted_and_organized(converted, converted + 1)));
        remove_tree(root / L"out");
        make_folders(root / L"out");
        write_file(tool + L"\\" + waiting + L".nsp", "waiting");
    }
}

// A converter that says it succeeded and made no package: the image counts as converted, is
// told as one without a package, and the tally names it; the images around it file theirs.
TEST_F(Passes, AnImageConvertedWithoutAPackageIsToldAndNamedInTheTally) {
    play({start::converts, start::makes_nothing, start::converts});
    recording_reporter recorded;
    EXPECT_EQ(run_passes_with(recorded), 0);
    EXPECT_EQ(
        recorded.events,
        (std::vector<std::string>{
            "renaming", filed_event(waiting, name_of_waiting), "conversions of 3",
            "image 1 of 3 " + image(0), "converted " + image(0), "renaming",
            filed_event(made[0], names_of_made[0]), "image 2 of 3 " + image(1),
            "converted " + image(1), "without a package " + image(1), "image 3 of 3 " + image(2),
            "converted " + image(2), "renaming", filed_event(made[2], names_of_made[2]), "end"}));

    remove_tree(root / L"out");
    make_folders(root / L"out");
    write_file(tool + L"\\" + waiting + L".nsp", "waiting");
    play({start::converts, start::makes_nothing, start::converts});
    const std::string out = captured_output([&] {
        console_reporter console;
        EXPECT_EQ(run_passes_with(console), 0);
    });
    EXPECT_EQ(without_run_time(out),
              crlf(renaming + renamed(waiting + L".nsp", name_of_waiting) + converting + renaming +
                   renamed(made[0] + L".nsp", names_of_made[0]) + renaming +
                   renamed(made[2] + L".nsp", names_of_made[2]) +
                   tally({3, {file_name(images[1])}}, {}, 3) + converted_and_organized(3, 4)));
}

// Ctrl+C during the second image's conversion: what that conversion left is set aside, the
// third image never starts, and the run ends with Ctrl+C's status, naming where it stopped.
TEST_F(Passes, CtrlCDuringTheSecondImageStopsTheRunThere) {
    const interrupt_scope interrupts(system);
    play({start::converts, start::stopped, start::converts});
    int status = -1;
    const std::string out = captured_output([&] {
        console_reporter console;
        status = run_passes_with(console);
    });
    EXPECT_EQ(status, interrupted_status);
    EXPECT_EQ(without_run_time(out),
              crlf(renaming + renamed(waiting + L".nsp", name_of_waiting) + converting + renaming +
                   renamed(made[0] + L".nsp", names_of_made[0]) +
                   set_aside(made[1] + L".nsp.quorvane-failed") +
                   interrupted(file_name(images[1])) + tally(1, {}, 2, {{1, "SET ASIDE"}}) +
                   converted_and_organized(1, 2)));
    EXPECT_EQ(tree(root / L"out"), (std::vector<std::wstring>{names_of_made[0], name_of_waiting}));
    EXPECT_FALSE(exists(tool + L"\\" + made[2] + L".nsp"));
}

// An error that ends the run, in one image converting beside others, is thrown only once every
// image running has ended: a converter may still write in its job folder until then, and a
// thread left running would end the program outright.
TEST_F(Passes, AnErrorBesideOtherImagesWaitsForThemBeforeItEndsTheRun) {
    std::atomic<int> running{0};
    std::atomic<int> started{0};
    std::atomic<bool> failed{false};
    system.on_run_process_to = [&](const std::vector<std::wstring>& arguments,
                                   const std::wstring& folder,
                                   const std::wstring&) -> result<platform::process_exit> {
        ++running;
        ++started;
        result<platform::process_exit> ended = platform::process_exit(0u);
        if (file_name(arguments.at(1)) == L"b.xci") {
            ended = platform::process_exit(std::make_error_code(std::errc::io_error));
            failed = true;
        } else {
            // Still converting when the other one's wait has failed, and for a while after.
            for (int tries = 0; tries < 500 && !failed; ++tries) {
                Sleep(10);
            }
            Sleep(200);
            write_file(folder + L"\\" + made[0] + L".nsp", "made");
        }
        --running;
        return ended;
    };
    run_state state;
    state.jobs = 2;
    recording_reporter recorded;
    std::string error;
    try {
        static_cast<void>(run_passes(system, paths, table, state, recorded));
    } catch (const ::run_error& ended) {
        error = ended.what();
        EXPECT_EQ(running, 0);
    }
    EXPECT_EQ(error, "COULD NOT WAIT FOR 4nxci TO FINISH: " + utf8(images[1]));
    // No further image started once the error came.
    EXPECT_LE(started, 2);
}

// The events of one conversion are told later in the order they came, once: a block is never
// told twice.
TEST(HeldEvents, AreToldInTheirOrderOnce) {
    held_events held;
    held.converter_started(L"C:\\images\\a.xci");
    held.image_outside_code_page(L"C:\\images\\a.xci");
    held.converter_not_started(L"C:\\tool\\4nxci.exe",
                               std::make_error_code(std::errc::permission_denied));
    held.image_failed(L"a.xci", std::nullopt);
    held.package_set_aside(L"C:\\tool\\x.nsp", L"C:\\tool\\x.nsp.quorvane-failed");
    held.resuming();
    held.image_failed(L"b.xci", 3u);
    held.image_converted(L"C:\\images\\c.xci");
    recording_reporter recorded;
    held.tell(recorded);
    EXPECT_EQ(recorded.events,
              (std::vector<std::string>{
                  "outside the code page a.xci", "not started (ACCESS DENIED)", "failed a.xci",
                  "set aside x.nsp", "resuming", "failed b.xci with 3", "converted c.xci"}));
    recording_reporter again;
    held.tell(again);
    EXPECT_TRUE(again.events.empty());
}

} // namespace
