// A browser window on a fresh folder, with the platform's requests recorded.
#pragma once

#include "folder_fixture.h"
#include "services_recorder.h"

#include <frmBrowse.h>

#include <memory>

namespace sondrix::test {

class BrowserFixture {
public:
    // Creates `entries` (see MakeEntries) in a fresh folder and opens a shown browser on it.
    explicit BrowserFixture(
        const QStringList &entries = {},
        ServicesRecorder::Programs programs = ServicesRecorder::Programs::kRecorded);

    TempDir dir;
    ServicesRecorder services;
    std::unique_ptr<browser::frmBrowse> window;

    QString folder() const { return ToQString(dir.path()); }
    QString pathOf(const QString &name) const { return folder() + "/" + name; }
    // Whether the window is on screen and lists the fixture's folder.
    bool ready();
    // Clicks, or double-clicks, the row of `name`; false when the list does not hold it.
    bool clickFile(const QString &name);
    bool doubleClickFile(const QString &name);

private:
    QPoint rowCentre(const QString &name);
};

// The window's details boxes: name, size, tag text, version.
QStringList Details(const browser::frmBrowse &window);

}  // namespace sondrix::test
