/*
 * Builds message texts for the tests, one function for each message, as narrow strings whose line
 * breaks, letter case and punctuation are part of the result. Wide paths and names go through
 * ansi(), while reasons and counts go in as given. The functions share no state and can be called
 * in any order.
 */
#include "messages.hpp"

#include "text.hpp"

namespace support {

std::string destination_made(const std::wstring& path) {
    return "Created valid destination:\n" + ansi(path) +
           "\nConverted files will be placed there\n\n";
}

std::string renamed(const std::wstring& from, const std::wstring& to) {
    return "\n\nRENAMED: " + ansi(from) + " to " + ansi(to) + "\n\n";
}

// The file is spelled TITLES.dat in this text and TITLES.DAT in that of titles_unreadable().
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

// `as_typed` is narrow already and goes in without ansi(); `argument` is printed as the caller
// counts it.
std::string argument_refused(int argument, const std::string& as_typed) {
    return "\nERROR: ARGUMENT " + std::to_string(argument) +
           " CANNOT BE USED AS GIVEN: " + as_typed + "\n";
}

std::string processed(int organized) {
    return std::to_string(organized) + " FILES PROCESSED\n\n";
}

std::string converted(int count) {
    return "\nSUCCESS: " + std::to_string(count) + " FILES CONVERTED\n\n";
}

// The total follows the full stop directly, and the line breaks after it: 3 and 5 give "3 FILES
// CONVERTED.5" and then "FILES ORGANIZED".
std::string converted_and_organized(int count, int total) {
    return "\nSUCCESS: " + std::to_string(count) + " FILES CONVERTED." + std::to_string(total) +
           "\nFILES ORGANIZED\n\n";
}

std::string run_error(const std::string& what) {
    return "\nERROR: " + what + "\n";
}

std::string note_not_written(const std::wstring& note, const std::string& reason) {
    // run_error() supplies the line break and "ERROR: " in front and the line break at the end.
    return run_error("COULD NOT WRITE quorvane-conversion.pending (" + reason + "): " + ansi(note));
}

} // namespace support
