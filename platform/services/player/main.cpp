// sondrix-play [--] FILE: plays the wave file to its end and exits; no window, nothing on screen.
// Why a file cannot be played goes to standard error, for the browser to show.
#include <sondrix/playback.h>
#include <sondrix/program_info.h>

#include <sondrix/profile_file.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kProgram = "sondrix-play";

constexpr std::string_view kHelp =
    "Usage: sondrix-play [--] FILE\n"
    "Plays the wave file FILE to its end through the sound server, without a window.\n"
    "\n"
    "  --help     show this help\n"
    "  --version  show the version\n"
    "\n"
    "An argument \"--\" ends the options: after it FILE may begin with \"-\".\n"
    "\n"
    "Exit status: 0 when the whole file was played, 1 when it cannot be played (the reason\n"
    "goes to standard error), 2 on a usage error.\n";

int Usage(const std::string &reason) {
    std::fprintf(stderr, "%s: %s\nTry 'sondrix-play --help'.\n", kProgram.data(), reason.c_str());
    return 2;
}

int CannotPlay(const std::string &file, const std::string &reason) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram.data(), file.c_str(), reason.c_str());
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> files;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (options && argument == "--") {
            options = false;
        } else if (options && argument.size() > 1 && argument.front() == '-') {
            if (const auto status = sondrix::platform::AnswerInfoOption(argument, kProgram, kHelp))
                return *status;
            return Usage("unknown option '" + argument + "'");
        } else {
            files.push_back(argument);
        }
    }
    if (files.size() != 1)
        return Usage(files.empty() ? "missing FILE" : "more than one FILE");
    const std::string &file = files.front();
    if (file.empty())
        return Usage("the FILE name is empty");

    // The file's own faults in the words the tag tools use for them; the audio module adds what
    // only decoding and the sound server can tell.
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return CannotPlay(file, sondrix::ErrorFromErrno(errno, file).Message());
    if (!S_ISREG(status.st_mode))
        return CannotPlay(file, sondrix::Error{sondrix::Errc::kNotRegularFile, 0, file}.Message());
    std::string reason;
    if (!sondrix::platform::PlayWaveFile(
            file, [] { return false; }, &reason))
        return CannotPlay(file, reason);
    return 0;
}
