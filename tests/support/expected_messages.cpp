#include "expected_messages.hpp"

#include "text.hpp"

#include <regex>

namespace support {

std::string destination_made(const std::wstring& path) {
    return "Created valid destination:\n" + ansi(path) +
           "\nConverted files will be placed there\n\n";
}

std::string renamed(const std::wstring& from, const std::wstring& to) {
    return "\n\nRENAMED: " + ansi(from) + " to " + ansi(to) + "\n\n";
}

std::string not_listed(const std::wstring& file_name) {
    return "\nERROR: TITLE IS NOT IN TITLES.dat: " + ansi(file_name) + "\n";
}

std::string titles_unreadable(const std::string& reason) {
    return "\nERROR: TITLES.DAT CANNOT BE READ (" + reason + ")\n";
}

std::string not_moved(const std::wstring& file_name, const std::string& reason) {
    return "\nERROR: PACKAGE NOT MOVED (" + reason + "): " + ansi(file_name) + "\n";
}

std::string cannot_start(const std::wstring& converter_path, const std::string& reason) {
    return "\nERROR: 4nxci CANNOT BE STARTED (" + reason + "): " + ansi(converter_path) + "\n";
}

std::string interrupted(const std::wstring& file_name) {
    return "\nINTERRUPTED: RUN STOPPED AT " + ansi(file_name) + "\n";
}

std::string set_aside(const std::wstring& new_name) {
    return "\nCONVERSION FAILED, PACKAGE SET ASIDE: " + ansi(new_name) + "\n";
}

std::string cut_short(const std::wstring& new_name) {
    return "\nPACKAGE CUT SHORT, SET ASIDE: " + ansi(new_name) + "\n";
}

std::string image_outside_code_page(const std::wstring& image) {
    return "\nIMAGE PATH OUTSIDE THE CODE PAGE, 4nxci MAY NOT OPEN IT: " + ansi(image) + "\n";
}

std::string argument_refused(int argument, const std::string& as_typed) {
    return "\nERROR: ARGUMENT " + std::to_string(argument) +
           " CANNOT BE USED AS GIVEN: " + as_typed + "\n";
}

std::string unknown_option(const std::wstring& option) {
    return "\nERROR: UNKNOWN OPTION (SEE --help): " + ansi(option) + "\n";
}

std::string option_needs_value(const std::wstring& option) {
    return "\nERROR: OPTION NEEDS A VALUE (SEE --help): " + ansi(option) + "\n";
}

std::string jobs_refused(const std::wstring& value) {
    return "\nERROR: --jobs NEEDS A NUMBER FROM 1 TO 64 (SEE --help): " + ansi(value) + "\n";
}

std::string arguments_ignored(const std::wstring& first_ignored) {
    return "\nEXTRA ARGUMENT IGNORED (A PATH WITH BLANKS NEEDS DOUBLE QUOTES): " +
           ansi(first_ignored) + "\n";
}

std::string skipped(const std::wstring& image) {
    return "\nSKIPPED, ALREADY CONVERTED: " + ansi(image) + "\n";
}

std::string duplicate_removed(const std::wstring& file_name, const std::wstring& new_name) {
    return "\nDUPLICATE REMOVED: " + ansi(file_name) + ", ALREADY FILED AS " + ansi(new_name) +
           "\n";
}

std::string record_not_written(const std::wstring& record, const std::string& reason) {
    return "\nERROR: RECORD NOT WRITTEN (" + reason + "): " + ansi(record) + "\n";
}

std::string would_create(const std::wstring& destination) {
    return "DESTINATION WOULD BE CREATED: " + ansi(destination) + "\n";
}

std::string cannot_create(const std::wstring& destination) {
    return "ERROR: DESTINATION CANNOT BE CREATED: " + ansi(destination) + "\n";
}

std::string would_set_aside(const std::wstring& file_name) {
    return "WOULD BE SET ASIDE, CONVERSION INTERRUPTED: " + ansi(file_name) + "\n";
}

std::string would_set_aside_cut_short(const std::wstring& file_name) {
    return "WOULD BE SET ASIDE, CUT SHORT: " + ansi(file_name) + "\n";
}

std::string would_rename(const std::wstring& from, const std::wstring& to) {
    return "WOULD BE RENAMED: " + ansi(from) + " to " + ansi(to) + "\n";
}

std::string would_stay(const std::wstring& file_name, const std::string& reason) {
    return "WOULD STAY (" + reason + "): " + ansi(file_name) + "\n";
}

std::string would_remove_duplicate(const std::wstring& file_name, const std::wstring& new_name) {
    return "DUPLICATE WOULD BE REMOVED: " + ansi(file_name) + ", ALREADY FILED AS " +
           ansi(new_name) + "\n";
}

std::string would_convert(const std::wstring& image) {
    return "WOULD BE CONVERTED: " + ansi(image) + "\n";
}

std::string would_skip(const std::wstring& image) {
    return "WOULD BE SKIPPED, ALREADY CONVERTED: " + ansi(image) + "\n";
}

std::string dry_run_summary(int filed, int converted) {
    return "\nDRY RUN, NOTHING DONE: " + std::to_string(filed) + " PACKAGES WOULD BE FILED, " +
           std::to_string(converted) + " IMAGES CONVERTED\n\n";
}

std::string folder_in_use(const std::wstring& folder) {
    return "ERROR: FOLDER IN USE BY ANOTHER QUORVANE RUN: " + ansi(folder) + "\n\n";
}

std::string in_the_way(const std::wstring& path) {
    return "ERROR: A FILE OF THE RUN'S OWN NAME IS IN THE WAY: " + ansi(path) + "\n\n";
}

std::string dry_run_beside_run(const std::wstring& folder) {
    return "FOLDER IN USE BY ANOTHER QUORVANE RUN, THIS ACCOUNT MAY NOT HOLD: " + ansi(folder) +
           "\n\n";
}

std::string conversion_failed(const std::wstring& image, const std::string& how) {
    return "\nERROR: CONVERSION FAILED (" + how + "): " + ansi(image) + "\n";
}

namespace {

// Ten named, then counted.
std::string image_names(const std::vector<std::wstring>& images) {
    std::string names;
    for (std::size_t i = 0; i < images.size() && i < 10; ++i) {
        names += (i == 0 ? "" : ", ") + ansi(images[i]);
    }
    if (images.size() > 10) {
        names += " AND " + std::to_string(images.size() - 10) + " MORE";
    }
    return names;
}

} // namespace

std::string tally(const images_converted& converted, const std::vector<std::wstring>& failed,
                  int filed, const staying_counts& staying, int skipped, int duplicates) {
    std::string text = "\nIMAGES: " + std::to_string(converted.count) + " CONVERTED";
    text += converted.without_package.empty()
                ? ""
                : " (" + std::to_string(converted.without_package.size()) +
                      " WITHOUT A PACKAGE: " + image_names(converted.without_package) + ")";
    text += ", " + std::to_string(failed.size()) + " FAILED";
    text += failed.empty() ? "" : " (" + image_names(failed) + ")";
    text += skipped == 0 ? "" : ", " + std::to_string(skipped) + " SKIPPED AS CONVERTED BEFORE";
    int left = 0;
    std::string reasons;
    for (const auto& [count, reason] : staying) {
        left += count;
        reasons += (reasons.empty() ? "" : ", ") + std::to_string(count) + " " + reason;
    }
    text += "\nPACKAGES: " + std::to_string(filed) + " FILED, " + std::to_string(left) +
            " LEFT IN THE CONVERTER'S FOLDER";
    text += reasons.empty() ? "" : " (" + reasons + "; SEE ABOVE)";
    text += duplicates == 0 ? "" : ", " + std::to_string(duplicates) + " REMOVED AS DUPLICATES";
    return text + "\n";
}

std::string processed(int organized) {
    return std::to_string(organized) + " FILES PROCESSED\n\n";
}

std::string converted(int count) {
    return "\nSUCCESS: " + std::to_string(count) + " FILES CONVERTED\n\n";
}

std::string converted_and_organized(int count, int total) {
    return "\nSUCCESS: " + std::to_string(count) + " FILES CONVERTED." + std::to_string(total) +
           "\nFILES ORGANIZED\n\n";
}

std::string run_error(const std::string& what) {
    return "\nERROR: " + what + "\n";
}

std::string note_not_written(const std::wstring& note, const std::string& reason) {
    return run_error("COULD NOT WRITE quorvane-conversion.pending (" + reason + "): " + ansi(note));
}

std::string note_not_deleted(const std::wstring& note, const std::string& reason) {
    return run_error("COULD NOT DELETE quorvane-conversion.pending (" + reason +
                     "): " + ansi(note));
}

std::string no_room(const std::wstring& image, std::uint64_t free_mb, std::uint64_t needed_mb) {
    return "\nERROR: NOT ENOUGH ROOM TO CONVERT (" + std::to_string(free_mb) + " MB FREE, " +
           std::to_string(needed_mb) + " MB NEEDED): " + ansi(image) + "\n";
}

std::string log_refused(const std::wstring& log, const std::string& why) {
    return "\nERROR: LOG CANNOT BE OPENED (" + why + "): " + ansi(log) + "\n";
}

bool is_run_time_line(const std::string& line) {
    static const std::regex form("TIME: ([1-9][0-9]* H [0-5][0-9] MIN [0-5][0-9] S|"
                                 "([1-9]|[1-5][0-9]) MIN [0-5][0-9] S|([0-9]|[1-5][0-9]) S)");
    return std::regex_match(line, form);
}

std::string without_run_time(const std::string& output) {
    std::string kept;
    std::size_t at = 0;
    while (at < output.size()) {
        std::size_t end = output.find('\n', at);
        end = end == std::string::npos ? output.size() : end + 1;
        const std::string line = output.substr(at, end - at);
        const std::size_t breaks =
            line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0 ? 2 : 0;
        if (breaks == 0 || !is_run_time_line(line.substr(0, line.size() - breaks))) {
            kept += line;
        }
        at = end;
    }
    return kept;
}

} // namespace support
