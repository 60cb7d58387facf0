// The help on the command line, and the command lines that are not a request for it.
#include "harness.hpp"

#include <gtest/gtest.h>

using namespace e2e;

namespace {

const std::string banner = "Quorvane Version 0.03\n\n";
const std::string usage =
    "Provide arguments: 'Path to XCI Files' 'Destination for NSP Files' 'Path to 4nxci' \n";
const std::string pause = "Press ENTER to continue . . . ";

const std::string help =
    "Converts every .xci image below a folder into an .nsp package with your own 4nxci\n"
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

// An empty folder to run in, with no title list: the help reads nothing.
class Help : public ::testing::Test {
  protected:
    run_result run_in_root(const std::vector<std::wstring>& arguments) {
        return run_quorvane(arguments, {root.path(), "\n", {}});
    }

    scratch_folder root;
};

TEST_F(Help, EachWayOfAskingShowsTheHelpWithoutAPause) {
    for (const std::wstring request : {L"/?", L"-h", L"--help"}) {
        run_result result = run_in_root({request});
        EXPECT_EQ(result.output, crlf(banner + help)) << utf8(request);
        EXPECT_EQ(result.status, 0) << utf8(request);
        EXPECT_EQ(result.errors, "");
    }
    EXPECT_TRUE(tree(root.path()).empty()) << "the help made or left a file";
}

TEST_F(Help, AnyOtherCommandLineIsARunAsBefore) {
    // One argument, but not one of the three: too few arguments.
    for (const std::wstring argument : {L"/h", L"-H", L"/HELP", L"-?", L"help", L"--help "}) {
        run_result result = run_in_root({argument});
        EXPECT_EQ(result.output, crlf(banner + usage + pause)) << utf8(argument);
        EXPECT_EQ(result.status, -1) << utf8(argument);
    }
    // The request with more arguments: two are too few, three are paths.
    run_result result = run_in_root({L"/?", L"out"});
    EXPECT_EQ(result.output, crlf(banner + usage + pause));
    EXPECT_EQ(result.status, -1);

    result = run_in_root({L"--help", L"out", L"4nxci.exe"});
    EXPECT_EQ(result.output,
              crlf(banner + "\nINVALID XCI DIRECTORY\n\n") + ansi(root / L"--help") + pause);
    EXPECT_EQ(result.status, -4);
}

} // namespace
