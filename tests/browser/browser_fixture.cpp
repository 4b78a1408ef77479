// A browser window on a fresh folder, with the platform's requests recorded.
#include "browser_fixture.h"

#include <QtTest>

namespace sondrix::test {

BrowserFixture::BrowserFixture(const QStringList &entries, ServicesRecorder::Programs programs)
    : services(programs) {
    MakeEntries(dir.path(), entries);
    window = std::make_unique<browser::frmBrowse>(folder());
    window->show();
}

bool BrowserFixture::ready() {
    return QTest::qWaitForWindowExposed(window.get()) && window->filBrowse->path() == folder();
}

QPoint BrowserFixture::rowCentre(const QString &name) {
    platform::FileList *list = window->filBrowse;
    const qsizetype row = list->names().indexOf(name);
    if (row < 0)
        return QPoint(-1, -1);
    const QModelIndex index = list->model()->index(static_cast<int>(row), 0);
    list->scrollTo(index);
    return list->visualRect(index).center();
}

bool BrowserFixture::clickFile(const QString &name) {
    const QPoint at = rowCentre(name);
    if (at.x() < 0)
        return false;
    QTest::mouseClick(window->filBrowse->viewport(), Qt::LeftButton, {}, at);
    return true;
}

bool BrowserFixture::doubleClickFile(const QString &name) {
    if (!clickFile(name))
        return false;
    QTest::mouseDClick(window->filBrowse->viewport(), Qt::LeftButton, {}, rowCentre(name));
    return true;
}

QStringList Details(const browser::frmBrowse &window) {
    return {window.txtFilename->text(), window.txtFileSize->text(), window.txtTagText->text(),
            window.txtVersion->text()};
}

}  // namespace sondrix::test
