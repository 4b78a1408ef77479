// The one recorder of the Services table for window tests.
#include "services_recorder.h"

#include <sondrix/store_bridge.h>

namespace sondrix::test {

// Builds a table from the real services, replaces the entries a test wants to observe, and
// installs it through m_scope for the life of the object. The replaced entries hold `this`, so the
// object must stay where it was built. m_scope is the last member: it is set up after the lists
// and ends before them.
ServicesRecorder::ServicesRecorder(Programs programs) : m_scope(Recording(programs)) {}

platform::Services ServicesRecorder::Recording(Programs programs) {
    platform::Services services = platform::RealServices();
    services.arguments = [this] { return arguments; };
    services.showMessage = [this](const QString &title, const QString &text) {
        messages.push_back({title, text});
    };
    services.setClipboardText = [this, real = services.setClipboardText](const QString &text) {
        clipboard.push_back(text);
        return real(text);
    };
    services.beep = [this] { ++beeps; };
    services.endProgram = [this] { ++ends; };
    if (programs == Programs::kReal)
        return services;
    services.startProgram = [this](const QString &program, const QByteArrayList &programArguments,
                                   int showWindow) {
        QStringList texts;
        for (const QByteArray &argument : programArguments)
            texts.push_back(platform::PathText(argument));
        started.push_back({program, texts, showWindow});
        return true;
    };
    services.playSoundAsync = [this](const QByteArray &path) {
        played.push_back(platform::PathText(path));
    };
    return services;
}

QStringList ServicesRecorder::messageTexts() const {
    QStringList texts;
    for (const Message &message : messages)
        texts.push_back(message.text);
    return texts;
}

}  // namespace sondrix::test
