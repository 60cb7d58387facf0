// A stand-in that behaves as the real converter does where the program depends on it. Its main is
// narrow, so the image's path reaches it through the C runtime's conversion to the ANSI code page
// and it opens the image with that path. It looks for keys.dat, empties and fills its work folder
// 4nxci_extracted_xci and writes each package <title id>.nsp, all relative to its current
// directory. A package is a PFS0 archive written tables first, with the final sizes
// (tests/support/converted.hpp says what it holds), and its files stay in the work folder.
//
// The image is its script, one instruction per line (CONTRIBUTING.md lists them all):
//   package <title id> <size>          extract the title into the work folder, then write its
//                                      package of that many bytes
//   volume-full-after <bytes>          of the package bytes after this line, only that many are
//                                      written; the rest are lost without a word, as on a full
//                                      volume, and the run goes on
//   stop-after <bytes>                 after that many package bytes, stop with status 1
//   hand-over-after <bytes> <milliseconds>  after that many package bytes, leave the rest of
//                                      that package to a copy of itself, which writes it that
//                                      long after this run has ended; the run goes on
//   fail-sometimes <per cent> <seed>   as the kill test draws it: the packages after this line
//                                      are left out, cut short or written whole, marked as a
//                                      failed run's, and the run ends with status 1
//   print, wait, wait-zero, exit, kill-parent  as the other stand-in's
// A line that no verb takes ends it with status 97 before it does anything. Without keys.dat it
// says "Unable to open keyset" and ends with status 1; an image it cannot open ends it with 1
// too. Each start but the copy's is logged, as the other stand-in logs, in stand_in.log beside
// its executable, with the arguments as its narrow main received them.
#include "common.hpp"
#include "converted.hpp"
#include "files.hpp"
#include "script.hpp"
#include "stand_in.hpp"
#include "text.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr const char* own_name = "faithful converter";
// The first argument of the copy that writes the rest of a package.
constexpr const char* hand_over_mode = "--quorvane-stand-in-hand-over";
constexpr const char* work_folder_name = "4nxci_extracted_xci";
constexpr int converter_failure = 1;
constexpr std::size_t block = std::size_t{1} << 20;
constexpr DWORD hand_over_start_limit = 60000;

// An error the converter checks: it says so and ends with status 1.
class converter_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One run: what the script has set so far, and the package bytes it has offered since it began,
// against which the limits count.
struct run_state {
    std::uint64_t number = 0; // its place in the log
    int status = 0;
    stand_in::drawn_fate fate;
    std::uint64_t offered = 0;
    std::optional<std::uint64_t> volume_full_at;
    std::optional<std::uint64_t> stop_at;
    std::optional<std::uint64_t> hand_over_at;
    std::uint64_t hand_over_delay = 0;
};

std::wstring from_ansi(const char* text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), length);
    out.resize(out.size() - 1);
    return out;
}

std::wstring below(const std::wstring& folder, const std::wstring& name) {
    return folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
}

std::FILE* open_for_writing(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        throw converter_error("Failed to create " + path);
    }
    return file;
}

// Bytes `from` to `to` of a package or one of its files, a block at a time, each handed to
// `write`.
template <typename Source, typename Write>
void write_blocks(const Source& source, std::uint64_t from, std::uint64_t to, const Write& write) {
    for (std::uint64_t at = from; at < to; at += block) {
        write(support::converted_bytes(
            source, at, static_cast<std::size_t>(std::min<std::uint64_t>(block, to - at))));
    }
}

// Its data writes go unchecked, as the converter's do.
void write_to(std::FILE* out, const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), out);
}

void write_leftovers(const support::converted_package& package) {
    for (const support::converted_file& file : package.files) {
        std::FILE* out = open_for_writing(std::string(work_folder_name) + "\\" + file.name);
        write_blocks(file, 0, file.size, [&](const std::string& bytes) { write_to(out, bytes); });
        std::fclose(out);
    }
}

std::wstring hand_over_event(DWORD parent) {
    return L"Local\\quorvane-stand-in-hand-over-" + std::to_wstring(parent);
}

// Starts the copy that writes the package from `from` on, and waits until it holds the package
// open, so that nothing done to the package after this run ends comes before it.
void hand_over(const support::converted_title& title, std::uint64_t from, std::uint64_t delay) {
    HANDLE ready =
        CreateEventW(nullptr, TRUE, FALSE, hand_over_event(GetCurrentProcessId()).c_str());
    wchar_t own_path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, own_path, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(own_path, length) + L"\" ";
    line += support::from_utf8(std::string(hand_over_mode) + " " + title.title_id + " " +
                               std::to_string(title.size) + " " + std::to_string(title.failed_run) +
                               " " + std::to_string(from) + " " + std::to_string(delay) + " " +
                               std::to_string(GetCurrentProcessId()));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (ready == nullptr ||
        !CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process)) {
        throw std::runtime_error("cannot start the copy that writes the rest of a package");
    }
    CloseHandle(process.hThread);
    HANDLE either[] = {ready, process.hProcess};
    const DWORD woken = WaitForMultipleObjects(2, either, FALSE, hand_over_start_limit);
    CloseHandle(process.hProcess);
    CloseHandle(ready);
    if (woken != WAIT_OBJECT_0) {
        throw std::runtime_error("the copy that writes the rest of a package did not start");
    }
}

// Where in a package of `size` bytes, to be offered after `offered` bytes, a limit falls.
std::uint64_t within(std::uint64_t limit, std::uint64_t offered, std::uint64_t size) {
    return limit <= offered ? 0 : std::min(size, limit - offered);
}

// Where the run's limits fall in its next package of `size` bytes: where the run stops, where
// it hands the rest over, and how much of it reaches the disk.
struct limits_in_package {
    std::optional<std::uint64_t> stop;
    std::optional<std::uint64_t> hand_over;
    std::uint64_t kept = 0;
};

limits_in_package limits_in(const run_state& run, std::uint64_t size) {
    limits_in_package in;
    const std::uint64_t end = run.offered + size;
    // A stop at the package's very end still stops; a hand-over there leaves no rest to hand.
    if (run.stop_at && *run.stop_at <= end) {
        in.stop = within(*run.stop_at, run.offered, size);
    }
    if (run.hand_over_at && *run.hand_over_at < end) {
        in.hand_over = within(*run.hand_over_at, run.offered, size);
    }
    in.kept = std::min(in.stop.value_or(size), in.hand_over.value_or(size));
    if (run.volume_full_at) {
        in.kept = std::min(in.kept, within(*run.volume_full_at, run.offered, size));
    }
    return in;
}

void write_package(run_state& run, support::converted_title title) {
    const support::run_fate fate = run.fate.fate;
    if (fate != support::run_fate::succeeds) {
        title.failed_run = static_cast<std::int64_t>(run.fate.run);
    }
    const support::converted_package package = support::converted_package_of(title);
    write_leftovers(package);
    if (fate == support::run_fate::fails_without_package) {
        return;
    }
    const limits_in_package in = limits_in(run, title.size);
    std::uint64_t kept = in.kept;
    if (fate == support::run_fate::fails_with_part) {
        kept = std::min(kept, support::cut_of(run.fate.seed, run.fate.run, title.size));
    }
    const std::string name = title.title_id + ".nsp";
    std::FILE* out = open_for_writing(name);
    write_blocks(package, 0, kept, [&](const std::string& bytes) { write_to(out, bytes); });
    std::fclose(out);
    run.offered += title.size;
    if (in.stop && *in.stop <= in.hand_over.value_or(title.size)) {
        throw converter_error("Failed to write " + name);
    }
    if (in.hand_over) {
        run.hand_over_at.reset();
        hand_over(title, *in.hand_over, run.hand_over_delay);
    }
}

std::string package_check(const support::instruction& i) {
    const std::uint64_t smallest = support::smallest_converted_size(i.arguments[0]);
    return i.count(1) >= smallest ? ""
                                  : "a package of " + i.arguments[0] + " needs at least " +
                                        std::to_string(smallest) + " bytes";
}

std::vector<support::verb> verbs(run_state& run) {
    using support::argument;
    using support::instruction;
    std::vector<support::verb> table = stand_in::console_verbs(run.status);
    const std::vector<support::verb> own = {
        {"package",
         {argument::title_id, argument::count},
         0,
         [&run](const instruction& i) {
             write_package(run, {i.arguments[0], i.count(1), support::no_failed_run});
         },
         package_check},
        {"volume-full-after",
         {argument::count},
         0,
         [&run](const instruction& i) { run.volume_full_at = run.offered + i.count(0); },
         {}},
        {"stop-after",
         {argument::count},
         0,
         [&run](const instruction& i) { run.stop_at = run.offered + i.count(0); },
         {}},
        {"hand-over-after",
         {argument::count, argument::count},
         0,
         [&run](const instruction& i) {
             run.hand_over_at = run.offered + i.count(0);
             run.hand_over_delay = i.count(1);
         },
         {}},
        {"fail-sometimes",
         {argument::count, argument::count},
         0,
         [&run](const instruction& i) {
             run.fate =
                 stand_in::draw_fate(run.number, static_cast<unsigned>(i.count(0)), i.count(1));
             if (run.fate.fate != support::run_fate::succeeds) {
                 run.status = converter_failure;
             }
         },
         stand_in::chance_check},
    };
    table.insert(table.end(), own.begin(), own.end());
    return table;
}

bool read_narrow(const char* path, std::string& out) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    char buffer[65536];
    for (std::size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        out.append(buffer, got);
    }
    std::fclose(file);
    return true;
}

// Every file and folder in it goes, deepest first; the folder itself stays, or is made.
void empty_work_folder(const std::wstring& folder) {
    std::vector<std::wstring> entries = support::tree(folder);
    std::sort(entries.rbegin(), entries.rend());
    for (const std::wstring& entry : entries) {
        const std::wstring path = below(folder, entry);
        if (entry.back() == L'\\') {
            RemoveDirectoryW(path.c_str());
        } else {
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.c_str());
        }
    }
    CreateDirectoryW(folder.c_str(), nullptr);
}

int convert(int argc, char** argv) {
    const std::wstring here = stand_in::current_directory();
    const std::wstring work_folder = below(here, support::from_utf8(work_folder_name));
    support::converter_run started;
    started.working_directory = here;
    started.work_folder_had_leftovers = stand_in::holds_leftovers(work_folder);
    for (int i = 1; i < argc; ++i) {
        started.arguments.push_back(from_ansi(argv[i]));
    }
    run_state run;
    run.number = stand_in::log_start(support::program_folder(), started);
    if (argc < 2) {
        std::fprintf(stderr, "Usage: 4nxci <image>\n");
        return stand_in::no_image_status;
    }
    std::string keys;
    if (!read_narrow("keys.dat", keys)) {
        std::fprintf(stderr, "Unable to open keyset\n");
        return converter_failure;
    }
    std::string script;
    if (!read_narrow(argv[1], script)) {
        std::fprintf(stderr, "Failed to open %s\n", argv[1]);
        return converter_failure;
    }
    const std::vector<support::verb> table = verbs(run);
    const std::vector<support::instruction> steps = support::parse_script(script, table);
    empty_work_folder(work_folder);
    try {
        for (const support::instruction& step : steps) {
            step.what->act(step);
        }
    } catch (const converter_error& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return converter_failure;
    }
    return run.status;
}

// The package that the copy finishes, opened before the run that started it ends, and shared as
// a converter's output is: the program may read it and move it while it is written.
HANDLE open_to_finish(const std::string& name) {
    HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open " + name);
    }
    return file;
}

void tell_ready(DWORD parent_id) {
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, hand_over_event(parent_id).c_str());
    if (ready != nullptr) {
        SetEvent(ready);
        CloseHandle(ready);
    }
}

// `parent` was opened before the run was told that the copy is ready, so its end cannot pass
// unseen.
void wait_after_end(HANDLE parent, std::uint64_t delay) {
    if (parent != nullptr) {
        WaitForSingleObject(parent, INFINITE);
        CloseHandle(parent);
    }
    Sleep(static_cast<DWORD>(std::min<std::uint64_t>(delay, INFINITE - 1)));
}

// The copy's arguments: the mode, the title id, the package's size, its failed run, where the
// rest begins, how long to wait after the run has ended, and that run's process id.
int write_rest(char** argv) {
    const support::converted_title title{argv[2], std::strtoull(argv[3], nullptr, 10),
                                         std::strtoll(argv[4], nullptr, 10)};
    const std::uint64_t from = std::strtoull(argv[5], nullptr, 10);
    const auto parent_id = static_cast<DWORD>(std::strtoul(argv[7], nullptr, 10));
    HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, parent_id);
    HANDLE file = open_to_finish(title.title_id + ".nsp");
    tell_ready(parent_id);
    wait_after_end(parent, std::strtoull(argv[6], nullptr, 10));
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(from);
    SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
    write_blocks(
        support::converted_package_of(title), from, title.size, [&](const std::string& bytes) {
            DWORD written = 0;
            WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        });
    CloseHandle(file);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 8 && std::strcmp(argv[1], hand_over_mode) == 0) {
        return stand_in::guarded(own_name, [&] { return write_rest(argv); });
    }
    return stand_in::guarded(own_name, [&] { return convert(argc, argv); });
}
