// Start-up work that needs no window, begun before the toolkit starts and awaited where used.
#include <sondrix/startup.h>

#include "startup_work.h"

#include <sondrix/services.h>

#include <QApplication>

#ifdef SONDRIX_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#include <future>
#include <mutex>
#include <optional>

namespace sondrix::platform {
namespace {

struct Prepared {
    std::mutex mutex;
    std::optional<std::future<void>> fonts;
};

Prepared &Work() {
    static Prepared work;
    return work;
}

}  // namespace

void PrepareStartup() {
#ifdef SONDRIX_HAVE_FONTCONFIG
    Prepared &work = Work();
    std::lock_guard lock(work.mutex);
    // Reading the font configuration (dozens of XML files) is most of what the first caption
    // costs, and nothing of the toolkit's start needs it. fontconfig loads its one default
    // configuration safely from any thread; the toolkit then finds it loaded.
    if (!work.fonts)
        work.fonts = std::async(std::launch::async, [] { FcInit(); });
#endif
}

void WaitForFontConfiguration() {
    Prepared &work = Work();
    std::lock_guard lock(work.mutex);
    if (work.fonts)
        work.fonts->wait();
}

int RunProgram(int argc, char *argv[],
               const std::function<std::unique_ptr<QWidget>()> &loadWindow) {
    PrepareStartup();
    char name[] = "sondrix";
    char *qtArgv[] = {argc > 0 && argv[0] ? argv[0] : name, nullptr};
    int qtArgc = 1;
    QApplication app(qtArgc, qtArgv);
    InstallServices();
    const std::unique_ptr<QWidget> window = loadWindow();
    window->show();
    return QApplication::exec();
}

}  // namespace sondrix::platform
