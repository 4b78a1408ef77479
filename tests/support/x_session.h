// Driving the real programs on the test X server: tools run to their end, windows found by title,
// clicks at points of a window's design, the clipboard read from outside.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

namespace sondrix::test {

// Skips the test unless there is an X server and the tools that drive it (xdotool, xclip).
#define SKIP_UNLESS_X_SESSION()                                                            \
    if (const QString missing = ::sondrix::test::MissingForXSession(); !missing.isEmpty()) \
    GTEST_SKIP() << missing.toStdString()

// What the test lacks for driving windows ("" when nothing): the display or a tool.
QString MissingForXSession();

struct Ran {
    bool ok;      // ran to its end with exit status 0
    QString out;  // its standard output, trimmed
};

// Runs `program` with `arguments` to its end (at most ten seconds).
Ran RunTool(const QString &program, const QStringList &arguments);

// xdotool with `arguments`.
Ran XDo(const QStringList &arguments);

// The first shown window whose title is exactly `title` (and, when `pid` is given, that belongs
// to that process), waiting up to ten seconds; "" when none appeared.
QString WaitWindow(const QString &title, qint64 pid = 0);

// Moves the mouse to `twips` in `window`'s client area, at the X server's 96 dpi, and clicks.
void ClickAt(const QString &window, QPoint twips);

// The clipboard's text as another program reads it, waiting up to `timeoutMs` for one.
QString ReadClipboard(int timeoutMs = 0);

// The arguments of the running process `pid`, its own name first; empty once it has ended.
QStringList CommandLineOf(qint64 pid);

}  // namespace sondrix::test
