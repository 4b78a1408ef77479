// Start-up work that needs no window, begun before the toolkit starts.
#include <sondrix/startup.h>

#include <sondrix/font.h>
#include <sondrix/icon.h>
#include <sondrix/services.h>

#include <QApplication>

#ifdef SONDRIX_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#include <pthread.h>
#include <sched.h>
#endif

#include <mutex>
#include <optional>
#include <string>

namespace sondrix::platform {
namespace {

#ifdef SONDRIX_HAVE_FONTCONFIG
// The thread that loads the font configuration, joined when the program ends so that it never
// runs while the process is being torn down.
struct FontConfigurationLoader {
    std::mutex mutex;
    std::optional<pthread_t> thread;

    ~FontConfigurationLoader() {
        if (thread)
            pthread_join(*thread, nullptr);
    }
};

void *LoadFontConfiguration(void *) {
    FcInit();
    return nullptr;
}
#endif

}  // namespace

void PrepareStartup() {
#ifdef SONDRIX_HAVE_FONTCONFIG
    static FontConfigurationLoader loader;
    std::lock_guard lock(loader.mutex);
    if (loader.thread)
        return;
    // Reading the font configuration (dozens of XML files) is most of what the first caption
    // costs, and nothing of the toolkit's start needs it. At idle priority: at the window
    // thread's own priority it was often put on that thread's processor and took from the
    // toolkit's start as much time as it saved. Nothing waits for it: fontconfig loads its one
    // default configuration safely from any thread, so the toolkit finds it loaded or, on a
    // machine too busy to run the thread, loads it itself (the first to finish is kept).
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attributes, SCHED_IDLE);
    sched_param priority{};
    pthread_attr_setschedparam(&attributes, &priority);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, LoadFontConfiguration, nullptr) == 0)
        loader.thread = thread;
    pthread_attr_destroy(&attributes);
#endif
}

int RunProgram(int argc, char *argv[], ProgramNames names,
               const std::function<std::unique_ptr<QWidget>()> &loadWindow) {
    PrepareStartup();
    std::string name = names.name;
    char *qtArgv[] = {argc > 0 && argv[0] ? argv[0] : name.data(), nullptr};
    int qtArgc = 1;
    // Set before the toolkit starts: the window class and the app id are taken from them when
    // the first window is made, whatever name the program was started by.
    QCoreApplication::setApplicationName(QString::fromLatin1(names.name));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(names.desktopFile));
    QApplication app(qtArgc, qtArgv);
    // Every window, and every message box, also one shown before the program's window.
    QApplication::setWindowIcon(ProgramIcon());
    // Every window and box of the program in its font. A line edit lays out its empty text in
    // the application's font before its own, which would load a second font at start.
    QApplication::setFont(ProgramFont());
    InstallServices();
    const std::unique_ptr<QWidget> window = loadWindow();
    window->show();
    return QApplication::exec();
}

}  // namespace sondrix::platform
