// End to end on a real X server: the real browser hands a file to the real editor, the editor
// tags it, and the browser shows the new tag on the next click.
#include "folder_fixture.h"

#include <sondrix/tagstore.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>

using sondrix::test::TempDir;
using sondrix::test::ToQString;

namespace {

// A point given in twips inside a window, in pixels at the X server's 96 dpi.
struct Twips {
    int x;
    int y;
};

// Control centres from the two windows' layouts: frame offset + control offset + half the size.
constexpr Twips kFirstFile{4440 + 600, 120};
constexpr Twips kBrowserSondrix{6240 + 120 + 607, 4800 + 240 + 157};
constexpr Twips kBrowserExit{6240 + 1320 + 607, 4800 + 540 + 157};
constexpr Twips kFilenameBox{960 + 1687, 4800 + 210 + 142};
constexpr Twips kTagTextBox{960 + 1687, 4800 + 570 + 142};
constexpr Twips kVersionBox{5280 + 367, 4800 + 570 + 142};
constexpr Twips kEditorText{1080 + 1927, 570 + 142};
constexpr Twips kEditorTag{1080 + 607, 1200 + 187};
constexpr Twips kEditorExit{3720 + 607, 1680 + 187};

QString Run(const QString &program, const QStringList &arguments, bool *ok = nullptr) {
    QProcess process;
    process.start(program, arguments);
    const bool finished = process.waitForFinished(10000);
    if (ok != nullptr)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

QString XDo(const QStringList &arguments, bool *ok = nullptr) {
    return Run(QStringLiteral("xdotool"), arguments, ok);
}

// The first visible window whose title is exactly `title`, waiting up to ten seconds.
QString WaitWindow(const QString &title) {
    QString id;
    (void)QTest::qWaitFor(
        [&] {
            bool ok = false;
            id = XDo({"search", "--onlyvisible", "--name", "^" + title + "$"}, &ok)
                     .section(QLatin1Char('\n'), 0, 0);
            return ok && !id.isEmpty();
        },
        10000);
    return id;
}

void ClickAt(const QString &window, Twips at) {
    XDo({"mousemove", "--sync", "--window", window, QString::number(at.x / 15),
         QString::number(at.y / 15)});
    XDo({"click", "1"});
}

// The text of a box, as the user would copy it: click in, select all, copy, read the clipboard.
// An empty box copies nothing and leaves the clipboard as it was, so the texts compared one
// after another must differ.
QString CopyBox(const QString &window, Twips at) {
    ClickAt(window, at);
    XDo({"windowfocus", "--sync", window});
    XDo({"key", "ctrl+a", "ctrl+c"});
    QTest::qWait(200);
    return Run(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"});
}

QStringList CommandLineOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList parts;
    for (const QByteArray &part : file.readAll().split('\0'))
        parts.push_back(QFile::decodeName(part));
    if (!parts.isEmpty())
        parts.removeLast();  // after the final NUL
    return parts;
}

}  // namespace

class tst_EndToEnd : public QObject {
    Q_OBJECT

private slots:
    void editorTagsWhatTheBrowserShows();
};

void tst_EndToEnd::editorTagsWhatTheBrowserShows() {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server: run under scripts/test-env");
    for (const char *tool : {"xdotool", "xclip"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("needs %1").arg(QLatin1String(tool))));
    }
    const QString bin = QCoreApplication::applicationDirPath();
    for (const char *program : {"sondscope", "sondrix"}) {
        if (!QFileInfo(bin + "/" + QLatin1String(program)).isExecutable())
            QSKIP(qPrintable(QStringLiteral("%1 is not built").arg(QLatin1String(program))));
    }

    TempDir dir;
    const QString name = QStringLiteral("my take.wav");
    sondrix::test::MakeEntries(dir.path(), {name});
    const QString path = ToQString(dir.path()) + "/" + name;

    QProcess browser;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    browser.setProcessEnvironment(env);
    browser.start(bin + "/sondscope", {ToQString(dir.path())});
    QVERIFY(browser.waitForStarted(5000));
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
    QVERIFY2(!browserWindow.isEmpty(), "the browser's window did not appear");
    ClickAt(browserWindow, kFirstFile);
    QCOMPARE(CopyBox(browserWindow, kFilenameBox), name);

    ClickAt(browserWindow, kBrowserSondrix);
    const QString editorWindow = WaitWindow(QStringLiteral("Sondrix"));
    QVERIFY2(!editorWindow.isEmpty(), "the editor's window did not appear");
    editorPid = XDo({"getwindowpid", editorWindow}).toLongLong();
    QVERIFY(editorPid > 0);
    // The path is the editor's one argument, blanks and all.
    QCOMPARE(CommandLineOf(editorPid).mid(1), QStringList{path});

    const QString text = QStringLiteral("Tagged end to end");
    ClickAt(editorWindow, kEditorText);
    XDo({"windowfocus", "--sync", editorWindow});
    XDo({"key", "ctrl+a"});
    XDo({"type", "--delay", "5", text});
    ClickAt(editorWindow, kEditorTag);
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(sondrix::ReadTag(path.toStdString(), "").text),
                              text, 10000);
    ClickAt(editorWindow, kEditorExit);
    QTRY_VERIFY_WITH_TIMEOUT(CommandLineOf(editorPid).isEmpty(), 10000);
    editorPid = 0;

    // Nothing is cached: a new click on the same file shows the tag the editor wrote.
    ClickAt(browserWindow, kFirstFile);
    QCOMPARE(CopyBox(browserWindow, kTagTextBox), text);
    QCOMPARE(CopyBox(browserWindow, kVersionBox), QStringLiteral("1.00"));

    ClickAt(browserWindow, kBrowserExit);
    QVERIFY(browser.waitForFinished(10000));
    QCOMPARE(browser.exitCode(), 0);
}

QTEST_MAIN(tst_EndToEnd)
#include "tst_end_to_end.moc"
