// The files of a library at one moment: every file below its folders, with a hash of its content
// and, for a package of known content, what it is.
#pragma once

#include "known_content.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace soak {

struct package_info {
    bool is_package = false; // it begins with a package header
    // Nothing but the start of a header, or nothing at all: what is left of a package whose
    // writer was stopped at once.
    bool header_only = false;
    std::string name;
    std::uint64_t size = 0;
    std::int64_t failed_run = support::no_failed_run;
    // Byte for byte what the converter writes for it (for a failed run: the whole of it).
    bool whole = false;
};

package_info read_package(const std::string& content);

struct file_state {
    std::uint64_t size = 0;
    std::uint64_t write_time = 0;
    std::uint64_t hash = 0;
    package_info package;
};

using snapshot = std::map<std::wstring, file_state>; // by full path

// Takes snapshots, reading again only the files whose size or last write time changed.
class snapshot_taker {
  public:
    explicit snapshot_taker(std::vector<std::wstring> roots) : roots_(std::move(roots)) {}
    snapshot take();

  private:
    std::vector<std::wstring> roots_;
    snapshot known_;
};

} // namespace soak
