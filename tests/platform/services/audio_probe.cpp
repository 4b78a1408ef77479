// Starts as the programs do and prints the font it gets and which sound libraries it has
// loaded, before and after its first sound.
#include <sondrix/playback.h>

#include <sondrix/font.h>
#include <sondrix/services.h>
#include <sondrix/startup.h>
#include <sondrix/window.h>

#include <QApplication>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// The sound libraries among the files mapped into this process, as "sndfile pulse canberra".
std::string LoadedSoundLibraries() {
    std::ifstream maps("/proc/self/maps");
    bool found[3] = {};
    const char *const names[3] = {"libsndfile.so", "libpulse", "libcanberra.so"};
    for (std::string line; std::getline(maps, line);)
        for (int i = 0; i < 3; ++i)
            found[i] = found[i] || line.find(names[i]) != std::string::npos;
    std::string list;
    for (int i = 0; i < 3; ++i)
        if (found[i])
            list += std::string(list.empty() ? "" : " ") + names[i];
    return list.empty() ? "none" : list;
}

}  // namespace

int main(int argc, char **argv) {
    sondrix::platform::PrepareStartup();
    QApplication app(argc, argv);
    sondrix::platform::InstallServices();
    std::printf("start: %s\n", LoadedSoundLibraries().c_str());
    // A file that does not exist: the module loads, nothing plays.
    const bool played =
        sondrix::platform::PlayWaveFile("/nonexistent/none.wav", [] { return false; });
    std::printf("played: %s\n", played ? "yes" : "no");
    std::printf("module: %s\n", sondrix::platform::AudioModule() ? "loaded" : "missing");
    std::printf("after: %s\n", LoadedSoundLibraries().c_str());
    sondrix::platform::Beep();
    const QFont font = sondrix::platform::ProgramFont();
    std::printf("font: %s %.2f\n", font.family().toUtf8().constData(), font.pointSizeF());
    return 0;
}
