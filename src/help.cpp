#include "help.hpp"

#include <algorithm>
#include <array>
#include <string_view>

bool is_help_request(int argc, const char* const* argv) {
    constexpr std::array<std::string_view, 3> requests = {"/?", "-h", "--help"};
    return argc == 2 && std::find(requests.begin(), requests.end(), argv[1]) != requests.end();
}

std::string help_text() {
    return "Converts every .xci image below a folder into an .nsp package with your own 4nxci\n"
           "converter, then moves each package into a destination folder, named from the\n"
           "title list titles.dat.\n"
           "\n"
           "Usage: quorvane.exe <image folder> <destination folder> <path to 4nxci.exe>\n"
           "\n"
           "  image folder        the folder that holds the .xci images, searched at any depth\n"
           "  destination folder  where the packages go; made when it is missing\n"
           "  path to 4nxci.exe   the converter; keep it in a folder of its own, as every\n"
           "                      package named by a title ID below that folder is moved\n"
           "\n"
           "titles.dat is read from the current folder and must be saved as UTF-16 (Notepad:\n"
           "\"UTF-16 LE\"). A row holds a title ID, a name, a qualifier and a suffix, and ends\n"
           "in \"|| \" with its blank:\n"
           "  | 0100A5C000001000 || Sample Quest || Rev 1 || Eur || \n"
           "With it, 0100A5C000001000.nsp becomes \"Sample Quest (Rev 1) NX_Eur.nsp\".\n"
           "\n"
           "Exit status:\n"
           "  0           the run was completed, even when conversions failed\n"
           "  -1          fewer than three arguments\n"
           "  -4          a path check failed, or an argument cannot be used as given\n"
           "  -5          the run was stopped by an error\n"
           "  0xC000013A  the run was stopped with Ctrl+C\n"
           "\n"
           "More in README.md, which comes with quorvane.exe.\n";
}
