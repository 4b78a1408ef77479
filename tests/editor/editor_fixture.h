// Shared set-up of the editor's window tests: captured platform calls and real wave files.
#pragma once

#include "frmSondrix.h"
#include "modSondrix.h"
#include "wave_fixture.h"

#include <sondrix/services.h>

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <ostream>

// Readable failure output for texts.
inline void PrintTo(const QString &text, std::ostream *out) {
    *out << '"' << text.toStdString() << '"';
}

namespace sondrix::test {

struct Message {
    QString title;
    QString text;
};

struct Started {
    QString program;
    QStringList arguments;
    int showWindow;
};

// Replaces the services that would reach the user (message boxes, sound, started programs,
// ending the process) with recorders; file sizes and the clipboard stay real.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The window as the program builds it: constructed, loaded with `arguments`, shown, active.
    frmSondrix &Open(const QStringList &arguments = {});

    // A small untagged wave file in the test folder.
    QString MakeWaveFile(const std::string &name = "sound.wav");

    // Runs `onDialog` with the first modal window as soon as it opens, while `trigger` runs.
    void WithModal(const std::function<void()> &trigger,
                   const std::function<void(QWidget *)> &onDialog);

    TempDir m_dir;
    QStringList m_arguments;
    std::vector<Message> m_messages;
    std::vector<Started> m_started;
    std::vector<QString> m_played;
    int m_beeps = 0;
    int m_ends = 0;
    std::unique_ptr<frmSondrix> m_window;

private:
    std::optional<platform::ScopedServices> m_services;
};

QString ToQString(const std::filesystem::path &path);

}  // namespace sondrix::test
