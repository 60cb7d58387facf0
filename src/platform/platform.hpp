// The operating system, as the rest of the program sees it. Every call into the system goes
// through here; one implementation per system (platform_win32.cpp for Windows). The files, the
// processes and Ctrl+C are the calls of `system_interface`, so that a test can make any of them
// fail; the console, the code page, the command line and the current directory are plain
// functions, as the run reads them before its steps and a test replaces none of them.
#pragma once

#include "result.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace platform {

// The form in which a path reaches the system: as the program holds it, except a long one (from
// 248 characters on, where folders reach the system's limit), which goes in its \\?\ form, made
// from the full path, so that "." and ".." resolve as the system resolves them. Every call below
// hands the system its paths in this form; messages show them as held.
std::wstring system_path(const std::wstring& path);

// Every call that can fail gives a `result`: its value, or the system's own error code, so that
// a caller can tell why.

// Console. On a console both narrow text (in the ANSI code page) and wide text go out in the
// console's own wide form, since the console shows bytes in its output code page, not in the ANSI
// one. Redirected, narrow text goes out as its bytes and wide text in the ANSI code page. Both
// reach standard output in text mode, each message in one write as it is made, so that a run
// killed outright loses none of what it said: every "\n" arrives as CR LF.
void write_narrow(const std::string& text);
void write_wide(const std::wstring& text);
// A piece of work on a thread of its own, from its making until it goes, which waits for the
// work to end. Where the system starts no thread, the work is done at once, in the making.
class thread_of_work {
  public:
    explicit thread_of_work(std::function<void()> work);
    ~thread_of_work();
    thread_of_work(const thread_of_work&) = delete;
    thread_of_work& operator=(const thread_of_work&) = delete;
    thread_of_work(thread_of_work&&) = delete;
    thread_of_work& operator=(thread_of_work&&) = delete;

  private:
    friend std::size_t first_ended(const std::vector<const thread_of_work*>& threads);

    std::function<void()> work_;
    void* thread_ = nullptr;
};
// Waits until one of the threads (64 at most) has done its work; which one, by its place.
std::size_t first_ended(const std::vector<const thread_of_work*>& threads);

// Bytes to standard output as they are, without text mode's CR before each line break: a
// program's own output passed on.
void write_bytes(const std::string& bytes);
// Consumes standard input up to and including the next line feed, or to its end.
void wait_for_line();

// The console's title; nothing when the program has no console.
std::optional<std::wstring> console_title();
void set_console_title(const std::wstring& title);

// ANSI code page conversions; nothing when a character has no counterpart on the other side.
std::optional<std::wstring> widen(const std::string& text);
std::optional<std::string> narrow(const std::wstring& text);
// For a message: a character the code page lacks becomes its replacement character, never its
// nearest look-alike.
std::string narrow_with_replacement(const std::wstring& text);

// The program's arguments as the wide command line holds them, its own name first: what the user
// typed, before Windows fitted it to the ANSI code page.
std::vector<std::wstring> wide_arguments();

result<std::wstring> current_directory();
result<void> set_current_directory(const std::wstring& path);

// The kind of a path, links followed; `none` also when the kind cannot be determined.
enum class file_kind { none, folder, regular, other };

struct folder_entry {
    std::wstring name;
    bool is_folder;
    // A symbolic link, junction or other reparse point: its kind is that of its target.
    bool is_link;
};

struct file_stamp {
    std::uint64_t size;
    std::uint64_t last_write; // in the system's own units
};

// 16-bit units, each made of two bytes in the system's order (on Windows little-endian).
struct unit_buffer {
    std::unique_ptr<wchar_t[]> units;
    std::size_t size = 0;
};

enum class deletion { deleted, was_missing };

// Told the bytes copied so far and the whole size, before the first block and after each one;
// false abandons the copy.
using copy_progress = std::function<bool(std::uint64_t copied, std::uint64_t size)>;

// The exit code of a program that was seen to end; the reason when the wait for it failed, and
// it may still be running, or std::errc::timed_out when it exited but what it left running went
// on past the bound of `left_running_wait`, and was ended.
using process_exit = result<std::uint32_t>;
// How long run_process waits for the processes that a program leaves running after it has
// exited, counted from its exit, all in milliseconds: after `notice_after` it tells `noticed`
// once, after `bound` it ends them.
struct left_running_wait {
    std::uint32_t notice_after;
    std::uint32_t bound;
    std::function<void()> noticed;
};

struct file_start {
    std::string bytes;  // as many as were asked for, or the whole file when it is shorter
    std::uint64_t size; // of the whole file
};
// A file held open for appending, its lines written through one at a time. The system lets go
// of it when the last copy goes.
struct appending_file {
    std::shared_ptr<void> handle; // empty until opened
};
// Opens a file for appending, made when missing; others may read it meanwhile, and append too.
result<appending_file> open_for_appending(const std::wstring& path);
// Appends bytes in one write and flushes them to the disk before it returns: a run killed
// afterwards keeps them.
result<void> append_to(const appending_file& file, const std::string& bytes);

// The local date and time, to the second.
struct local_time {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};
local_time now_local();

// A hold on folders, so that one run at a time works in them: in each, a file "quorvane.lock"
// held open and shared with nobody, which the system deletes when it is let go, and, for the runs
// on this machine, a mark that names the folder, in whatever spelling it was reached (letter
// case, short names, links), and every folder above it. The system lets go of them all when the
// last copy of `hold` goes, or when this process ends however it ends. A lock file that a power
// cut left, empty or of the form that a run writes, is taken over.
struct folder_lock {
    std::shared_ptr<void> hold; // empty until a folder is held
};

// How far a hold reaches: the folder alone (a destination, read only at its top), or the folder
// and everything below it (the converter's folder, which the run reads at any depth).
enum class folder_reach { itself, and_below };
// The path of the lock file that lock_folder keeps in a folder.
std::wstring lock_file_path(const std::wstring& folder);

// What stands under a name that the run keeps for a file of its own (what_holds_own_name).
enum class own_name_holds { nothing, plain_file, other };

// The files, the processes and Ctrl+C, as the whole program reaches them: each call is declared
// here once and is the system's own, defined once in the implementation of this system
// (platform_win32.cpp). They are virtual so that a test can derive from the system and answer
// the calls it makes fail in its place (tests/unit/faulty_system.hpp); the program makes one
// for its run and hands it to every step.
class system_interface {
  public:
    system_interface() = default;
    virtual ~system_interface() = default;
    system_interface(const system_interface&) = delete;
    system_interface& operator=(const system_interface&) = delete;
    system_interface(system_interface&&) = delete;
    system_interface& operator=(system_interface&&) = delete;

    // The kind of a path, links followed.
    virtual file_kind kind_of(const std::wstring& path);

    // Makes one folder; done also when it is found there as a folder.
    virtual result<void> make_folder(const std::wstring& path);

    // Removes a folder that is empty; one that holds anything fails and stays whole.
    virtual result<void> remove_empty_folder(const std::wstring& path);

    // The entries of a folder except "." and "..", in the system's order. A folder that is not
    // there fails with std::errc::no_such_file_or_directory; one that stops giving its entries
    // half-way fails as a whole, never with the part that was read.
    virtual result<std::vector<folder_entry>> read_folder(const std::wstring& path);

    // Whether a path is itself a link (symbolic link, junction or other reparse point), or leads
    // to a file that the system holds under another name, as a file link does under Wine, which
    // shows it as the file it leads to. True also when that cannot be told.
    virtual bool is_link(const std::wstring& path);

    // A file's size and last write time.
    virtual result<file_stamp> stamp_of(const std::wstring& path);

    // The whole content of a file.
    virtual result<std::string> read_whole_file(const std::wstring& path);
    // Writes a new file whole and flushes it to the disk. A name that is taken, by a file or a
    // link or anything else, is refused (std::errc::file_exists), and what is there left as it
    // is.
    virtual result<void> write_whole_file(const std::wstring& path, const std::string& content);

    // The whole content of a file read straight into 16-bit units; a last byte that makes no
    // unit is left out.
    virtual result<unit_buffer> read_file_units(const std::wstring& path);

    // Deletes one file; a read-only file is refused, never forced. A file still found after the
    // system reported it deleted is refused with std::errc::read_only_file_system: Wine reports
    // deletions on a read-only volume that did not happen.
    virtual result<deletion> delete_file(const std::wstring& path);
    // Done when a file could be deleted now: it is not read-only, and nobody holds it open in a
    // way that forbids its deletion; the reason when it could not.
    virtual result<void> can_delete(const std::wstring& path);

    // Renames a file within its volume, never replacing anything. A new path on another volume
    // fails with std::errc::cross_device_link, and nothing is done.
    virtual result<void> rename_within_volume(const std::wstring& from, const std::wstring& to);
    // As rename_within_volume, but tried again for up to a second while the file is held: under
    // Wine a program that was just ended (with a killed run's job) may hold its files a moment
    // longer. A taken new name is not tried again.
    virtual result<void> rename_once_released(const std::wstring& from, const std::wstring& to);
    // Copies a file's content to `to`, which must not exist, and flushes it to the disk. On
    // failure nothing is left at `to`; an abandoned copy fails with std::errc::operation_canceled.
    virtual result<void> copy_file_flushed(const std::wstring& from, const std::wstring& to,
                                           const copy_progress& progress);

    // Whether two files hold the same bytes, both read a block at a time; `progress` hears how
    // far the comparison is, and abandons it (std::errc::operation_canceled) as it abandons a
    // copy.
    virtual result<bool> same_content(const std::wstring& a, const std::wstring& b,
                                      const copy_progress& progress);

    // Starts the program `arguments[0]` with the arguments after it, each of which it receives
    // unchanged, in `working_directory` as its current directory, inheriting the console and the
    // environment, and waits for it and for every process it started in turn (where the system
    // lets them share a job: from Windows 8 on, and under Wine), so that none is still writing
    // when this returns. It starts in a process group of its own, so that the console's Ctrl+C
    // reaches this process alone, which then decides: after Ctrl+C (while interrupts are caught)
    // the program gets Ctrl+Break, and what is left of its job after two seconds (at once when
    // the event cannot be sent, as under Wine) is ended. All of them end with this process:
    // killed outright, this process takes them along rather than leave them writing on unseen. A
    // program whose path is too long for the system to start it fails to start with
    // std::errc::filename_too_long. The outer result says why it did not start; the inner one
    // how it ended.
    virtual result<process_exit> run_process(const std::vector<std::wstring>& arguments,
                                             const std::wstring& working_directory,
                                             const left_running_wait& left_running);

    // As run_process, for a converter that runs beside others, each called on a thread of its
    // own: its standard output and error go to the file `output`, made anew, and it and what it
    // starts share a job of their own, so that each is waited for apart. Ctrl+C stops each one
    // as run_process stops its program.
    virtual result<process_exit> run_process_to(const std::vector<std::wstring>& arguments,
                                                const std::wstring& working_directory,
                                                const left_running_wait& left_running,
                                                const std::wstring& output);

    // The first `limit` bytes of a file and its size, read through one opening that lets others
    // go on reading, writing and deleting the file meanwhile, as a converter may still hold it.
    virtual result<file_start> read_file_start(const std::wstring& path, std::size_t limit);

    // Appends bytes at the end of a file, made when missing, in one write, and flushes them to
    // the disk before it returns: a kill or a power loss afterwards loses none of them. A path
    // that is a link, or a file with another name too, is refused (std::errc::file_exists) and
    // left as it is.
    virtual result<void> append_flushed(const std::wstring& path, const std::string& bytes);

    // The path with each element in its short (8.3) form where the volume keeps one, as the
    // system gives it; a volume that keeps none gives the path back as it is. Nothing when the
    // path cannot be reached.
    virtual std::optional<std::wstring> short_path(const std::wstring& path);

    // The bytes free to this program on the volume that holds a folder, as the system counts
    // them for the caller (its quota included).
    virtual result<std::uint64_t> free_space(const std::wstring& folder);

    // Adds a folder to what `lock` holds; a folder that it holds already, in any spelling, is held
    // once. Refused with std::errc::device_or_resource_busy while another process holds the folder,
    // holds a folder below it that it reaches to, or holds a folder above it with everything below;
    // with std::errc::file_exists when its lock file's name is taken by anything that no run left
    // there (a file of other content, a link, a folder), which is then left as it is; with the
    // system's reason when its lock cannot be made. What `lock` held before stays held. A folder
    // held with everything below it is added before any folder below it, since the marks of this
    // lock cannot tell its own work below a folder from another process's.
    virtual result<void> lock_folder(folder_lock& lock, const std::wstring& folder,
                                     folder_reach reach);
    // Refused as lock_folder would refuse the folder now, for another process's hold or a lock
    // file's name taken; done when it would be held. Nothing is held or changed.
    virtual result<void> folder_free(const std::wstring& folder, folder_reach reach);

    // What stands under a name that the run keeps for a file of its own, told without following a
    // link: nothing, a file reached under that very name and under no other (which the run may
    // read, and take as its own by its content), or anything else (a folder, a link, a file with
    // several names, or what cannot be told).
    virtual own_name_holds what_holds_own_name(const std::wstring& path);

    // Ctrl+C and Ctrl+Break. Once caught they no longer end the program: each is noted, for the
    // run to stop at its next step. Released, they end it again as the system's default does. A
    // program that run_process starts shares the console but not Ctrl+C, which this process
    // hears for it; Ctrl+Break typed in the console reaches it too. The system tells of them to a
    // handler without a context, so what was noted is the process's, whichever object asks.
    virtual void catch_interrupts();
    virtual void release_interrupts();
    virtual bool interrupted();
    // Whether one is noted within that many milliseconds (at once when it already is). The
    // system brings the event to each process of the console on a thread of its own, so a
    // program that receives it too (Ctrl+Break) may end on it before this one hears of it.
    virtual bool interrupted_within(std::uint32_t milliseconds);
};

} // namespace platform

// Every step names the system without its namespace, as it names `result`.
using platform::system_interface;
