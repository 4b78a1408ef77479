// Shared set-up of the browser's window tests.
#include "browser_fixture.h"

namespace sondrix::test {

// These two values are globals that outlive a window, so a Shift state or line break left by one
// test would otherwise reach the next.
void BrowserTest::SetUp() {
    modBrowse::ShiftDown = kFalse;
    modBrowse::NewLine.clear();
}

void BrowserTest::TearDown() {
    // The window goes first, in the reverse of Start, so that the recorder is still in place while
    // it is being destroyed.
    m_window.reset();
    m_services.reset();
}

frmBrowse &BrowserTest::Open(const QStringList &entries, Programs programs) {
    MakeEntries(m_dir.path(), entries);
    return Start({Folder()}, programs);
}

frmBrowse &BrowserTest::Start(const QStringList &arguments, Programs programs) {
    // The recorder and the command line must be ready before Form_Load, which can already report
    // an unlistable folder.
    m_services.emplace(programs);
    m_services->arguments = arguments;
    m_window = std::make_unique<frmBrowse>();
    m_window->Form_Load();
    m_window->show();
    return *m_window;
}

bool BrowserTest::Ready() {
    return QTest::qWaitForWindowExposed(m_window.get()) && m_window->filBrowse->path() == Folder();
}

QPoint BrowserTest::RowCentre(const QString &name) {
    platform::FileList *list = m_window->filBrowse;
    const qsizetype row = list->names().indexOf(name);
    // The negative point tells ClickFile that the name is not listed.
    if (row < 0)
        return QPoint(-1, -1);
    const QModelIndex index = list->model()->index(static_cast<int>(row), 0);
    // Scrolling comes first because the rectangle is relative to the viewport, and a click outside
    // it would miss the row.
    list->scrollTo(index);
    return list->visualRect(index).center();
}

bool BrowserTest::ClickFile(const QString &name) {
    const QPoint at = RowCentre(name);
    if (at.x() < 0)
        return false;
    QTest::mouseClick(m_window->filBrowse->viewport(), Qt::LeftButton, {}, at);
    return true;
}

bool BrowserTest::DoubleClickFile(const QString &name) {
    if (!ClickFile(name))
        return false;
    // The row's position is worked out again, as the first click may have scrolled the list.
    QTest::mouseDClick(m_window->filBrowse->viewport(), Qt::LeftButton, {}, RowCentre(name));
    return true;
}

QStringList Details(const frmBrowse &window) {
    return {window.txtFilename->text(), window.txtFileSize->text(), window.txtTagText->text(),
            window.txtVersion->text()};
}

}  // namespace sondrix::test
