#include "messages.hpp"

#include "path_text.hpp"
#include "paths.hpp"
#include "platform/platform.hpp"
#include "reasons.hpp"
#include "version.hpp"

namespace {

std::string shown(const std::wstring& text) {
    return platform::narrow_with_replacement(text);
}

std::string shown(const std::error_code& reason) {
    return shown(reason_text(reason));
}

// "COULD NOT <what> (<reason>): <path>".
run_error could_not(const std::string& what, const std::wstring& path,
                    const std::error_code& reason) {
    return run_error("COULD NOT " + what + " (" + shown(reason) + "): " + shown(path));
}

} // namespace

void say_banner() {
    platform::write_narrow("Quorvane Version " QUORVANE_VERSION "\n\n");
}

void say_help() {
    platform::write_narrow(
        "Converts every .xci image below a folder into an .nsp package with your own 4nxci\n"
        "converter, then moves each package into a destination folder, named from the\n"
        "title list titles.dat.\n"
        "\n"
        "Usage: quorvane.exe <image folder> <destination folder> <path to 4nxci.exe>\n"
        "\n"
        "  image folder        the folder that holds the .xci images, searched at any depth\n"
        "  destination folder  where the packages go; made when it is missing\n"
        "  path to 4nxci.exe   the converter; keep it in a folder of its own, as every\n"
        "                      package named by a title ID below that folder is moved\n"
        "\n"
        "titles.dat is read from the current folder and must be saved as UTF-16 (Notepad:\n"
        "\"UTF-16 LE\"). A row holds a title ID, a name, a qualifier and a suffix, and ends\n"
        "in \"|| \" with its blank:\n"
        "  | 0100A5C000001000 || Sample Quest || Rev 1 || Eur || \n"
        "With it, 0100A5C000001000.nsp becomes \"Sample Quest (Rev 1) NX_Eur.nsp\".\n"
        "\n"
        "Exit status:\n"
        "  0           the run was completed, even when conversions failed\n"
        "  -1          fewer than three arguments\n"
        "  -4          a path check failed, or an argument cannot be used as given\n"
        "  -5          the run was stopped by an error\n"
        "  0xC000013A  the run was stopped with Ctrl+C\n"
        "\n"
        "More in README.md, which comes with quorvane.exe.\n");
}

void say_usage() {
    platform::write_narrow("Provide arguments: 'Path to XCI Files' 'Destination for NSP "
                           "Files' 'Path to 4nxci' \n");
}

void say_pause() {
    platform::write_narrow("Press ENTER to continue . . . ");
}

void say_argument_refused(std::size_t number, const std::wstring& as_typed) {
    platform::write_narrow("\nERROR: ARGUMENT " + std::to_string(number) +
                           " CANNOT BE USED AS GIVEN: " + shown(as_typed) + "\n");
}

void say_invalid_source(const std::wstring& path) {
    platform::write_narrow("\nINVALID XCI DIRECTORY\n\n");
    platform::write_narrow(narrow_path(path));
}

void say_invalid_destination(const std::wstring& path) {
    platform::write_narrow("\nINVALID NSP DESTINATION DIRECTORY\n\n");
    platform::write_narrow(narrow_path(path));
}

void say_attempting_to_create() {
    platform::write_narrow("Attempting to create...\n\n");
}

void say_destination_not_made() {
    platform::write_narrow("ERROR: Could not create directory\n");
}

void say_destination_made(const std::wstring& path) {
    platform::write_narrow("Created valid destination:\n");
    platform::write_narrow(narrow_path(path));
    platform::write_narrow("\nConverted files will be placed there\n\n");
}

void say_converter_missing() {
    platform::write_narrow("ERROR: 4nxci.EXE NOT FOUND\n\n");
}

void say_titles_missing() {
    platform::write_narrow("\n\n\n\nERROR: TITLES.DAT NOT FOUND\n");
    platform::write_narrow("GAMES WILL NOT BE RENAMED\n\n\n\n");
}

void say_titles_unreadable(const std::error_code& reason) {
    platform::write_wide(L"\nERROR: TITLES.DAT CANNOT BE READ (" + reason_text(reason) + L")\n");
}

// A name that the code page cannot show must not stop the run: the package stays offered.
void say_not_listed(const std::wstring& package_path) {
    platform::write_narrow(
        "\nERROR: TITLE IS NOT IN TITLES.dat: " + shown(file_name(package_path)) + "\n");
}

void say_no_images() {
    platform::write_narrow("NO XCI FILES FOUND\n \n");
}

void say_converting() {
    platform::write_narrow("Converting XCI files:\n");
}

void say_resuming() {
    platform::write_narrow("\nResuming...\n");
}

void say_cannot_start(const std::wstring& converter, const std::error_code& reason) {
    platform::write_wide(L"\nERROR: 4nxci CANNOT BE STARTED (" + reason_text(reason) + L"): " +
                         converter + L"\n");
}

void say_set_aside(const std::wstring& new_path) {
    platform::write_narrow("\nCONVERSION FAILED, PACKAGE SET ASIDE: " + shown(file_name(new_path)) +
                           "\n");
}

void say_cut_short(const std::wstring& new_path) {
    platform::write_narrow("\nPACKAGE CUT SHORT, SET ASIDE: " + shown(file_name(new_path)) + "\n");
}

void say_image_outside_code_page(const std::wstring& image) {
    platform::write_wide(L"\nIMAGE PATH OUTSIDE THE CODE PAGE, 4nxci MAY NOT OPEN IT: " + image +
                         L"\n");
}

void say_renaming() {
    platform::write_narrow("Renaming NSP Files:\n");
}

void say_renamed(const std::wstring& package_path, const std::wstring& new_name) {
    platform::write_wide(L"\n\nRENAMED: " + file_name(package_path) + L" to " + new_name + L"\n\n");
}

void say_not_moved(const std::wstring& package_path, const std::error_code& reason) {
    platform::write_wide(L"\nERROR: PACKAGE NOT MOVED (" + reason_text(reason) + L"): " +
                         file_name(package_path) + L"\n");
}

void say_interrupted(const std::wstring& stopped_at) {
    platform::write_wide(L"\nINTERRUPTED: RUN STOPPED AT " + file_name(stopped_at) + L"\n");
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

void say_summary(std::uint64_t converted, std::uint64_t organized) {
    platform::write_narrow(summary_text(converted, organized));
}

void say_run_error(const std::string& what) {
    platform::write_narrow("\nERROR: " + what + "\n");
}

run_error current_directory_unreadable() {
    return run_error("the current directory cannot be read");
}

run_error drive_not_made_current(const std::wstring& drive) {
    return run_error("drive " + narrow_path(drive) + " cannot be made current");
}

run_error current_directory_not_restored() {
    return run_error("the current directory cannot be restored");
}

run_error wait_failed(const std::wstring& image) {
    return run_error("COULD NOT WAIT FOR 4nxci TO FINISH: " + shown(image));
}

run_error not_set_aside(const std::wstring& package_path) {
    return run_error("COULD NOT SET ASIDE THE PACKAGE OF A FAILED CONVERSION: " +
                     shown(package_path));
}

run_error folder_unreadable(const std::wstring& folder, const std::error_code& reason) {
    return could_not("READ THE FOLDER", folder, reason);
}

run_error note_not_written(const std::wstring& note, const std::error_code& reason) {
    return could_not("WRITE " + shown(file_name(note)), note, reason);
}

run_error note_not_read(const std::wstring& note, const std::error_code& reason) {
    return could_not("READ " + shown(file_name(note)), note, reason);
}

run_error note_not_deleted(const std::wstring& note, const std::error_code& reason) {
    return could_not("DELETE " + shown(file_name(note)), note, reason);
}
