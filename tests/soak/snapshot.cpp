/*
 * Lists the files under a set of roots and works out for each a content hash and what package its
 * bytes form. take() first fills the map with sizes and write times, then completes each entry
 * from the previous snapshot or by reading the file. read_package() sends PFS0 content to one
 * reader and judges the rest by a text header line; both rebuild the expected bytes from what the
 * header says and compare. The saving in reads depends on using the same taker for successive
 * snapshots.
 */
#include "snapshot.hpp"

#include "converted.hpp"
#include "files.hpp"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace soak {

namespace {

std::uint64_t write_time_of(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The cast comes before the shift because a DWORD has only 32 bits: high 1 and low 5 give
// 4294967301.
std::uint64_t size_of(DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

// Every file below `folder`; folder links are not followed, their targets are not the library's.
void walk(const std::wstring& folder, snapshot& out) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        // A folder that cannot be listed adds nothing, just as an empty one does.
        return;
    }
    do {
        const std::wstring name = data.cFileName;
        const std::wstring path = folder + L"\\" + name;
        if (name == L"." || name == L"..") {
            // In a do-while loop this still evaluates the condition, so the search moves on.
            // Without the skip, "." would recurse into the same folder.
            continue;
        }
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                walk(path, out);
            }
            continue;
        }
        // The hash and package stay at their defaults here; take() fills them in.
        file_state& state = out[path];
        state.size = size_of(data.nFileSizeHigh, data.nFileSizeLow);
        state.write_time = write_time_of(data.ftLastWriteTime);
    } while (FindNextFileW(search, &data) != 0);
    FindClose(search);
}

void add_file(const std::wstring& path, snapshot& out) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        file_state& state = out[path];
        state.size = size_of(data.nFileSizeHigh, data.nFileSizeLow);
        state.write_time = write_time_of(data.ftLastWriteTime);
    }
}

// Under Wine a process that has just ended may hold a file open for a moment longer.
std::string read_soon(const std::wstring& path) {
    for (int tries = 0;; ++tries) {
        try {
            return support::read_file(path);
        } catch (const std::runtime_error&) {
            // Tries 0 to 50 make 51 reads with 50 waits of 20 ms, about a second, before the last
            // error goes to the caller.
            if (tries == 50) {
                throw;
            }
            Sleep(20);
        }
    }
}

} // namespace

namespace {

// A package of the faithful converter: a PFS0 archive whose first file names it in its first line.
// One that ends before that line is what is left of a package whose writer was stopped early.
package_info read_converted_package(const std::string& content) {
    package_info info;
    const std::optional<support::converted_title> title = support::converted_title_of(content);
    if (!title) {
        info.header_only = true;
        return info;
    }
    info.is_package = true;
    info.name = title->title_id + ".nsp";
    info.size = title->size;
    info.failed_run = title->failed_run;
    // Comparing sizes first spares building the expected package when the length already rules it
    // out.
    info.whole = content.size() == info.size && content == support::converted_package_bytes(*title);
    return info;
}

// Accepts a cut-off mark too: "PF" counts, "PX" does not. Empty content is left to read_package(),
// which reports it as header_only.
bool begins_as_pfs0(const std::string& content) {
    const std::string mark = "PFS0";
    return !content.empty() && mark.compare(0, std::min(content.size(), mark.size()), content, 0,
                                            std::min(content.size(), mark.size())) == 0;
}

} // namespace

package_info read_package(const std::string& content) {
    if (begins_as_pfs0(content)) {
        return read_converted_package(content);
    }
    package_info info;
    const std::string mark = support::known_package_mark;
    const std::size_t end = content.find('\n');
    if (end == std::string::npos) {
        // Without a line end, content shorter than the mark must be a beginning of it, and longer
        // content must begin with all of it.
        info.header_only = content.size() < mark.size()
                               ? mark.compare(0, content.size(), content) == 0
                               : content.compare(0, mark.size(), mark) == 0;
        return info;
    }
    if (content.compare(0, mark.size(), mark) != 0) {
        return info;
    }
    // "<name> <size>", then " failed in run <number>" for a failed run's package.
    const std::string line = content.substr(mark.size(), end - mark.size());
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) {
        return info;
    }
    info.is_package = true;
    info.name = line.substr(0, blank);
    // Parsing stops at the first non-digit, so "a 120 failed in run 7" gives size 120 here and
    // failed run 7 below.
    info.size = std::strtoull(line.c_str() + blank + 1, nullptr, 10);
    const std::string failed = " failed in run ";
    const std::size_t at = line.find(failed);
    if (at != std::string::npos) {
        info.failed_run = std::strtoll(line.c_str() + at + failed.size(), nullptr, 10);
    }
    info.whole = content.size() == info.size &&
                 content == support::known_package(info.name, info.size, info.failed_run);
    return info;
}

snapshot snapshot_taker::take() {
    snapshot now;
    for (const std::wstring& root : roots_) {
        const DWORD attributes = GetFileAttributesW(root.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            walk(root, now);
        } else {
            add_file(root, now);
        }
    }
    for (auto& [path, state] : now) {
        auto seen = known_.find(path);
        // Both must match for the old hash and package to be reused; a new path is read in any
        // case.
        if (seen != known_.end() && seen->second.size == state.size &&
            seen->second.write_time == state.write_time) {
            state = seen->second;
            continue;
        }
        const std::string content = read_soon(path);
        // The file may have grown since it was listed, so the size is made to agree with the bytes
        // hashed.
        state.size = content.size();
        state.hash = support::hash_text(content);
        state.package = read_package(content);
    }
    // Replacing the whole map drops files that are gone. If a read throws, this is not reached and
    // the earlier snapshot stays the basis.
    known_ = now;
    return now;
}

} // namespace soak
