// Shared set-up of the browser's window tests: a browser on a fresh folder, its platform calls
// recorded.
#pragma once

#include "frmBrowse.h"
#include "modBrowse.h"
#include "qt_support.h"
#include "services_recorder.h"

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace sondrix::test {

class BrowserTest : public ::testing::Test {
protected:
    using Programs = ServicesRecorder::Programs;

    void SetUp() override;
    void TearDown() override;

    // Creates `entries` (see MakeEntries) in the test folder and opens a shown browser on it, as
    // the program makes it.
    frmBrowse &Open(const QStringList &entries = {}, Programs programs = Programs::kRecorded);
    // A shown browser started with `arguments` as its command line.
    frmBrowse &Start(const QStringList &arguments, Programs programs = Programs::kRecorded);

    // Whether the window is on screen and lists the test folder.
    bool Ready();
    QString Folder() const { return ToQString(m_dir.path()); }
    QString PathOf(const QString &name) const { return Folder() + "/" + name; }
    // Clicks, or double-clicks, the row of `name`; false when the list does not hold it.
    bool ClickFile(const QString &name);
    bool DoubleClickFile(const QString &name);

    TempDir m_dir;
    std::optional<ServicesRecorder> m_services;
    std::unique_ptr<frmBrowse> m_window;

private:
    QPoint RowCentre(const QString &name);
};

// The window's details boxes: name, size, tag text, version.
QStringList Details(const frmBrowse &window);

}  // namespace sondrix::test
