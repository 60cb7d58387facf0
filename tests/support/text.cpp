/*
 * Converts text between the wide strings of paths and the byte strings that tests compare. The
 * ANSI and UTF-8 forms share one conversion and differ only in the code page passed to it. The
 * check for the ANSI code page builds no string: it only asks whether a character would be lost.
 */
#include "text.hpp"

#include <windows.h>

namespace support {

namespace {

// The first call measures and the second fills. The length is passed, so no terminating null is
// counted or written.
std::string narrowed(const std::wstring& text, UINT code_page) {
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    int size = WideCharToMultiByte(code_page, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(code_page, 0, text.data(), length, out.data(), size, nullptr, nullptr);
    return out;
}

} // namespace

std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

std::string ansi(const std::wstring& text) {
    return narrowed(text, CP_ACP);
}

bool ansi_holds(const std::wstring& text) {
    BOOL lacking = FALSE;
    // Empty text is answered first, because the API treats a length of zero as an error and
    // returns 0.
    return text.empty() ||
           (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(),
                                static_cast<int>(text.size()), nullptr, 0, nullptr, &lacking) > 0 &&
            lacking == FALSE);
}

std::string utf8(const std::wstring& text) {
    return narrowed(text, CP_UTF8);
}

std::wstring from_utf8(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size);
    return out;
}

} // namespace support
