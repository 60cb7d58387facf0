// The run from start to end: banner, checks, title list, passes, summary.
#pragma once

#include <cstdint>
#include <string>

// Writes the pause prompt and waits for ENTER (or the end of input).
void wait_for_enter();

// Completes a path against the current directory, or against the current directory of the
// drive it names. Nothing is normalised.
std::wstring make_absolute(const std::wstring& path);

// The closing line of a run that got past the start-up checks.
std::string summary_text(std::uint64_t converted, std::uint64_t organized);
