// A stand-in for the outside converter, for the tests: it writes its packages and its work folder
// beside its own executable, wherever it is started from. It logs how it was started, then does
// what the image it is given tells it, one instruction per line (CONTRIBUTING.md lists them all):
//   package <relative path> [size]  write a package of that many bytes (default 16) there,
//                                   below its own folder
//   leftover <relative path>        write a file below its work folder
//   print [text]                    write the text and a line break to standard output, at once
//   title                           write the console's title (UTF-8) and a line break to
//                                   standard output, or "no console"
//   wait <milliseconds>             wait that long; Ctrl+C or Ctrl+Break ends it there with
//                                   STATUS_CONTROL_C_EXIT, as Windows ends a program that does
//                                   not catch them
//   wait-zero <milliseconds>        the same, but Ctrl+C or Ctrl+Break ends it with 0, as Wine
//                                   ends such a program
//   exit [status]                   end with this exit status (default 0) once the script is done
//   kill-parent                     end the program that started it outright (status 9), as a
//                                   user's kill would, then wait a second before going on
//   spin <milliseconds>             work a core for that much of its own processor time
//   fail-sometimes <per cent> <seed>  fail with that chance, drawn from the seed and the number
//                                   of runs logged before this one: the run then ends with
//                                   status 3, and the known packages after this line are
//                                   marked as failed and left out, cut short or written whole
//   known <relative path> <size>    write a package of that many bytes whose content the kill
//                                   test recomputes (tests/support/known_content.hpp)
// A line that no verb takes ends it with status 97 before it does anything, naming the line on
// standard error. An image that cannot be read holds no instructions. Its log, stand_in.log in
// its own folder, gets one line per run (see tests/support/stand_in.hpp). It links neither the
// test framework nor the program under test, only the tests' helpers.
#include "common.hpp"
#include "files.hpp"
#include "known_content.hpp"
#include "script.hpp"
#include "stand_in.hpp"
#include "text.hpp"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A failed conversion of the kill test's.
constexpr int fate_failure_status = 3;

std::wstring relative_path(const std::string& text) {
    std::wstring path = support::from_utf8(text);
    for (wchar_t& c : path) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return path;
}

// A package holds the image's path, so that tests can tell which run made it.
std::string package_content(const std::wstring& image, std::uint64_t size) {
    std::string content = "package made from " + support::utf8(image) + "\n";
    content.resize(static_cast<std::size_t>(size), '.');
    return content;
}

void write_known(const std::wstring& path, std::uint64_t size, const stand_in::drawn_fate& run) {
    const std::string name = support::utf8(path.substr(path.find_last_of(L'\\') + 1));
    switch (run.fate) {
    case support::run_fate::succeeds:
        support::write_file(path, support::known_package(name, size));
        break;
    case support::run_fate::fails_without_package:
        break;
    case support::run_fate::fails_with_part:
    case support::run_fate::fails_with_whole: {
        std::string content =
            support::known_package(name, size, static_cast<std::int64_t>(run.run));
        if (run.fate == support::run_fate::fails_with_part) {
            content.resize(static_cast<std::size_t>(support::cut_of(run.seed, run.run, size)));
        }
        support::write_file(path, content);
        break;
    }
    }
}

// The console's title, which the stand-in shares with the program that started it.
std::string console_title() {
    wchar_t title[1024];
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetConsoleTitleW(title, 1024);
    if (length == 0 && GetLastError() != ERROR_SUCCESS) {
        return "no console";
    }
    return support::utf8(std::wstring(title, length));
}

// One run: the image it follows, its own folder and work folder, and what it has come to.
struct run_state {
    std::wstring image;
    std::wstring folder;
    std::wstring work_folder;
    std::uint64_t number = 0; // its place in the log
    int status = 0;
    stand_in::drawn_fate fate;
};

std::vector<support::verb> verbs(run_state& run) {
    using support::argument;
    using support::instruction;
    std::vector<support::verb> table = stand_in::console_verbs(run.status);
    const std::vector<support::verb> own = {
        {"package",
         {argument::word, argument::count},
         1,
         [&run](const instruction& i) {
             const std::uint64_t size = i.arguments.size() > 1 ? i.count(1) : 16;
             support::write_file(run.folder + L"\\" + relative_path(i.arguments[0]),
                                 package_content(run.image, size));
         },
         {}},
        {"leftover",
         {argument::word},
         0,
         [&run](const instruction& i) {
             support::write_file(run.work_folder + L"\\" + relative_path(i.arguments[0]),
                                 "leftover\n");
         },
         {}},
        {"title",
         {},
         0,
         [](const instruction&) { std::printf("%s\n", console_title().c_str()); },
         {}},
        {"fail-sometimes",
         {argument::count, argument::count},
         0,
         [&run](const instruction& i) {
             run.fate =
                 stand_in::draw_fate(run.number, static_cast<unsigned>(i.count(0)), i.count(1));
             if (run.fate.fate != support::run_fate::succeeds) {
                 run.status = fate_failure_status;
             }
         },
         stand_in::chance_check},
        {"known",
         {argument::word, argument::count},
         0,
         [&run](const instruction& i) {
             write_known(run.folder + L"\\" + relative_path(i.arguments[0]), i.count(1), run.fate);
         },
         {}},
    };
    table.insert(table.end(), own.begin(), own.end());
    return table;
}

// Follows the image's instructions; the exit status they ask for.
int follow(run_state& run) {
    const std::string script = support::exists(run.image) ? support::read_file(run.image) : "";
    const std::vector<support::verb> table = verbs(run);
    for (const support::instruction& step : support::parse_script(script, table)) {
        step.what->act(step);
    }
    return run.status;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    return stand_in::guarded("stand-in converter", [&] {
        run_state run;
        run.folder = support::program_folder();
        run.work_folder = run.folder + L"\\4nxci_extracted_xci";
        support::converter_run started;
        started.working_directory = stand_in::current_directory();
        started.work_folder_had_leftovers = stand_in::holds_leftovers(run.work_folder);
        started.arguments.assign(argv + 1, argv + argc);
        run.number = stand_in::log_start(run.folder, started);
        if (argc < 2) {
            return stand_in::no_image_status;
        }
        run.image = argv[1];
        return follow(run);
    });
}
