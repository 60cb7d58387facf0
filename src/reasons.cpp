/*
 * Looks an error up in a fixed table of portable conditions, first match first, and falls back to
 * its number.
 */
#include "reasons.hpp"

namespace {

struct reason {
    std::errc condition;
    const wchar_t* text;
};

constexpr reason known_reasons[] = {
    {std::errc::file_exists, L"NAME TAKEN"},
    {std::errc::no_space_on_device, L"VOLUME FULL"},
    {std::errc::read_only_file_system, L"VOLUME READ-ONLY"},
    {std::errc::permission_denied, L"ACCESS DENIED"},
    {std::errc::device_or_resource_busy, L"FILE IN USE"},
    {std::errc::no_such_file_or_directory, L"NOT FOUND"},
    {std::errc::filename_too_long, L"PATH TOO LONG"},
    {std::errc::executable_format_error, L"NOT A PROGRAM"},
    {std::errc::not_enough_memory, L"OUT OF MEMORY"},
};

} // namespace

std::wstring reason_text(const std::error_code& error) {
    for (const reason& known : known_reasons) {
        // The error's category decides this match, so several system codes can share one row;
        // comparing raw numbers would miss them.
        if (error == known.condition) {
            return known.text;
        }
    }
    // std::errc::io_error, which result substitutes for an empty reason, has no row and ends here.
    return L"SYSTEM ERROR " + std::to_wstring(error.value());
}
