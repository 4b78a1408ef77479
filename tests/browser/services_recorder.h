// Records what the browser asks of the platform: started programs, messages, clipboard, end.
#pragma once

#include <sondrix/services.h>

#include <QString>
#include <QStringList>

#include <vector>

namespace sondrix::test {

struct StartedProgram {
    QString program;
    QStringList arguments;
    int showWindow;
};

// Installs recording services for its lifetime; the file size and the rest stay real, and so
// do started programs and playback with Programs::kReal.
class ServicesRecorder {
public:
    enum class Programs { kRecorded, kReal };
    explicit ServicesRecorder(Programs programs = Programs::kRecorded);

    std::vector<StartedProgram> started;
    QStringList messageTitles;
    QStringList messages;
    QStringList clipboard;
    int ends = 0;

private:
    platform::Services Recording(Programs programs);
    platform::ScopedServices m_scope;
};

}  // namespace sondrix::test
