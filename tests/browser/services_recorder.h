// Records what the browser asks of the platform: started programs, messages, clipboard, end.
#pragma once

#include <sondrix/platform.h>

#include <QString>
#include <QStringList>

#include <vector>

namespace sondrix::test {

struct StartedProgram {
    QString program;
    QStringList arguments;
    int showWindow;
};

// Installs recording services for its lifetime; the file size and the rest stay real.
class ServicesRecorder {
public:
    ServicesRecorder();

    std::vector<StartedProgram> started;
    QStringList messageTitles;
    QStringList messages;
    QStringList clipboard;
    int ends = 0;

private:
    platform::Services Recording();
    platform::ScopedServices m_scope;
};

}  // namespace sondrix::test
