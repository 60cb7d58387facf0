// End-to-end harness: starts the real quorvane.exe (and the stand-in converter) as separate
// processes and looks at what they leave: output bytes, exit status, files on disk.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

struct run_options {
    // Empty: the harness's own current directory.
    std::wstring working_directory;
    // Bytes on standard input; the input ends after them.
    std::string input;
    // Variables added to (or replacing those of) the harness's environment.
    std::vector<std::pair<std::wstring, std::wstring>> environment;
};

struct run_result {
    std::string output; // standard output, byte for byte
    std::string errors; // standard error, byte for byte
    std::int32_t status = 0;
};

// One argument of a command line, quoted so that the C runtime's parser gives it back unchanged.
std::wstring quote_argument(const std::wstring& argument);

// The folder of the running program.
std::wstring program_folder();
// A program built beside the test executables.
std::wstring built_program(const std::wstring& name);

run_result run(const std::wstring& program, const std::vector<std::wstring>& arguments,
               const run_options& options = {});
run_result run_quorvane(const std::vector<std::wstring>& arguments,
                        const run_options& options = {});

// Text as Windows text mode writes it: every "\n" becomes CR LF.
std::string crlf(const std::string& text);
// Text in the ANSI code page, as the program prints paths.
std::string ansi(const std::wstring& text);
std::string utf8(const std::wstring& text);
std::wstring from_utf8(const std::string& text);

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

void make_folders(const std::wstring& path);
// Writes a file, making the folders above it.
void write_file(const std::wstring& path, const std::string& bytes);
std::string read_file(const std::wstring& path);
bool exists(const std::wstring& path);
void set_read_only(const std::wstring& path, bool read_only);
void remove_tree(const std::wstring& path);
// Every file and folder below `root`, as relative paths with backslashes (folders end in one),
// sorted: the state of a tree to compare.
std::vector<std::wstring> tree(const std::wstring& root);

// Another volume mapped to a drive letter for the tests (Q: here), or empty when there is
// none; likewise a small volume that can be filled (R:).
std::wstring other_drive();
std::wstring small_drive();

// The stand-in converter, copied into `folder` as 4nxci.exe; its path.
std::wstring install_stand_in(const std::wstring& folder);

// One run of the stand-in converter, as its log in its own folder tells it.
struct converter_run {
    std::vector<std::wstring> arguments; // after its own name
    std::wstring working_directory;
    // Whether its work folder held leftovers (.nca, .xml, .tik, .cert) when it started.
    bool work_folder_had_leftovers = false;
};
std::vector<converter_run> converter_log(const std::wstring& converter_folder);

} // namespace e2e
