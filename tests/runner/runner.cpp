#include "runner.hpp"

#include "files.hpp"
#include "text.hpp"

#include <windows.h>

#include <map>
#include <stdexcept>

namespace e2e {

namespace {

// The runtime splits at blanks and tabs outside quotes; inside them a run of backslashes is
// literal unless a quote follows it, in which case each backslash is doubled and the quote
// escaped. An argument that needs none of this goes as it is, as a user would type it.
std::wstring quoted_argument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L'"';
}

// The runner's environment with the overrides applied, as a block for CreateProcessW.
std::wstring environment_block(const std::vector<std::pair<std::wstring, std::wstring>>& extra) {
    std::map<std::wstring, std::wstring> variables;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) {
        std::wstring text = entry;
        // Variables such as "=C:" hold their first "=" in the name.
        std::size_t equals = text.find(L'=', 1);
        if (equals != std::wstring::npos) {
            variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    FreeEnvironmentStringsW(strings);
    for (const auto& [name, value] : extra) {
        variables[name] = value;
    }
    std::wstring block;
    for (const auto& [name, value] : variables) {
        block += name + L'=' + value + L'\0';
    }
    return block + L'\0';
}

HANDLE inheritable_file(const std::wstring& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE file = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              disposition, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        support::fail("cannot open", path);
    }
    return file;
}

} // namespace

std::wstring command_line(const std::wstring& program, const std::vector<std::wstring>& arguments) {
    // The program's own name ends at the next quote, backslashes and all.
    std::wstring line = L"\"" + program + L"\"";
    for (const std::wstring& argument : arguments) {
        line += L' ' + quoted_argument(argument);
    }
    return line;
}

run_result run(const std::wstring& program, const std::vector<std::wstring>& arguments,
               const run_options& options) {
    support::scratch_folder streams;
    const std::wstring input_path = streams / L"input";
    const std::wstring output_path = streams / L"output";
    const std::wstring errors_path = streams / L"errors";
    support::write_file(input_path, options.input);

    std::wstring line = command_line(program, arguments);
    std::wstring environment = environment_block(options.environment);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable_file(input_path, GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = inheritable_file(output_path, GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = inheritable_file(errors_path, GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION process{};
    const wchar_t* directory =
        options.working_directory.empty() ? nullptr : options.working_directory.c_str();
    BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                  CREATE_UNICODE_ENVIRONMENT, environment.data(), directory,
                                  &startup, &process);
    CloseHandle(startup.hStdInput);
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    if (!started) {
        support::fail("cannot start", program);
    }
    CloseHandle(process.hThread);
    // The child itself is waited for, never its streams: Wine's own services may hold them.
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 99);
        CloseHandle(process.hProcess);
        throw std::runtime_error("timed out: " + support::utf8(line));
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);

    run_result result;
    result.status = static_cast<std::int32_t>(code);
    result.output = support::read_file(output_path);
    result.errors = support::read_file(errors_path);
    return result;
}

run_result run_quorvane(const std::vector<std::wstring>& arguments, const run_options& options) {
    return run(support::built_program(L"quorvane.exe"), arguments, options);
}

} // namespace e2e
