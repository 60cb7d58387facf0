// The help that a user asks for with /?, -h or --help; its text is one of the messages.
#pragma once

// Whether the command line is a request for help: one argument, and that one of the three.
// Any other command line is a run, as before.
bool is_help_request(int argc, const char* const* argv);
