// Shared set-up of the editor's window tests: recorded platform calls and real wave files.
#pragma once

#include "frmSondrix.h"
#include "modSondrix.h"
#include "qt_support.h"
#include "services_recorder.h"

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace sondrix::test {

// The services that would reach the user (message boxes, sound, started programs, ending the
// process) are recorded; file sizes and the clipboard stay real.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The window as the program makes it: built, loaded with `arguments`, shown, active.
    frmSondrix &Open(const QStringList &arguments = {});

    // A small untagged wave file in the test folder.
    QString MakeWaveFile(const std::string &name = "sound.wav");

    TempDir m_dir;
    std::optional<ServicesRecorder> m_services;
    std::unique_ptr<frmSondrix> m_window;
};

}  // namespace sondrix::test
