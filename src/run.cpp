#include "run.hpp"

#include "aside.hpp"
#include "checks.hpp"
#include "convert.hpp"
#include "help.hpp"
#include "organize.hpp"
#include "paths.hpp"
#include "platform/platform.hpp"
#include "progress.hpp"
#include "stop.hpp"
#include "titles.hpp"
#include "version.hpp"

#include <exception>
#include <stdexcept>

namespace {

// What a run that stops early ends with, for the scripts that test it.
constexpr int too_few_arguments_status = -1;
constexpr int unusable_argument_status = -4;
constexpr int error_status = -5;

std::wstring current_directory() {
    std::optional<std::wstring> directory = platform::current_directory();
    if (!directory) {
        throw std::runtime_error("the current directory cannot be read");
    }
    return *directory;
}

// A drive's own current directory is what the system makes current for the bare drive.
std::wstring current_directory_of_drive(const std::wstring& drive, const std::wstring& saved) {
    if (!platform::set_current_directory(drive)) {
        throw std::runtime_error("drive " + narrow_path(drive) + " cannot be made current");
    }
    std::wstring directory = current_directory();
    if (!platform::set_current_directory(saved)) {
        throw std::runtime_error("the current directory cannot be restored");
    }
    return directory;
}

int run(int argc, char** argv) {
    platform::write_narrow("Quorvane Version " QUORVANE_VERSION "\n\n");
    if (is_help_request(argc, argv)) {
        platform::write_narrow(help_text());
        return 0;
    }
    if (argc < 4) {
        platform::write_narrow("Provide arguments: 'Path to XCI Files' 'Destination for NSP "
                               "Files' 'Path to 4nxci' \n");
        wait_for_enter();
        return too_few_arguments_status;
    }
    if (!arguments_usable({argv[1], argv[2], argv[3]})) {
        wait_for_enter();
        return unusable_argument_status;
    }
    const std::wstring xci_source = make_absolute(path_from_narrow(argv[1]));
    const std::wstring nsp_destination = make_absolute(path_from_narrow(argv[2]));
    const std::wstring converter_path = make_absolute(path_from_narrow(argv[3]));

    if (check_paths(xci_source, nsp_destination, converter_path) < 0) {
        wait_for_enter();
        return unusable_argument_status;
    }

    // From here on Ctrl+C ends the run cleanly rather than the program; the pauses before stay
    // as they were.
    const title_scope title;
    const interrupt_scope interrupts;

    title_table table;
    load_title_table(table);
    parse_title_lines(table);

    set_aside_interrupted_conversion(converter_path);
    const std::uint64_t organized = organize_packages(converter_path, nsp_destination, table);
    const std::uint64_t converted = convert_all(converter_path, nsp_destination, xci_source, table);
    clean_extraction_folder(converter_path);

    const bool stopped = !stopped_at().empty();
    if (stopped) {
        platform::write_wide(L"\nINTERRUPTED: RUN STOPPED AT " + file_name(stopped_at()) + L"\n");
    }
    platform::write_narrow(summary_text(converted, organized));
    return stopped ? interrupted_status : 0;
}

} // namespace

void wait_for_enter() {
    platform::write_narrow("Press ENTER to continue . . . ");
    platform::wait_for_line();
}

std::wstring make_absolute(const std::wstring& path) {
    const std::wstring drive = root_name(path);
    const bool rooted = has_root_folder(path);
    if (!drive.empty() && rooted) {
        return path;
    }
    const std::wstring cwd = current_directory();
    const std::wstring rest = path.substr(drive.size());
    if (drive.empty()) {
        return rooted ? join_path(root_name(cwd), path) : join_path(cwd, path);
    }
    if (drive == root_name(cwd)) {
        return join_path(cwd, rest);
    }
    return join_path(current_directory_of_drive(drive, cwd), rest);
}

std::string summary_text(std::uint64_t converted, std::uint64_t organized) {
    if (converted == 0) {
        return std::to_string(organized) + " FILES PROCESSED\n\n";
    }
    if (organized == 0) {
        return "\nSUCCESS: " + std::to_string(converted) + " FILES CONVERTED\n\n";
    }
    return "\nSUCCESS: " + std::to_string(converted) + " FILES CONVERTED." +
           std::to_string(converted + organized) + "\nFILES ORGANIZED\n\n";
}

int quorvane_main(int argc, char** argv) {
    int status = error_status;
    try {
        status = run(argc, argv);
    } catch (const std::exception& error) {
        platform::write_narrow(std::string("\nERROR: ") + error.what() + "\n");
        wait_for_enter();
    }
    return status;
}
