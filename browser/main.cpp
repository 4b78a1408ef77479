// sondscope: the browser of tagged wave files. Usage: sondscope [FOLDER] | --help | --version
#include "frmBrowse.h"

#include <sondrix/program_info.h>
#include <sondrix/startup.h>

namespace {

constexpr const char *kHelp =
    "Usage: sondscope [FOLDER]\n"
    "Shows in a window the wave files of FOLDER and their tags. A FOLDER that names a file\n"
    "opens the folder that holds it; without FOLDER the music folder opens, else the home\n"
    "folder.\n"
    "\n"
    "  --help     show this help\n"
    "  --version  show the version\n"
    "\n"
    "A folder named like one of these opens as ./--help.\n";

}  // namespace

int main(int argc, char *argv[]) {
    // Only these two first arguments are options; anything else names the folder.
    if (argc > 1) {
        if (const auto status = sondrix::platform::AnswerInfoOption(argv[1], "sondscope", kHelp))
            return *status;
    }
    return sondrix::platform::RunProgram<sondrix::frmBrowse>(
        argc, argv, {"sondscope", "org.sondrix.Sondscope"});
}
