/*
 * Turns the events of a run into lines of text and sends them to the console and the log. A say_
 * function puts a message together from small builders (reason_text, file_name, staying_cause,
 * exit_status_text) and hands it to a write_ helper, which gives it to the platform layer first
 * and to the log second. Two messages and the converter's own bytes go to the platform layer
 * directly, and the log_ functions write to the log alone. The errors that end a run are built
 * here and returned, not thrown, so throwing is left to the caller. Nothing here changes state
 * between calls: lines appear in the order of the calls, and some messages are written in several
 * pieces.
 */
#include "messages.hpp"

#include "durations.hpp"
#include "log.hpp"
#include "path_text.hpp"
#include "paths.hpp"
#include "platform/platform.hpp"
#include "reasons.hpp"
#include "version.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <vector>

namespace {

// Every line reaches the console through these, and the log too when the run keeps one. The
// log is given the whole text where the console's shows a name with replacement characters.
void write_wide(const std::wstring& text) {
    // The platform:: prefix is needed: without it the name would find this very function, which
    // would then call itself without end.
    platform::write_wide(text);
    log_text(text);
}

// For a message whose two forms differ: `text` is in the code page for the console, `whole` is the
// same message in wide characters for the log. Nothing checks that they agree, so a caller must
// build both from the same parts, as write_naming does.
void write_narrow(const std::string& text, const std::wstring& whole) {
    platform::write_narrow(text);
    log_text(whole);
}

// The log's copy is made back from the narrow text, so a character lost on the way to the code
// page stays lost in it. A message that must keep a name whole in the log goes through
// write_naming or write_wide instead.
void write_narrow(const std::string& text) {
    platform::write_narrow(text);
    if (logging()) {
        // When widen gives no text, each char becomes one wchar_t, which keeps the ASCII words of
        // the message readable in the log.
        log_text(platform::widen(text).value_or(std::wstring(text.begin(), text.end())));
    }
}

// For names inside narrow messages. A character outside the code page becomes a replacement here,
// where narrow_path would stop the run, so this suits errors and warnings that must get out
// whatever the name holds.
std::string shown(const std::wstring& text) {
    return platform::narrow_with_replacement(text);
}

std::string shown(const std::error_code& reason) {
    return shown(reason_text(reason));
}

// The fixed words of a message are ASCII, the same in every code page.
std::wstring ascii(const std::string& text) {
    // Each char becomes one wchar_t with no code page consulted, which is right for ASCII only. A
    // name or a path must not be passed through here.
    return {text.begin(), text.end()};
}

// A narrow line around a name: the console shows the name in the code page, the log whole.
void write_naming(const std::string& before, const std::wstring& name, const std::string& after) {
    // `before` and `after` must be ASCII because ascii() widens them for the log, while `name`
    // enters the log's text untouched.
    write_narrow(before + shown(name) + after, ascii(before) + name + ascii(after));
}

// "ERROR: PACKAGE NOT MOVED (<reason>): <name>".
void say_not_moved_because(const std::wstring& package_path, const std::wstring& reason) {
    // Only the last part of the path is shown. The refusals of a single package share this form,
    // so a change here alters say_not_moved, say_link_not_moved, say_name_not_allowed and the
    // destination_gone case of say_stays together.
    write_wide(L"\nERROR: PACKAGE NOT MOVED (" + reason + L"): " + file_name(package_path) + L"\n");
}

// The statuses of the system's errors, such as those that Windows gives a program it ends
// (0xC0000005, 0xC000013A), have these top bits, and read best in hexadecimal; a program's own
// status in decimal, with its sign.
constexpr std::uint32_t status_severity = 0xF0000000U;
// Four bits are compared, not just the top two, so that small negative statuses stay decimal: -5
// is 0xFFFFFFFB, whose top digit is F and not C, while 0xC0000005 has C there and is written in
// hexadecimal.
constexpr std::uint32_t severity_error = 0xC0000000U;
constexpr int status_digits = 8;

// Eight digits of four bits cover the 32 bits of a status exactly. The digit count, this width and
// the mask belong together and must change together.
constexpr int bits_per_digit = 4;
constexpr std::uint32_t digit_mask = 0xFU;

// Written digit by digit: a string stream would link the C++ library's whole stream and locale
// machinery into the executable for these eight characters.
std::wstring exit_status_text(std::uint32_t status) {
    if ((status & status_severity) != severity_error) {
        // The cast to a signed type brings the sign back: 0xFFFFFFFB gives "-5", and 1 gives "1".
        return std::to_wstring(static_cast<std::int32_t>(status));
    }
    std::wstring text = L"0x";
    // Goes from the highest digit to the lowest and keeps leading zeros. For 0xC000013A, digit 7
    // shifts by 28 bits and yields C, and digit 0 shifts by none and yields A. The counter must be
    // signed, as an unsigned one could not fall below zero to end the loop.
    for (int digit = status_digits - 1; digit >= 0; --digit) {
        text += L"0123456789ABCDEF"[(status >> (digit * bits_per_digit)) & digit_mask];
    }
    return text;
}

// So many of the images of a group are named in the tally; the rest are counted.
constexpr std::size_t images_named = 10;

// Joins the names with commas and keeps the tally short in a large run. Twelve images give ten
// names and " AND 2 MORE"; exactly ten give the names alone; an empty list gives an empty text, so
// callers test for that before they add brackets.
std::wstring image_names_text(const std::vector<std::wstring>& images) {
    std::wstring text;
    for (std::size_t i = 0; i < images.size() && i < images_named; ++i) {
        text += (i == 0 ? L"" : L", ") + images[i];
    }
    if (images.size() > images_named) {
        text += L" AND " + std::to_wstring(images.size() - images_named) + L" MORE";
    }
    return text;
}

// The tally's words for why packages stay; the reasons of the program's own, and the system's,
// are one group, "COULD NOT BE MOVED".
const wchar_t* staying_words(staying_reason why) {
    // There is no default, so that a compiler that warns of unhandled enumerators can point out a
    // new reason. Words returned here must also stand in staying_order, or staying_text leaves
    // their packages out of the tally.
    switch (why) {
    case staying_reason::not_listed:
        return L"NOT LISTED";
    case staying_reason::name_taken:
        return L"NAME TAKEN";
    case staying_reason::set_aside:
        return L"SET ASIDE";
    case staying_reason::cut_short:
        return L"CUT SHORT";
    case staying_reason::name_not_allowed:
    case staying_reason::too_long:
    case staying_reason::link:
    case staying_reason::not_moved:
    case staying_reason::destination_gone:
        break;
    }
    return L"COULD NOT BE MOVED";
}

// The order in which the tally gives its groups of reasons.
constexpr const wchar_t* staying_order[] = {L"NOT LISTED", L"NAME TAKEN", L"SET ASIDE",
                                            L"CUT SHORT", L"COULD NOT BE MOVED"};

// "1 NOT LISTED, 2 SET ASIDE": the groups that occur, in a fixed order.
std::wstring staying_text(const std::map<std::wstring, staying_reason>& packages) {
    // Goes through the packages once for each group of words. One package not listed, one link and
    // one name that is too long give "1 NOT LISTED, 2 COULD NOT BE MOVED", since the last two
    // share their words.
    std::wstring text;
    for (const std::wstring_view words : staying_order) {
        // `words` is a string view, so the comparison is of the characters. Two plain wide
        // pointers would be compared by address, which need not match for equal literals.
        const auto count = std::count_if(packages.begin(), packages.end(), [words](const auto& p) {
            return staying_words(p.second) == words;
        });
        if (count > 0) {
            text +=
                (text.empty() ? L"" : L", ") + std::to_wstring(count) + L" " + std::wstring(words);
        }
    }
    return text;
}

// Why a package stays, in the words of the line that names it: the system's reason where it
// gave one.
std::wstring staying_cause(staying_reason why, const std::error_code& reason) {
    // The named cases ignore `reason`, which may then be empty; the others (name_taken, set_aside,
    // cut_short, too_long, not_moved) have nothing else to show and need it set. "A LINK" and
    // "NAME NOT ALLOWED" are also spelled in say_link_not_moved and say_name_not_allowed, and must
    // be changed in both places for a dry run and a real run to give the same cause.
    switch (why) {
    case staying_reason::name_not_allowed:
        return L"NAME NOT ALLOWED";
    case staying_reason::link:
        return L"A LINK";
    case staying_reason::not_listed:
        return L"NOT IN TITLES.dat";
    case staying_reason::destination_gone:
        return L"DESTINATION GONE";
    default:
        return reason_text(reason);
    }
}

// "COULD NOT <what> (<reason>): <path>".
run_error could_not(const std::string& what, const std::wstring& path,
                    const std::error_code& reason) {
    // Both the reason and the path go through shown(), so building the error cannot itself fail on
    // a character that the code page lacks and hide the cause being reported.
    return run_error("COULD NOT " + what + " (" + shown(reason) + "): " + shown(path));
}

} // namespace

void say_banner() {
    // The version is joined to the text by the compiler, which works only while QUORVANE_VERSION
    // is a string literal.
    write_narrow("Quorvane Version " QUORVANE_VERSION "\n\n");
}

void say_help() {
    // The option names, the range of --jobs and the exit statuses are plain text here, tied to
    // nothing: a change to take_option, log_option, jobs_option or most_jobs has to be repeated by
    // hand. The text goes out narrow, so it should stay ASCII to read the same in every code page.
    write_narrow(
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
        "  --log FILE        append every line to FILE too, each with its date and time\n"
        "  --jobs N          convert up to N images at once (1 to 64; see README.md)\n"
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
        "  -1          fewer than three arguments, an unknown option, a bad value, or --log\n"
        "              without its file\n"
        "  -4          a path check failed, an argument cannot be used as given, another run\n"
        "              holds the converter's folder or the destination, a file of the run's\n"
        "              own name is in the way, or the log cannot be opened or lies in a\n"
        "              folder that the run reads\n"
        "  -5          the run was stopped by an error\n"
        "  0xC000013A  the run was stopped with Ctrl+C\n"
        "\n"
        "More in README.md, which comes with quorvane.exe.\n");
}

void say_usage() {
    write_narrow("Provide arguments: 'Path to XCI Files' 'Destination for NSP "
                 "Files' 'Path to 4nxci' \n");
}

void say_pause() {
    // Writes the prompt only and waits for nothing. It ends without a line break, so the cursor
    // stays behind it.
    write_narrow("Press ENTER to continue . . . ");
}

void say_unknown_option(const std::wstring& option) {
    write_naming("\nERROR: UNKNOWN OPTION (SEE --help): ", option, "\n");
}

void say_option_needs_value(const std::wstring& option) {
    write_naming("\nERROR: OPTION NEEDS A VALUE (SEE --help): ", option, "\n");
}

void say_jobs_refused(const std::wstring& value) {
    // The range is spelled out in the text, as in say_help, and has to follow most_jobs, the limit
    // that jobs_of checks.
    write_naming("\nERROR: --jobs NEEDS A NUMBER FROM 1 TO 64 (SEE --help): ", value, "\n");
}

void say_arguments_ignored(const std::wstring& first_ignored) {
    write_naming(
        "\nEXTRA ARGUMENT IGNORED (A PATH WITH BLANKS NEEDS DOUBLE QUOTES): ", first_ignored, "\n");
}

void say_argument_refused(std::size_t number, const std::wstring& as_typed) {
    // `number` is printed as it comes, so it must count from one, as the position that
    // parse_command_line stores with each path (at + 1) does. That position counts options too: in
    // "--dry-run A B", A is argument 2.
    write_naming("\nERROR: ARGUMENT " + std::to_string(number) + " CANNOT BE USED AS GIVEN: ",
                 as_typed, "\n");
}

void say_invalid_source(const std::wstring& path) {
    write_narrow("\nINVALID XCI DIRECTORY\n\n");
    write_narrow(narrow_path(path));
}

void say_invalid_destination(const std::wstring& path) {
    write_narrow("\nINVALID NSP DESTINATION DIRECTORY\n\n");
    write_narrow(narrow_path(path));
}

void say_attempting_to_create() {
    write_narrow("Attempting to create...\n\n");
}

void say_destination_not_made() {
    write_narrow("ERROR: Could not create directory\n");
}

void say_destination_made(const std::wstring& path) {
    // The path is converted between two writes. If the code page cannot hold it, the heading is
    // already out and the closing line is never written.
    write_narrow("Created valid destination:\n");
    write_narrow(narrow_path(path));
    write_narrow("\nConverted files will be placed there\n\n");
}

void say_converter_missing() {
    write_narrow("ERROR: 4nxci.EXE NOT FOUND\n\n");
}

void say_folder_in_use(const std::wstring& folder) {
    write_wide(L"ERROR: FOLDER IN USE BY ANOTHER QUORVANE RUN: " + folder + L"\n\n");
}

void say_log_refused(const std::wstring& log, const std::wstring& why) {
    write_wide(L"\nERROR: LOG CANNOT BE OPENED (" + why + L"): " + log + L"\n");
}

void say_log_not_opened(const std::wstring& log, const std::error_code& reason) {
    say_log_refused(log, reason_text(reason));
}

void pass_on_converter_output(const std::string& bytes) {
    platform::write_bytes(bytes);
}

void say_in_the_way(const std::wstring& path) {
    // Goes to the platform layer directly and not through write_wide above, so this line is not
    // passed to log_text.
    platform::write_wide(L"ERROR: A FILE OF THE RUN'S OWN NAME IS IN THE WAY: " + path + L"\n\n");
}

void say_dry_run_beside_run(const std::wstring& folder) {
    // Written to the console alone, like say_in_the_way: log_text is not called for it.
    platform::write_wide(L"FOLDER IN USE BY ANOTHER QUORVANE RUN, THIS ACCOUNT MAY NOT HOLD: " +
                         folder + L"\n\n");
}

void say_titles_missing() {
    write_narrow("\n\n\n\nERROR: TITLES.DAT NOT FOUND\n");
    write_narrow("GAMES WILL NOT BE RENAMED\n\n\n\n");
}

void say_titles_unreadable(const std::error_code& reason) {
    write_wide(L"\nERROR: TITLES.DAT CANNOT BE READ (" + reason_text(reason) + L")\n");
}

// A name that the code page cannot show must not stop the run: the package stays offered.
void say_not_listed(const std::wstring& package_path) {
    write_naming("\nERROR: TITLE IS NOT IN TITLES.dat: ", file_name(package_path), "\n");
}

void say_no_images() {
    write_narrow("NO XCI FILES FOUND\n \n");
}

void say_converting() {
    write_narrow("Converting XCI files:\n");
}

void say_resuming() {
    write_narrow("\nResuming...\n");
}

void say_conversion_failed(const std::wstring& image_name,
                           const std::optional<std::uint32_t>& exit_status) {
    // The test asks whether there is a status, not whether it is zero: a converter that ended with
    // 0 gives "EXIT STATUS 0", and only an empty optional gives "4nxci NOT STARTED".
    const std::wstring how =
        exit_status ? L"EXIT STATUS " + exit_status_text(*exit_status) : L"4nxci NOT STARTED";
    write_wide(L"\nERROR: CONVERSION FAILED (" + how + L"): " + image_name + L"\n");
}

void say_cannot_start(const std::wstring& converter, const std::error_code& reason) {
    write_wide(L"\nERROR: 4nxci CANNOT BE STARTED (" + reason_text(reason) + L"): " + converter +
               L"\n");
}

void say_waiting_for_left_running(std::uint32_t seconds) {
    write_narrow("\n4nxci HAS ENDED, WAITING UP TO " + std::to_string(seconds) +
                 " SECONDS FOR THE PROGRAMS IT LEFT RUNNING\n");
}

void say_left_running_ended(const std::wstring& image_name, std::uint32_t seconds) {
    write_wide(L"\nERROR: CONVERSION FAILED (PROGRAMS LEFT RUNNING, ENDED AFTER " +
               std::to_wstring(seconds) + L" SECONDS): " + image_name + L"\n");
}

void say_set_aside(const std::wstring& new_path) {
    write_naming("\nCONVERSION FAILED, PACKAGE SET ASIDE: ", file_name(new_path), "\n");
}

void say_cut_short(const std::wstring& new_path) {
    write_naming("\nPACKAGE CUT SHORT, SET ASIDE: ", file_name(new_path), "\n");
}

void say_image_outside_code_page(const std::wstring& image) {
    write_wide(L"\nIMAGE PATH OUTSIDE THE CODE PAGE, 4nxci MAY NOT OPEN IT: " + image + L"\n");
}

void say_no_room(const std::wstring& image_name, std::uint64_t free, std::uint64_t needed) {
    // In MB of 1024 x 1024 bytes, as Windows shows free space: the free room rounded down, the
    // room needed rounded up, so that the line never shows them equal.
    constexpr std::uint64_t megabyte = std::uint64_t{1024} * 1024;
    // With 4,900,000 bytes free and 5,000,000 needed, the line says 4 MB FREE and 5 MB NEEDED.
    // Adding megabyte - 1 before dividing is what rounds up; it would wrap around only for a need
    // within one megabyte of the type's largest value.
    write_wide(L"\nERROR: NOT ENOUGH ROOM TO CONVERT (" + std::to_wstring(free / megabyte) +
               L" MB FREE, " + std::to_wstring((needed + megabyte - 1) / megabyte) +
               L" MB NEEDED): " + image_name + L"\n");
}

void say_renaming() {
    write_narrow("Renaming NSP Files:\n");
}

void say_renamed(const std::wstring& package_path, const std::wstring& new_name) {
    write_wide(L"\n\nRENAMED: " + file_name(package_path) + L" to " + new_name + L"\n\n");
}

void say_not_moved(const std::wstring& package_path, const std::error_code& reason) {
    say_not_moved_because(package_path, reason_text(reason));
}

void say_stays(const std::wstring& package_path, staying_reason why,
               const std::error_code& reason) {
    // Sends each reason to the message with its own wording. The default takes name_taken,
    // set_aside, cut_short, too_long and not_moved, for which `reason` is all that the line can
    // tell, so it must be set for them. A new reason with words of its own needs a case here and
    // one in staying_cause.
    switch (why) {
    case staying_reason::not_listed:
        say_not_listed(package_path);
        break;
    case staying_reason::name_not_allowed:
        say_name_not_allowed(package_path);
        break;
    case staying_reason::link:
        say_link_not_moved(package_path);
        break;
    case staying_reason::destination_gone:
        // staying_cause returns "DESTINATION GONE" here without looking at `reason`, so the line
        // reads the same whatever error came with it.
        say_not_moved_because(package_path, staying_cause(why, reason));
        break;
    default:
        say_not_moved(package_path, reason);
        break;
    }
}

void say_link_not_moved(const std::wstring& package_path) {
    say_not_moved_because(package_path, L"A LINK");
}

void say_name_not_allowed(const std::wstring& package_path) {
    say_not_moved_because(package_path, L"NAME NOT ALLOWED");
}

void say_skipped(const std::wstring& image) {
    write_wide(L"\nSKIPPED, ALREADY CONVERTED: " + image + L"\n");
}

void say_duplicate_removed(const std::wstring& package_path, const std::wstring& new_name) {
    write_wide(L"\nDUPLICATE REMOVED: " + file_name(package_path) + L", ALREADY FILED AS " +
               new_name + L"\n");
}

void say_record_not_written(const std::wstring& record, const std::error_code& reason) {
    write_wide(L"\nERROR: RECORD NOT WRITTEN (" + reason_text(reason) + L"): " + record + L"\n");
}

// A path that the code page cannot hold stops a dry run here, as it would stop the real run
// where it says that it makes the destination.
void say_would_create(const std::wstring& destination) {
    // narrow_path runs while the argument is being built, before anything is written. A path that
    // it refuses therefore leaves no part of this line behind, unlike in say_destination_made.
    write_narrow("DESTINATION WOULD BE CREATED: " + narrow_path(destination) + "\n");
}

void say_cannot_create(const std::wstring& destination) {
    write_narrow("ERROR: DESTINATION CANNOT BE CREATED: " + narrow_path(destination) + "\n");
}

void say_would_set_aside(const std::wstring& package_path) {
    write_wide(L"WOULD BE SET ASIDE, CONVERSION INTERRUPTED: " + file_name(package_path) + L"\n");
}

void say_would_set_aside_cut_short(const std::wstring& package_path) {
    write_wide(L"WOULD BE SET ASIDE, CUT SHORT: " + file_name(package_path) + L"\n");
}

void say_would_rename(const std::wstring& package_path, const std::wstring& new_name) {
    write_wide(L"WOULD BE RENAMED: " + file_name(package_path) + L" to " + new_name + L"\n");
}

void say_would_stay(const std::wstring& package_path, staying_reason why,
                    const std::error_code& reason) {
    // Takes its words from staying_cause for every reason, where a real run goes through the cases
    // of say_stays. A package not listed thus reads "WOULD STAY (NOT IN TITLES.dat)" here and has
    // a line of another form in a real run.
    write_wide(L"WOULD STAY (" + staying_cause(why, reason) + L"): " + file_name(package_path) +
               L"\n");
}

void say_would_remove_duplicate(const std::wstring& package_path, const std::wstring& new_name) {
    write_wide(L"DUPLICATE WOULD BE REMOVED: " + file_name(package_path) + L", ALREADY FILED AS " +
               new_name + L"\n");
}

void say_would_convert(const std::wstring& image) {
    write_wide(L"WOULD BE CONVERTED: " + image + L"\n");
}

void say_would_skip(const std::wstring& image) {
    write_wide(L"WOULD BE SKIPPED, ALREADY CONVERTED: " + image + L"\n");
}

void say_dry_run_summary(std::uint64_t filed, std::uint64_t converted) {
    write_narrow("\nDRY RUN, NOTHING DONE: " + std::to_string(filed) +
                 " PACKAGES WOULD BE FILED, " + std::to_string(converted) +
                 " IMAGES CONVERTED\n\n");
}

void say_interrupted(const std::wstring& stopped_at) {
    write_wide(L"\nINTERRUPTED: RUN STOPPED AT " + file_name(stopped_at) + L"\n");
}

// Builds two lines, one for images and one for packages. The counts of converted, failed, filed
// and left are there even at zero; skipped images and removed duplicates appear only when there
// are some. Three converted, one of them (a.xci) without a package, and two skipped give "IMAGES:
// 3 CONVERTED (1 WITHOUT A PACKAGE: a.xci), 0 FAILED, 2 SKIPPED AS CONVERTED BEFORE".
std::wstring tally_text(const run_tally& tally) {
    std::wstring text = L"\nIMAGES: " + std::to_wstring(tally.images_converted) + L" CONVERTED";
    // The test keeps empty brackets out of the line, as image_names_text returns nothing for an
    // empty list.
    if (!tally.images_without_package.empty()) {
        text += L" (" + std::to_wstring(tally.images_without_package.size()) +
                L" WITHOUT A PACKAGE: " + image_names_text(tally.images_without_package) + L")";
    }
    text += L", " + std::to_wstring(tally.images_failed.size()) + L" FAILED";
    if (!tally.images_failed.empty()) {
        text += L" (" + image_names_text(tally.images_failed) + L")";
    }
    if (tally.images_skipped > 0) {
        text += L", " + std::to_wstring(tally.images_skipped) + L" SKIPPED AS CONVERTED BEFORE";
    }
    // The packages that stay are held in a map by name, so one that was entered twice under the
    // same name counts once.
    text += L"\nPACKAGES: " + std::to_wstring(tally.packages_filed) + L" FILED, " +
            std::to_wstring(tally.packages_staying.size()) + L" LEFT IN THE CONVERTER'S FOLDER";
    if (!tally.packages_staying.empty()) {
        // The brackets are never empty here: each text that staying_words can return is in
        // staying_order, so a map with entries yields at least one group. The names are not
        // repeated, hence the pointer to the lines above.
        text += L" (" + staying_text(tally.packages_staying) + L"; SEE ABOVE)";
    }
    if (tally.duplicates_removed > 0) {
        text += L", " + std::to_wstring(tally.duplicates_removed) + L" REMOVED AS DUPLICATES";
    }
    return text + L"\n";
}

void say_tally(const run_tally& tally) {
    write_wide(tally_text(tally));
}

void say_run_time(std::uint64_t milliseconds) {
    write_wide(L"TIME: " + duration_text(milliseconds) + L"\n");
}

std::string summary_text(std::uint64_t converted, std::uint64_t organized) {
    // Comes first, so it also takes a run that did nothing: summary_text(0, 0) gives "0 FILES
    // PROCESSED", and summary_text(0, 4) gives "4 FILES PROCESSED". The word SUCCESS appears only
    // when at least one image was converted.
    if (converted == 0) {
        return std::to_string(organized) + " FILES PROCESSED\n\n";
    }
    // At least one image was converted by this point, so a zero here means that conversions took
    // place and no package was organized.
    if (organized == 0) {
        return "\nSUCCESS: " + std::to_string(converted) + " FILES CONVERTED\n\n";
    }
    return "\nSUCCESS: " + std::to_string(converted) + " FILES CONVERTED." +
           std::to_string(converted + organized) + "\nFILES ORGANIZED\n\n";
}

void say_summary(std::uint64_t converted, std::uint64_t organized) {
    write_narrow(summary_text(converted, organized));
}

void say_run_error(const std::string& what) {
    write_narrow("\nERROR: " + what + "\n");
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
    // Uses shown() and not narrow_path, so that an image path outside the code page cannot replace
    // this error with another one.
    return run_error("COULD NOT WAIT FOR 4nxci TO FINISH: " + shown(image));
}

run_error job_folder_not_made(const std::wstring& folder, const std::error_code& reason) {
    return could_not("MAKE A FOLDER FOR A JOB", folder, reason);
}

run_error not_set_aside(const std::wstring& package_path, const std::error_code& reason) {
    return could_not("SET ASIDE THE PACKAGE OF A FAILED CONVERSION", package_path, reason);
}

run_error folder_unreadable(const std::wstring& folder, const std::error_code& reason) {
    return could_not("READ THE FOLDER", folder, reason);
}

run_error note_not_written(const std::wstring& note, const std::error_code& reason) {
    // The note's name stands in the words and its whole path at the end: "COULD NOT WRITE <name>
    // (<reason>): <path>". The two errors below have the same form, with READ and DELETE.
    return could_not("WRITE " + shown(file_name(note)), note, reason);
}

run_error note_not_read(const std::wstring& note, const std::error_code& reason) {
    return could_not("READ " + shown(file_name(note)), note, reason);
}

run_error note_not_deleted(const std::wstring& note, const std::error_code& reason) {
    return could_not("DELETE " + shown(file_name(note)), note, reason);
}

void log_conversion_started(const std::wstring& image) {
    log_line(L"CONVERSION STARTED: " + image);
}

void log_conversion_ended(const std::wstring& image,
                          const std::optional<std::uint32_t>& exit_status) {
    // The same wording as in say_conversion_failed, kept as a second copy: change both, or the log
    // will describe one ending in two ways.
    const std::wstring how =
        exit_status ? L"EXIT STATUS " + exit_status_text(*exit_status) : L"4nxci NOT STARTED";
    log_line(L"CONVERSION ENDED (" + how + L"): " + image);
}

void log_run_ended(int status) {
    // The cast keeps the bits, and exit_status_text picks the form: -5 becomes 0xFFFFFFFB and is
    // written as "-5" again, while a run stopped with Ctrl+C, whose status has C as its top digit,
    // is written as 0xC000013A.
    log_line(L"RUN ENDED (EXIT STATUS " + exit_status_text(static_cast<std::uint32_t>(status)) +
             L")");
}
