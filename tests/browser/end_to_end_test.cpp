// End to end on a real X server: the real browser hands a file to the real editor, the editor
// tags it, and the browser shows the new tag on the next click.
#include "frmBrowse.h"
#include "frmSondrix.h"
#include "layout_check.h"
#include "qt_support.h"
#include "x_session.h"

#include <sondrix/tagstore.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace sondrix::test {
namespace {

// The text of a box, as the user would copy it: click in, select all, copy, read the clipboard.
// An empty box copies nothing and leaves the clipboard as it was, so the texts compared one
// after another must differ.
QString CopyBox(const QString &window, QPoint twips) {
    ClickAt(window, twips);
    XDo({"windowfocus", "--sync", window});
    XDo({"key", "ctrl+a", "ctrl+c"});
    QTest::qWait(200);
    return ReadClipboard();
}

QPoint Browser(const char *name) {
    return CentreTwips(frmBrowse::kDesign, name);
}

QPoint Editor(const char *name) {
    return CentreTwips(frmSondrix::kDesign, name);
}

TEST(EndToEnd, EditorTagsWhatTheBrowserShows) {
    SKIP_UNLESS_X_SESSION();
    const QString bin = QCoreApplication::applicationDirPath();
    // The first row of the list.
    const QPoint firstFile(platform::FindDesign(frmBrowse::kDesign, "filBrowse")->left + 600, 120);

    TempDir dir;
    const QString name = QStringLiteral("my take.wav");
    MakeEntries(dir.path(), {name});
    const QString path = ToQString(dir.path()) + "/" + name;

    QProcess browser;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    browser.setProcessEnvironment(env);
    browser.start(bin + "/sondscope", {ToQString(dir.path())});
    ASSERT_TRUE(browser.waitForStarted(5000));
    qint64 editorPid = 0;
    auto cleanup = qScopeGuard([&] {
        if (editorPid > 0)
            ::kill(static_cast<pid_t>(editorPid), SIGTERM);
        if (browser.state() != QProcess::NotRunning) {
            browser.kill();
            browser.waitForFinished(5000);
        }
    });

    const QString browserWindow = WaitWindow(QStringLiteral("Sondrix Browser"));
    ASSERT_FALSE(browserWindow.isEmpty()) << "the browser's window did not appear";
    ClickAt(browserWindow, firstFile);
    EXPECT_EQ(CopyBox(browserWindow, Browser("txtFilename")), name);

    ClickAt(browserWindow, Browser("cmdSondrix"));
    const QString editorWindow = WaitWindow(QStringLiteral("Sondrix"));
    ASSERT_FALSE(editorWindow.isEmpty()) << "the editor's window did not appear";
    editorPid = XDo({"getwindowpid", editorWindow}).out.toLongLong();
    ASSERT_GT(editorPid, 0);
    // The path is the editor's one argument, blanks and all.
    EXPECT_EQ(CommandLineOf(editorPid).mid(1), QStringList{path});

    const QString text = QStringLiteral("Tagged end to end");
    ClickAt(editorWindow, Editor("txtText"));
    XDo({"windowfocus", "--sync", editorWindow});
    XDo({"key", "ctrl+a"});
    XDo({"type", "--delay", "5", text});
    ClickAt(editorWindow, Editor("cmdTag"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QString::fromStdString(ReadTag(ToPath(path).string(), "").text) == text; },
        10000));
    ClickAt(editorWindow, Editor("cmdExit"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return CommandLineOf(editorPid).isEmpty(); }, 10000));
    editorPid = 0;

    // Nothing is cached: a new click on the same file shows the tag the editor wrote.
    ClickAt(browserWindow, firstFile);
    EXPECT_EQ(CopyBox(browserWindow, Browser("txtTagText")), text);
    EXPECT_EQ(CopyBox(browserWindow, Browser("txtVersion")), QStringLiteral("1.00"));

    ClickAt(browserWindow, Browser("cmdExit"));
    ASSERT_TRUE(browser.waitForFinished(10000));
    EXPECT_EQ(browser.exitCode(), 0);
}

}  // namespace
}  // namespace sondrix::test
