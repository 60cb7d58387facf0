// Why the system refused something, in the words of the program's own messages.
#pragma once

#include <string>
#include <system_error>

// Upper-case words for the reasons a user can act on; the system's number for any other.
std::wstring reason_text(const std::error_code& error);
