// Records what the browser asks of the platform: started programs, messages, clipboard, end.
#include "services_recorder.h"

namespace sondrix::test {

// The callbacks made by Recording hold this object's address, so it must not be moved or copied
// while they are in use. The fixture builds it in place with emplace.
ServicesRecorder::ServicesRecorder(Programs programs) : m_scope(Recording(programs)) {}

platform::Services ServicesRecorder::Recording(Programs programs) {
    // Starting from the real services means that whatever is not replaced below still reaches the
    // platform.
    platform::Services services = platform::RealServices();
    services.showMessage = [this](const QString &title, const QString &text) {
        messageTitles.push_back(title);
        messages.push_back(text);
    };
    services.setClipboardText = [this](const QString &text) {
        clipboard.push_back(text);
        return true;
    };
    services.endProgram = [this] { ++ends; };
    services.beep = [] {};
    // Even with real programs, messages, the clipboard and the program's end stay intercepted.
    if (programs == Programs::kReal)
        return services;
    services.startProgram = [this](const QString &program, const QStringList &arguments,
                                   int showWindow) {
        started.push_back({program, arguments, showWindow});
        // Reports success, so the browser carries on as if the program had started.
        return true;
    };
    services.playSoundAsync = [](const QString &) {};
    return services;
}

}  // namespace sondrix::test
