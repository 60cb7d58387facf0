#include "checks.hpp"

#include "paths.hpp"
#include "platform/platform.hpp"

namespace {

bool exists_as_folder_or_file(const std::wstring& path) {
    const platform::file_kind kind = platform::kind_of(path);
    return kind == platform::file_kind::folder || kind == platform::file_kind::regular;
}

// Any failure while announcing or making the destination counts as a failure to make it.
bool make_destination(const std::wstring& nsp_destination) {
    try {
        platform::write_narrow("Attempting to create...\n\n");
        std::error_code error;
        create_missing_folders(nsp_destination, error);
        return !error;
    } catch (const std::exception&) {
        return false;
    }
}

// "." and ".." name folders; any other last element ending so would lose its end.
bool ends_in_dot_or_blank(const std::wstring& path) {
    std::wstring name = path;
    while (!name.empty() && is_separator(name.back())) {
        name.pop_back();
    }
    name = file_name(name);
    return !name.empty() && name != L"." && name != L".." &&
           (name.back() == L'.' || name.back() == L' ');
}

} // namespace

bool arguments_usable(const std::vector<std::string>& arguments) {
    const std::vector<std::wstring> typed = platform::wide_arguments();
    bool usable = true;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring as_typed = i + 1 < typed.size() ? typed[i + 1] : std::wstring();
        const std::optional<std::wstring> as_received = platform::widen(arguments[i]);
        if (as_received == as_typed && !ends_in_dot_or_blank(as_typed)) {
            continue;
        }
        platform::write_narrow(
            "\nERROR: ARGUMENT " + std::to_string(i + 1) +
            " CANNOT BE USED AS GIVEN: " + platform::narrow_with_replacement(as_typed) + "\n");
        usable = false;
    }
    return usable;
}

bool create_missing_folders(const std::wstring& path, std::error_code& error) {
    error.clear();
    if (path.empty()) {
        return false;
    }
    const platform::file_kind kind = platform::kind_of(path);
    if (kind == platform::file_kind::folder) {
        return false;
    }
    if (kind != platform::file_kind::none) {
        error = std::make_error_code(std::errc::operation_not_permitted);
        return false;
    }
    create_missing_folders(parent_path(path), error);
    if (error) {
        return false;
    }
    const platform::outcome<bool> made = platform::make_folder(path);
    if (!made.result) {
        // A refusal must never read as success, whatever the system reported.
        error = made.error ? made.error : std::make_error_code(std::errc::io_error);
        return false;
    }
    return true;
}

int check_paths(const std::wstring& xci_source, const std::wstring& nsp_destination,
                const std::wstring& converter_path) {
    if (!exists_as_folder_or_file(xci_source)) {
        platform::write_narrow("\nINVALID XCI DIRECTORY\n\n");
        platform::write_narrow(narrow_path(xci_source));
        return -1;
    }
    if (!exists_as_folder_or_file(nsp_destination)) {
        platform::write_narrow("\nINVALID NSP DESTINATION DIRECTORY\n\n");
        platform::write_narrow(narrow_path(nsp_destination));
        if (!make_destination(nsp_destination)) {
            platform::write_narrow("ERROR: Could not create directory\n");
            return -2;
        }
        platform::write_narrow("Created valid destination:\n");
        platform::write_narrow(narrow_path(nsp_destination));
        platform::write_narrow("\nConverted files will be placed there\n\n");
        return 1;
    }
    if (!is_regular_file(converter_path)) {
        platform::write_narrow("ERROR: 4nxci.EXE NOT FOUND\n\n");
        return -3;
    }
    return 0;
}
