#include "messages.hpp"

#include "path_text.hpp"
#include "paths.hpp"
#include "platform/platform.hpp"
#include "reasons.hpp"
#include "version.hpp"

#include <algorithm>
#include <iomanip>
#include <map>
#include <sstream>
#include <vector>

namespace {

std::string shown(const std::wstring& text) {
    return platform::narrow_with_replacement(text);
}

std::string shown(const std::error_code& reason) {
    return shown(reason_text(reason));
}

// "ERROR: PACKAGE NOT MOVED (<reason>): <name>".
void say_not_moved_because(const std::wstring& package_path, const std::wstring& reason) {
    platform::write_wide(L"\nERROR: PACKAGE NOT MOVED (" + reason + L"): " +
                         file_name(package_path) + L"\n");
}

// The statuses of the system's errors, such as those that Windows gives a program it ends
// (0xC0000005, 0xC000013A), have these top bits, and read best in hexadecimal; a program's own
// status in decimal, with its sign.
constexpr std::uint32_t status_severity = 0xF0000000U;
constexpr std::uint32_t severity_error = 0xC0000000U;
constexpr int status_digits = 8;

std::wstring exit_status_text(std::uint32_t status) {
    if ((status & status_severity) != severity_error) {
        return std::to_wstring(static_cast<std::int32_t>(status));
    }
    std::wostringstream text;
    text << L"0x" << std::uppercase << std::hex << std::setw(status_digits) << std::setfill(L'0')
         << status;
    return text.str();
}

// So many of the failed images are named in the tally; the rest are counted.
constexpr std::size_t failed_images_named = 10;

std::wstring failed_images_text(const std::vector<std::wstring>& images) {
    std::wstring text;
    for (std::size_t i = 0; i < images.size() && i < failed_images_named; ++i) {
        text += (i == 0 ? L"" : L", ") + images[i];
    }
    if (images.size() > failed_images_named) {
        text += L" AND " + std::to_wstring(images.size() - failed_images_named) + L" MORE";
    }
    return text;
}

const wchar_t* staying_words(staying_reason why) {
    switch (why) {
    case staying_reason::not_listed:
        return L"NOT LISTED";
    case staying_reason::name_taken:
        return L"NAME TAKEN";
    case staying_reason::set_aside:
        return L"SET ASIDE";
    case staying_reason::cut_short:
        return L"CUT SHORT";
    case staying_reason::not_moved:
        break;
    }
    return L"COULD NOT BE MOVED";
}

// The order in which the tally gives the reasons.
constexpr staying_reason staying_order[] = {staying_reason::not_listed, staying_reason::name_taken,
                                            staying_reason::set_aside, staying_reason::cut_short,
                                            staying_reason::not_moved};

// "1 NOT LISTED, 2 SET ASIDE": the reasons that occur, in a fixed order.
std::wstring staying_text(const std::map<std::wstring, staying_reason>& packages) {
    std::wstring text;
    for (const staying_reason why : staying_order) {
        const auto count =
            std::count_if(packages.begin(), packages.end(),
                          [why](const auto& package) { return package.second == why; });
        if (count > 0) {
            text +=
                (text.empty() ? L"" : L", ") + std::to_wstring(count) + L" " + staying_words(why);
        }
    }
    return text;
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
        "Options may stand anywhere among the paths; after \"--\" every argument is a path:\n"
        "  --dry-run         show what the run would do, and do none of it\n"
        "  --skip-converted  skip the images converted before, by quorvane-converted.txt\n"
        "  --help            show this help\n"
        "For example: quorvane.exe --skip-converted Images Packages 4nxci\\4nxci.exe\n"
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

void say_unknown_option(const std::wstring& option) {
    platform::write_narrow("\nERROR: UNKNOWN OPTION (SEE --help): " + shown(option) + "\n");
}

void say_arguments_ignored(const std::wstring& first_ignored) {
    platform::write_narrow("\nEXTRA ARGUMENT IGNORED (A PATH WITH BLANKS NEEDS DOUBLE QUOTES): " +
                           shown(first_ignored) + "\n");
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

void say_folder_in_use(const std::wstring& folder) {
    platform::write_wide(L"ERROR: FOLDER IN USE BY ANOTHER QUORVANE RUN: " + folder + L"\n\n");
}

void say_in_the_way(const std::wstring& path) {
    platform::write_wide(L"ERROR: A FILE OF THE RUN'S OWN NAME IS IN THE WAY: " + path + L"\n\n");
}

void say_dry_run_beside_run(const std::wstring& folder) {
    platform::write_wide(L"FOLDER IN USE BY ANOTHER QUORVANE RUN, THIS ACCOUNT MAY NOT HOLD: " +
                         folder + L"\n\n");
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

void say_conversion_failed(const std::wstring& image_name,
                           const std::optional<std::uint32_t>& exit_status) {
    const std::wstring how =
        exit_status ? L"EXIT STATUS " + exit_status_text(*exit_status) : L"4nxci NOT STARTED";
    platform::write_wide(L"\nERROR: CONVERSION FAILED (" + how + L"): " + image_name + L"\n");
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
    say_not_moved_because(package_path, reason_text(reason));
}

void say_link_not_moved(const std::wstring& package_path) {
    say_not_moved_because(package_path, L"A LINK");
}

void say_name_not_allowed(const std::wstring& package_path) {
    say_not_moved_because(package_path, L"NAME NOT ALLOWED");
}

void say_skipped(const std::wstring& image) {
    platform::write_wide(L"\nSKIPPED, ALREADY CONVERTED: " + image + L"\n");
}

void say_duplicate_removed(const std::wstring& package_path, const std::wstring& new_name) {
    platform::write_wide(L"\nDUPLICATE REMOVED: " + file_name(package_path) +
                         L", ALREADY FILED AS " + new_name + L"\n");
}

void say_record_not_written(const std::wstring& record, const std::error_code& reason) {
    platform::write_wide(L"\nERROR: RECORD NOT WRITTEN (" + reason_text(reason) + L"): " + record +
                         L"\n");
}

// A path that the code page cannot hold stops a dry run here, as it would stop the real run
// where it says that it makes the destination.
void say_would_create(const std::wstring& destination) {
    platform::write_narrow("DESTINATION WOULD BE CREATED: " + narrow_path(destination) + "\n");
}

void say_cannot_create(const std::wstring& destination) {
    platform::write_narrow("ERROR: DESTINATION CANNOT BE CREATED: " + narrow_path(destination) +
                           "\n");
}

void say_would_set_aside(const std::wstring& package_path) {
    platform::write_wide(L"WOULD BE SET ASIDE, CONVERSION INTERRUPTED: " + file_name(package_path) +
                         L"\n");
}

void say_would_set_aside_cut_short(const std::wstring& package_path) {
    platform::write_wide(L"WOULD BE SET ASIDE, CUT SHORT: " + file_name(package_path) + L"\n");
}

void say_would_rename(const std::wstring& package_path, const std::wstring& new_name) {
    platform::write_wide(L"WOULD BE RENAMED: " + file_name(package_path) + L" to " + new_name +
                         L"\n");
}

void say_would_stay(const std::wstring& package_path, would_stay_because reason) {
    std::wstring why = L"NAME TAKEN";
    if (reason == would_stay_because::not_listed) {
        why = L"NOT IN TITLES.dat";
    } else if (reason == would_stay_because::name_not_allowed) {
        why = L"NAME NOT ALLOWED";
    }
    platform::write_wide(L"WOULD STAY (" + why + L"): " + file_name(package_path) + L"\n");
}

void say_would_remove_duplicate(const std::wstring& package_path, const std::wstring& new_name) {
    platform::write_wide(L"DUPLICATE WOULD BE REMOVED: " + file_name(package_path) +
                         L", ALREADY FILED AS " + new_name + L"\n");
}

void say_would_convert(const std::wstring& image) {
    platform::write_wide(L"WOULD BE CONVERTED: " + image + L"\n");
}

void say_would_skip(const std::wstring& image) {
    platform::write_wide(L"WOULD BE SKIPPED, ALREADY CONVERTED: " + image + L"\n");
}

void say_dry_run_summary(std::uint64_t filed, std::uint64_t converted) {
    platform::write_narrow("\nDRY RUN, NOTHING DONE: " + std::to_string(filed) +
                           " PACKAGES WOULD BE FILED, " + std::to_string(converted) +
                           " IMAGES CONVERTED\n\n");
}

void say_interrupted(const std::wstring& stopped_at) {
    platform::write_wide(L"\nINTERRUPTED: RUN STOPPED AT " + file_name(stopped_at) + L"\n");
}

std::wstring tally_text(const run_tally& tally) {
    std::wstring text = L"\nIMAGES: " + std::to_wstring(tally.images_converted) + L" CONVERTED, " +
                        std::to_wstring(tally.images_failed.size()) + L" FAILED";
    if (!tally.images_failed.empty()) {
        text += L" (" + failed_images_text(tally.images_failed) + L")";
    }
    if (tally.images_skipped > 0) {
        text += L", " + std::to_wstring(tally.images_skipped) + L" SKIPPED AS CONVERTED BEFORE";
    }
    text += L"\nPACKAGES: " + std::to_wstring(tally.packages_filed) + L" FILED, " +
            std::to_wstring(tally.packages_staying.size()) + L" LEFT IN THE CONVERTER'S FOLDER";
    if (!tally.packages_staying.empty()) {
        text += L" (" + staying_text(tally.packages_staying) + L"; SEE ABOVE)";
    }
    if (tally.duplicates_removed > 0) {
        text += L", " + std::to_wstring(tally.duplicates_removed) + L" REMOVED AS DUPLICATES";
    }
    return text + L"\n";
}

void say_tally(const run_tally& tally) {
    platform::write_wide(tally_text(tally));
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
