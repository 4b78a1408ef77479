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
    const QString before = ReadClipboard();
    ClickAt(window, twips);
    XDo({"windowfocus", "--sync", window});
    XDo({"key", "ctrl+a", "ctrl+c"});
    // The copy lands when the window gets round to the keys, which on a busy machine takes a
    // while; a box holding what the clipboard already held is read once the wait is over.
    QString text;
    (void)QTest::qWaitFor(
        [&] {
            text = ReadClipboard();
            return !text.isEmpty() && text != before;
        },
        5000);
    return text;
}

QPoint Browser(const char *name) {
    return CentreTwips(frmBrowse::kDesign, name);
}

QPoint Editor(const char *name) {
    return CentreTwips(frmSondrix::kDesign, name);
}

// Starts the real browser on `dir`, with `tools` first on PATH when given.
bool StartBrowser(QProcess &browser, const TempDir &dir, const QString &tools = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (!tools.isEmpty())
        env.insert(QStringLiteral("PATH"), tools + ":" + env.value("PATH"));
    browser.setProcessEnvironment(env);
    browser.start(QCoreApplication::applicationDirPath() + "/sondscope", {ToQString(dir.path())});
    return browser.waitForStarted(5000);
}

// Clicks the list's row at `file` and Sondrix; the editor's window (empty when none came), its
// process in `pid`.
QString OpenInEditor(const QString &browserWindow, QPoint file, qint64 *pid) {
    ClickAt(browserWindow, file);
    ClickAt(browserWindow, Browser("cmdSondrix"));
    QString editorWindow = WaitWindow(QStringLiteral("Sondrix"));
    if (!editorWindow.isEmpty())
        *pid = XDo({"getwindowpid", editorWindow}).out.toLongLong();
    return editorWindow;
}

struct EndToEndRow : NamedRow {
    QString file;
    bool nameCopies;  // a box copies the name as it is (not a name whose bytes are not UTF-8)
};

class EndToEnd : public ::testing::TestWithParam<EndToEndRow> {};

TEST_P(EndToEnd, EditorTagsWhatTheBrowserShows) {
    SKIP_UNLESS_X_SESSION();
    const EndToEndRow &row = GetParam();
    // The first row of the list.
    const QPoint firstFile(platform::FindDesign(frmBrowse::kDesign, "filBrowse")->left + 600, 120);

    TempDir dir;
    MakeEntries(dir.path(), {row.file});
    const QString path = ToQString(dir.path()) + "/" + row.file;
    WriteTag(ToPath(path).string(), "before");
    // The desktop's opener, which Open File with Shift held hands the file to, writes down what
    // it was given.
    TempDir tools;
    WriteRecorder(tools / "xdg-open", tools / "opened");

    QProcess browser;
    ASSERT_TRUE(StartBrowser(browser, dir, ToQString(tools.path())));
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
    if (row.nameCopies) {
        EXPECT_EQ(CopyBox(browserWindow, Browser("txtFilename")), row.file);
    }
    EXPECT_EQ(CopyBox(browserWindow, Browser("txtTagText")), QStringLiteral("before"))
        << "the click reads the file's tag";

    // Enter on the row is Open File; with Shift held it hands the file to the desktop's opener.
    ClickAt(browserWindow, firstFile);
    XDo({"key", "shift+Return"});
    const std::optional<QStringList> opened =
        ReadRecord(tools / "opened", std::chrono::seconds(10));
    ASSERT_TRUE(opened.has_value()) << "Enter did not open the file";
    EXPECT_EQ(*opened, QStringList{path});

    // A file copied into the folder while the window is open is listed, after the first.
    const QString added = QStringLiteral("zz added.wav");
    MakeEntries(dir.path(), {added});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            ClickAt(browserWindow, firstFile);
            XDo({"key", "Down"});
            return CopyBox(browserWindow, Browser("txtFilename")) == added;
        },
        10000))
        << "the added file was not listed";

    const QString editorWindow = OpenInEditor(browserWindow, firstFile, &editorPid);
    ASSERT_FALSE(editorWindow.isEmpty()) << "the editor's window did not appear";
    ASSERT_GT(editorPid, 0);
    // The path is the editor's one argument, blanks and bytes and all.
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

INSTANTIATE_TEST_SUITE_P(Browser, EndToEnd,
                         ::testing::Values(EndToEndRow{"BlanksInTheName", "my take.wav", true},
                                           // A Latin-1 name copied from an old disk.
                                           EndToEndRow{"NameNotUtf8", Latin1Name(), false}),
                         RowName());

// A folder whose name is not UTF-8, reached in the tree by keys alone: its file reaches the
// editor with the folder's exact bytes.
TEST(EndToEndTree, FolderNotUtf8ReachedByKeysHandsItsBytesOn) {
    SKIP_UNLESS_X_SESSION();
    const QPoint firstFile(platform::FindDesign(frmBrowse::kDesign, "filBrowse")->left + 600, 120);
    TempDir dir;
    const std::filesystem::path folder = dir / "Ordner-\xE4\xF6";
    std::filesystem::create_directory(folder);
    WriteFileBytes(folder / "a.wav", MakeWave());

    QProcess browser;
    ASSERT_TRUE(StartBrowser(browser, dir));
    qint64 editorPid = 0;
    auto cleanup = qScopeGuard([&] {
        if (editorPid > 0)
            ::kill(static_cast<pid_t>(editorPid), SIGTERM);
        browser.kill();
        browser.waitForFinished(5000);
    });
    const QString browserWindow = WaitWindow(QStringLiteral("Sondrix Browser"));
    ASSERT_FALSE(browserWindow.isEmpty()) << "the browser's window did not appear";

    // The tree has the focus at start, on the folder the browser opened.
    XDo({"windowfocus", "--sync", browserWindow});
    XDo({"key", "Right", "Down"});
    const QString editorWindow = OpenInEditor(browserWindow, firstFile, &editorPid);
    ASSERT_FALSE(editorWindow.isEmpty()) << "the editor's window did not appear";
    ASSERT_GT(editorPid, 0);
    EXPECT_EQ(CommandLineOf(editorPid).mid(1), QStringList{ToQString(folder / "a.wav")});
}

}  // namespace
}  // namespace sondrix::test
