// The program's console texts, as the tests that read its output expect them: "\n" stands for
// each line break (crlf gives the bytes that a redirected output receives), and a path or file
// name is in the ANSI code page, as the program prints it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace support {

inline const std::string banner = "Quorvane Version 0.03\n\n";
inline const std::string usage =
    "Provide arguments: 'Path to XCI Files' 'Destination for NSP Files' 'Path to 4nxci' \n";
inline const std::string pause = "Press ENTER to continue . . . ";
// What follows the banner when the only argument asks for help.
inline const std::string help =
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
    "More in README.md, which comes with quorvane.exe.\n";

// The command line: an option that the program does not know, and the first argument after the
// three paths, as typed.
std::string unknown_option(const std::wstring& option);
std::string option_needs_value(const std::wstring& option);
std::string jobs_refused(const std::wstring& value);
std::string arguments_ignored(const std::wstring& first_ignored);

// The path checks; each heading is followed by the path that failed.
inline const std::string invalid_source = "\nINVALID XCI DIRECTORY\n\n";
inline const std::string invalid_destination = "\nINVALID NSP DESTINATION DIRECTORY\n\n";
inline const std::string attempting_to_create = "Attempting to create...\n\n";
inline const std::string destination_not_made = "ERROR: Could not create directory\n";
std::string destination_made(const std::wstring& path);
inline const std::string converter_missing = "ERROR: 4nxci.EXE NOT FOUND\n\n";
// Another run holds this folder of the run's (its whole path).
std::string folder_in_use(const std::wstring& folder);
// What stands under the name of one of the run's own files and is not one: `path` is its full
// path.
std::string in_the_way(const std::wstring& path);
// The first line of a dry run beside a run that holds one of its folders.
std::string dry_run_beside_run(const std::wstring& folder);
// An argument that Windows changed on its way in, or that would lose its end; `as_typed` as the
// program prints it, with "?" for what the code page lacks.
std::string argument_refused(int argument, const std::string& as_typed);

inline const std::string titles_missing =
    "\n\n\n\nERROR: TITLES.DAT NOT FOUND\nGAMES WILL NOT BE RENAMED\n\n\n\n";
// The reasons are the program's own upper-case words ("FILE IN USE", "NAME TAKEN", ...).
std::string titles_unreadable(const std::string& reason);

// The passes.
inline const std::string no_images = "NO XCI FILES FOUND\n \n";
inline const std::string converting = "Converting XCI files:\n";
inline const std::string resuming = "\nResuming...\n";
// The image as the run names it (its path below the image folder) and how the converter ended:
// "EXIT STATUS 3", "EXIT STATUS 0xC0000005", "4nxci NOT STARTED".
std::string conversion_failed(const std::wstring& image, const std::string& how);
// The converter has ended and left programs running, which the run waits for a while.
inline const std::string waiting_for_left_running =
    "\n4nxci HAS ENDED, WAITING UP TO 30 SECONDS FOR THE PROGRAMS IT LEFT RUNNING\n";
// How a conversion fails whose converter left programs running past that wait.
inline const std::string left_running_ended = "PROGRAMS LEFT RUNNING, ENDED AFTER 30 SECONDS";
inline const std::string renaming = "Renaming NSP Files:\n";
std::string renamed(const std::wstring& from, const std::wstring& to);
std::string not_listed(const std::wstring& file_name);
std::string not_moved(const std::wstring& file_name, const std::string& reason);
std::string cannot_start(const std::wstring& converter_path, const std::string& reason);
// Ctrl+C or Ctrl+Break stopped the run at this image or package.
std::string interrupted(const std::wstring& file_name);
// A package of a failed conversion, renamed in place to `new_name`.
std::string set_aside(const std::wstring& new_name);
// A package that its own header shows cut short, renamed in place to `new_name`.
std::string cut_short(const std::wstring& new_name);
// An image whose path the converter would receive changed, handed over as it is; `image` is its
// whole path.
std::string image_outside_code_page(const std::wstring& image);

// The converter's volume lacks the room for an image, given in MB of 1024 x 1024 bytes; `image`
// as the run names it. The room that a conversion keeps free beyond its own files, in MB.
std::string no_room(const std::wstring& image, std::uint64_t free_mb, std::uint64_t needed_mb);
inline constexpr std::uint64_t room_margin_mb = 32;

// The log: a line that names it and why it is refused ("BELOW THE CONVERTER'S FOLDER", "BELOW
// THE IMAGE FOLDER", or the system's reason); `log` is its whole path.
std::string log_refused(const std::wstring& log, const std::string& why);

// A run that skips the images converted before: `image` is the image's full path.
std::string skipped(const std::wstring& image);
std::string duplicate_removed(const std::wstring& file_name, const std::wstring& new_name);
// `record` is the record's full path.
std::string record_not_written(const std::wstring& record, const std::string& reason);

// A dry run, line by line; the images are full paths, the packages file names.
std::string would_create(const std::wstring& destination);
std::string cannot_create(const std::wstring& destination);
std::string would_set_aside(const std::wstring& file_name);
std::string would_set_aside_cut_short(const std::wstring& file_name);
std::string would_rename(const std::wstring& from, const std::wstring& to);
// `reason` is "NOT IN TITLES.dat", "NAME NOT ALLOWED", "NAME TAKEN", "PATH TOO LONG", "A LINK"
// or the system's reason in the words of the run's lines.
std::string would_stay(const std::wstring& file_name, const std::string& reason);
std::string would_remove_duplicate(const std::wstring& file_name, const std::wstring& new_name);
std::string would_convert(const std::wstring& image);
std::string would_skip(const std::wstring& image);
std::string dry_run_summary(int filed, int converted);

// The tally before the summary: the images converted (those among them that made no package
// named, ten at most) and those that failed (each named, ten at most), the packages filed and
// how many stay for each reason ("NOT LISTED", "NAME TAKEN", "SET ASIDE", "CUT SHORT", "COULD
// NOT BE MOVED"), in that order; with --skip-converted, the images skipped and the duplicates
// removed.
struct images_converted {
    // So many converted, each of which made a package: a count stands for it.
    images_converted(int converted) : count(converted) {}
    images_converted(int converted, std::vector<std::wstring> images_without_package)
        : count(converted), without_package(std::move(images_without_package)) {}
    int count;
    std::vector<std::wstring> without_package;
};
using staying_counts = std::vector<std::pair<int, std::string>>;
std::string tally(const images_converted& converted, const std::vector<std::wstring>& failed,
                  int filed, const staying_counts& staying = {}, int skipped = 0,
                  int duplicates = 0);

// The line that ends the tally of a run that converted: "TIME: " and how long the run took,
// "1 H 02 MIN 05 S", "2 MIN 00 S" or "5 S". Whether a line, without its line break, has that
// form.
bool is_run_time_line(const std::string& line);
// A run's output without its TIME line, whose value no test can know. The runner gives every
// run of the program so (e2e::run_result::output), so that a test compares the rest byte for
// byte; the TIME line's own tests read the output as the program wrote it.
std::string without_run_time(const std::string& output);

// The summary that ends a run; `total` is the converted and organized packages together.
std::string processed(int organized);
std::string converted(int count);
std::string converted_and_organized(int count, int total);

// An error that reached the top of the run.
std::string run_error(const std::string& what);
// The note that a conversion leaves beside the converter while it runs could not be written;
// `note` is its whole path.
std::string note_not_written(const std::wstring& note, const std::string& reason);
std::string note_not_deleted(const std::wstring& note, const std::string& reason);

} // namespace support
