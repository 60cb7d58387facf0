// The run's log (--log): every line that the program writes, appended to a file in UTF-8, each
// after the local date and time, so that a run that nobody watched can be read afterwards. A
// name that the console's code page cannot show is written whole. Lines said before the log
// opens (the banner) are held and written when it does.
#pragma once

#include "platform/platform.hpp"
#include "result.hpp"

#include <string>
#include <vector>

// "2026-12-30 21:04:05 ".
std::string log_stamp(const platform::local_time& time);
// Text in UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8_of(const std::wstring& text);
// The whole lines of `text` after what `partial` held of an unfinished one, without their line
// breaks and without the blank ones, which only space out the console; what follows the last
// line break is kept in `partial`.
std::vector<std::wstring> whole_lines(std::wstring& partial, const std::wstring& text);
// Whether `path` lies below `folder`, as text: in any letter case, with either separator, "."
// and ".." taken as the system takes them.
bool lies_below(const std::wstring& path, const std::wstring& folder);

// From now on the lines said are held for a log that is about to open.
void hold_log_lines();
// Opens the log whose folder is there, and writes the lines held so far.
result<void> open_log(const std::wstring& path);
// Whether the lines said go to a log, or are held for one.
bool logging();
// Text as the console received it.
void log_text(const std::wstring& text);
// A line for the log alone, after what an unfinished line held.
void log_line(const std::wstring& line);
// Writes an unfinished line, and closes the log; the lines held for it are dropped.
void close_log();
