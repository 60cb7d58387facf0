// The help that a user asks for with /?, -h or --help.
#pragma once

#include <string>

// Whether the command line is a request for help: one argument, and that one of the three.
// Any other command line is a run, as before.
bool is_help_request(int argc, const char* const* argv);

// What follows the banner: what the program does, its arguments, the title list, the exit
// statuses and where to read more.
std::string help_text();
