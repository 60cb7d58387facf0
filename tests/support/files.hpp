// Scratch folders, files and trees for the tests: every helper throws std::runtime_error, naming
// the path and the system's error, when the test bed refuses what it asks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace support {

[[noreturn]] void fail(const std::string& what, const std::wstring& path);

// The folder of the running program.
std::wstring program_folder();
// A program built beside the running one.
std::wstring built_program(const std::wstring& name);

// A fresh, empty folder, removed with all it holds when the object goes.
class scratch_folder {
  public:
    // Under the temporary folder, or under `base` (such as another drive's root).
    explicit scratch_folder(const std::wstring& base = L"");
    ~scratch_folder();
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

    const std::wstring& path() const {
        return path_;
    }
    // `relative` below the folder (forward slashes allowed).
    std::wstring operator/(const std::wstring& relative) const;

  private:
    std::wstring path_;
};

// Makes `path` the current directory until the object goes, as the program reads its title list
// from there.
class current_directory {
  public:
    explicit current_directory(const std::wstring& path);
    ~current_directory();
    current_directory(const current_directory&) = delete;
    current_directory& operator=(const current_directory&) = delete;

  private:
    std::wstring saved_;
};

void make_folders(const std::wstring& path);
// Writes a file, making the folders above it.
void write_file(const std::wstring& path, const std::string& bytes);
std::string read_file(const std::wstring& path);
bool exists(const std::wstring& path);
void set_read_only(const std::wstring& path, bool read_only);
// When a file or folder was last written, in the system's units (100 ns since 1601).
std::uint64_t last_written(const std::wstring& path);
void set_last_written(const std::wstring& path, std::uint64_t time);
void remove_tree(const std::wstring& path);
// Every file and folder below `root`, as relative paths with backslashes (folders end in one),
// sorted: the state of a tree to compare. Links to folders are listed, not walked.
std::vector<std::wstring> tree(const std::wstring& root);
// The file that a run keeps in its converter's folder and its destination while it holds them.
inline const std::wstring lock_file_name = L"quorvane.lock";
// What the lock file holds, by which a run tells one that a power cut left from a file of the
// user's.
inline const std::string lock_file_content = "Quorvane holds this folder while it runs.\r\n";
// tree() without a run's lock file at the top.
std::vector<std::wstring> tree_but_lock(const std::wstring& root);

// The names of the files and folders that appear in a folder (made there, or renamed or moved
// into it) from the watch's start to its end, in order, as the system reports them.
class folder_watch {
  public:
    explicit folder_watch(const std::wstring& folder);
    ~folder_watch();
    folder_watch(const folder_watch&) = delete;
    folder_watch& operator=(const folder_watch&) = delete;

    // Ends the watch; the names that appeared.
    std::vector<std::wstring> end();

  private:
    struct watch;
    std::unique_ptr<watch> watch_;
};

// One entry of tree(), with a file's bytes and last write time (a folder has neither).
struct tree_entry {
    std::wstring path;
    std::string bytes;
    std::uint64_t last_written = 0;
    bool operator==(const tree_entry& other) const {
        return path == other.path && bytes == other.bytes && last_written == other.last_written;
    }
};
// The tree below `root` with every file's content and time: what a run that must change nothing
// is held to, byte for byte.
std::vector<tree_entry> tree_contents(const std::wstring& root);

// A link made as this system allows: a Windows symbolic link, or under Wine, which only
// pretends to make those, a Unix one. `target` is relative to the link's folder. The link goes
// with the object, before any scratch folder that holds it: under Wine, deleting a file link
// deletes what it leads to.
class link_guard {
  public:
    link_guard(const std::wstring& folder, const std::wstring& name, const std::wstring& target,
               bool to_folder);
    ~link_guard();
    link_guard(const link_guard&) = delete;
    link_guard& operator=(const link_guard&) = delete;

    bool made() const {
        return windows_link_ || unix_link_;
    }

  private:
    bool run_unix(const std::wstring& tool, std::wstring line) const;

    std::wstring folder_;
    std::wstring name_;
    bool windows_link_ = false;
    bool unix_link_ = false;
};

// Another volume mapped to a drive letter for the tests (Q: here), or empty when there is
// none; likewise a small volume that can be filled (R:).
std::wstring other_drive();
std::wstring small_drive();
// A volume a little larger than the room that a conversion keeps free beyond its own files
// (S:, 48 MiB), or empty when there is none.
std::wstring margin_drive();
// A read-only volume (P:), or empty when there is none, and the folder through which the tests
// put there what it shows: its root is that folder of the other volume.
std::wstring read_only_drive();
std::wstring read_only_drive_contents();

} // namespace support
