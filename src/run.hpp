// The run from start to end: banner, checks, title list, the passes image by image, summary.
#pragma once

#include <string>

// The whole run on the program's arguments; its exit status. An error that reaches the top is
// reported and ends the run with -5 after the pause.
int quorvane_main(int argc, char** argv);

// Writes the pause prompt and waits for ENTER (or the end of input).
void wait_for_enter();

// Completes a path against the current directory, or against the current directory of the
// drive it names. Nothing is normalised.
std::wstring make_absolute(const std::wstring& path);
