// Holds folders, each with everything below it as a converter's folder is held, from a process of
// its own, for the tests of the lock that one run at a time takes:
//   lock_holder <event name> <folder>...
// It signals the named event once it holds them all, then waits until it is ended; when it cannot
// hold them it ends at once with status 1.
#include "platform/platform.hpp"

#include <windows.h>

#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        return 2;
    }
    const std::vector<std::wstring> folders(argv + 2, argv + argc);
    system_interface system;
    platform::folder_lock lock;
    for (const std::wstring& folder : folders) {
        if (!system.lock_folder(lock, folder, platform::folder_reach::and_below)) {
            return 1;
        }
    }
    HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[1]);
    if (!held || !SetEvent(held)) {
        return 1;
    }
    Sleep(INFINITE);
    return 0;
}
