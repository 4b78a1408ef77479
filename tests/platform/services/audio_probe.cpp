// Starts as the programs do and prints the font it gets, which sound libraries it has loaded
// before and after its first sound, and which image-format plugins a window with the program
// icon brings in.
#include <sondrix/playback.h>

#include <sondrix/font.h>
#include <sondrix/icon.h>
#include <sondrix/services.h>
#include <sondrix/startup.h>
#include <sondrix/window.h>

#include <QApplication>
#include <QLabel>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The files mapped into this process whose paths hold `part`, by name in the order first mapped,
// or "none".
std::string Mapped(const std::vector<std::string> &parts) {
    std::ifstream maps("/proc/self/maps");
    std::vector<bool> found(parts.size());
    for (std::string line; std::getline(maps, line);)
        for (std::size_t i = 0; i < parts.size(); ++i)
            found[i] = found[i] || line.find(parts[i]) != std::string::npos;
    std::string list;
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (found[i])
            list += (list.empty() ? "" : " ") + parts[i];
    return list.empty() ? "none" : list;
}

std::string LoadedSoundLibraries() {
    return Mapped({"libsndfile.so", "libpulse", "libcanberra.so"});
}

// Qt's image-format plugins that Debian's Qt packages install.
std::string LoadedImagePlugins() {
    return Mapped({"imageformats/libqgif", "imageformats/libqico", "imageformats/libqjpeg",
                   "imageformats/libqsvg", "imageformats/libqwebp", "imageformats/libqtiff"});
}

}  // namespace

int main(int argc, char **argv) {
    sondrix::platform::PrepareStartup();
    QApplication app(argc, argv);
    sondrix::platform::InstallServices();
    {
        // A window as the programs build theirs: the icon in the window and on its frame.
        QWidget window;
        window.setWindowIcon(sondrix::platform::ProgramIcon());
        auto *picture = new QLabel(&window);
        picture->setPixmap(window.windowIcon().pixmap(QSize(32, 32)));
        window.show();
        QApplication::processEvents();
    }
    std::printf("image plugins: %s\n", LoadedImagePlugins().c_str());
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
