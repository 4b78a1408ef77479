// The one recorder of the Services table for window tests: what a window asks of the platform.
#pragma once

#include <sondrix/services.h>

#include <QString>
#include <QStringList>

#include <vector>

namespace sondrix::test {

struct Message {
    QString title;
    QString text;
};

// Paths and arguments are recorded as text (PathText), which keeps every byte of a name.
struct Started {
    QString program;
    QStringList arguments;
    int showWindow;
};

// Installs recording services for its lifetime: message boxes, beeps, the end of the program and
// (with Programs::kRecorded) started programs and playback are recorded instead of reaching the
// user; the command line is `arguments`. File sizes stay real, and so does the clipboard, whose
// texts are recorded as well.
class ServicesRecorder {
public:
    enum class Programs { kRecorded, kReal };
    explicit ServicesRecorder(Programs programs = Programs::kRecorded);

    QStringList arguments;
    std::vector<Message> messages;
    std::vector<Started> started;
    QStringList played;
    QStringList clipboard;
    int beeps = 0;
    int ends = 0;

    // The texts of the messages shown, in order.
    QStringList messageTexts() const;

private:
    platform::Services Recording(Programs programs);
    platform::ScopedServices m_scope;
};

}  // namespace sondrix::test
