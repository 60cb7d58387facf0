// Text in the forms the tests compare: the bytes of a redirected output, and the encodings that
// paths and logs travel in.
#pragma once

#include <string>

namespace support {

// Text as Windows text mode writes it: every "\n" becomes CR LF.
std::string crlf(const std::string& text);
// Text in the ANSI code page, as the program prints paths.
std::string ansi(const std::wstring& text);
// Whether the ANSI code page holds every character of the text, none replaced by a look-alike:
// what a program with a narrow main receives of it unchanged.
bool ansi_holds(const std::wstring& text);
std::string utf8(const std::wstring& text);
std::wstring from_utf8(const std::string& text);

} // namespace support
