// Driving the real programs on the test X server.
#include "x_session.h"

#include <sondrix/store_bridge.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace sondrix::test {

QString MissingForXSession() {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return QStringLiteral("needs an X server: run under scripts/test-env");
    for (const char *tool : {"xdotool", "xclip"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            return QStringLiteral("needs ") + QLatin1String(tool);
    }
    return {};
}

Ran RunTool(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    // False on a timeout and also when the program could not be started. A program still running
    // after ten seconds is killed when `process` is destroyed.
    const bool finished = process.waitForFinished(10000);
    // The exit code means something only after a normal exit, so that is asked first. The output
    // is returned even when `ok` is false.
    return {finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed()};
}

Ran XDo(const QStringList &arguments) {
    return RunTool(QStringLiteral("xdotool"), arguments);
}

QString WaitWindow(const QString &title, qint64 pid) {
    QStringList search{"search", "--onlyvisible"};
    if (pid > 0)
        search << "--pid" << QString::number(pid);
    // xdotool takes the name as a regular expression: the anchors demand the whole title, and
    // special characters in `title` keep their pattern meaning.
    search << "--name"
           << "^" + title + "$";
    QString id;
    (void)QTest::qWaitFor(
        [&] {
            const Ran found = XDo(search);
            // Several matches come one id per line; the first is taken.
            id = found.out.section(QLatin1Char('\n'), 0, 0);
            return found.ok && !id.isEmpty();
        },
        10000);
    return id;
}

void ClickAt(const QString &window, QPoint twips) {
    // 1440 twips per inch at 96 dpi make 15 per pixel. Division drops the rest: 300 and 314 both
    // give 20.
    const int x = twips.x() / 15, y = twips.y() / 15;
    // A synced move waits for the pointer to move, and to the place it already is it never
    // does: step beside the target first.
    XDo({"mousemove", "--window", window, QString::number(x + 1), QString::number(y)});
    XDo({"mousemove", "--sync", "--window", window, QString::number(x), QString::number(y)});
    XDo({"click", "1"});
}

QString ReadClipboard(int timeoutMs) {
    QString text;
    (void)QTest::qWaitFor(
        [&] {
            // Runs before the first wait, so a timeout of 0 still reads the clipboard.
            text = RunTool(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"}).out;
            return !text.isEmpty();
        },
        timeoutMs);
    return text;
}

QStringList CommandLineOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList parts;
    for (const QByteArray &part : file.readAll().split('\0'))
        parts.push_back(platform::PathText(part));
    // Each argument ends in NUL, so "a\0b\0" splits into "a", "b" and an empty part. An empty file
    // splits into one empty part and so gives an empty list.
    if (!parts.isEmpty())
        parts.removeLast();  // after the final NUL
    return parts;
}

}  // namespace sondrix::test
