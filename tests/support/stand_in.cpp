#include "stand_in.hpp"

#include "files.hpp"
#include "text.hpp"

#include <windows.h>

#include <algorithm>

namespace support {

namespace {

// A line's fields are separated by a character that no path or test argument holds.
constexpr wchar_t field_separator = L'\x1f';

// Keeps empty parts and gives at least one: "a" with a closing separator yields "a" and an empty
// part.
std::vector<std::wstring> split(const std::wstring& text, wchar_t separator) {
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::wstring::npos) {
            return parts;
        }
        start = end + 1;
    }
}

std::wstring install_as_converter(const std::wstring& built, const std::wstring& folder) {
    make_folders(folder);
    std::wstring target = folder + L"\\4nxci.exe";
    const std::wstring program = built_program(built);
    // FALSE lets the copy replace a converter already in the folder, so a test can install another
    // one over it.
    if (!CopyFileW(program.c_str(), target.c_str(), FALSE)) {
        fail("cannot install the stand-in converter in", folder);
    }
    return target;
}

} // namespace

std::wstring install_stand_in(const std::wstring& folder) {
    return install_as_converter(L"stand_in_converter.exe", folder);
}

std::wstring install_faithful_converter(const std::wstring& folder, keyset keys) {
    std::wstring path = install_as_converter(L"faithful_converter.exe", folder);
    if (keys == keyset::beside_it) {
        write_keyset(folder);
    }
    return path;
}

void write_keyset(const std::wstring& folder) {
    write_file(folder + L"\\keys.dat", "the faithful stand-in only looks for this file\n");
}

std::wstring converter_log_path(const std::wstring& converter_folder) {
    return converter_folder + L"\\stand_in.log";
}

// The fields: the directory, 1 or 0 for leftovers, then the arguments.
std::string converter_log_line(const converter_run& run) {
    // With directory C:\w, no leftovers and one argument a.xci, the fields are C:\w, 0 and a.xci.
    // None may hold a line break, as the reader cuts the log into lines first.
    std::wstring line = run.working_directory + field_separator;
    line += run.work_folder_had_leftovers ? L'1' : L'0';
    for (const std::wstring& argument : run.arguments) {
        line += field_separator + argument;
    }
    return utf8(line) + "\n";
}

std::vector<converter_run> converter_log(const std::wstring& converter_folder) {
    std::vector<converter_run> runs;
    const std::wstring path = converter_log_path(converter_folder);
    // A missing log means no recorded run and gives an empty list, so a test can check that the
    // converter was not started.
    if (!exists(path)) {
        return runs;
    }
    for (const std::wstring& line : split(from_utf8(read_file(path)), L'\n')) {
        // The line break that ends the last record leaves an empty part behind it.
        if (line.empty()) {
            continue;
        }
        std::vector<std::wstring> fields = split(line, field_separator);
        converter_run run;
        run.working_directory = fields[0];
        run.work_folder_had_leftovers = fields.size() > 1 && fields[1] == L"1";
        // Without this test, begin() + 2 would point past the end of a shorter line; such a line
        // gives a run without arguments.
        if (fields.size() > 2) {
            run.arguments.assign(fields.begin() + 2, fields.end());
        }
        runs.push_back(run);
    }
    return runs;
}

} // namespace support
