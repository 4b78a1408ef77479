// The browser's launch commands: the program, argument vector and show code each one starts.
#include "browser_fixture.h"

#include <modBrowse.h>

#include <QtTest>

using sondrix::test::BrowserFixture;

// The table-driven test checks recorded starts, so no program runs. The last test uses
// Programs::kReal to cover the step from the recorder's name to a real process.
class tst_Launch : public QObject {
    Q_OBJECT

private slots:
    void startsTheMappedProgram_data();
    void startsTheMappedProgram();
    void shiftOpenHandsTheFileToTheDesktopOpener();
};

void tst_Launch::startsTheMappedProgram_data() {
    QTest::addColumn<QString>("name");  // null: no file selected
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");  // "<path>" stands for the selected file's path
    QTest::addColumn<int>("showWindow");

    const QString recorder = QStringLiteral("SndRec32.exe");
    const QString editor = QStringLiteral("Sondrix.exe");
    // The switches come before the path. Rows that use this list expect show code 0, hidden; those
    // that pass the path alone expect 1, shown.
    const QStringList play{"/play", "/close", "<path>"};
    const QStringList path{"<path>"};
    const QString a = QStringLiteral("a.wav");
    // A null string, unlike an empty one, tells the test below to click no file.
    const QString none;

    QTest::newRow("open plays hidden") << a << "open" << false << recorder << play << 0;
    QTest::newRow("open with Shift shows the recorder")
        << a << "open" << true << recorder << path << 1;
    QTest::newRow("double click plays hidden")
        << a << "double click" << false << recorder << play << 0;
    QTest::newRow("double click with Shift shows the recorder")
        << a << "double click" << true << recorder << path << 1;
    QTest::newRow("sondrix starts the editor") << a << "sondrix" << false << editor << path << 1;
    QTest::newRow("sondrix ignores Shift") << a << "sondrix" << true << editor << path << 1;
    // The command starts its program even with no file chosen. The path is then the folder, a
    // slash and an empty name, such as "/tmp/x/" for the folder /tmp/x.
    QTest::newRow("open, no file selected") << none << "open" << false << recorder << play << 0;
    QTest::newRow("sondrix, no file selected") << none << "sondrix" << false << editor << path << 1;
    // Arguments are compared as a list, one entry for the whole path, so quotes and blanks must
    // arrive with no escaping added.
    QTest::newRow("blanks and quotes reach the editor whole")
        << "my \"best\" take.wav"
        << "sondrix" << false << editor << path << 1;
    QTest::newRow("blanks and quotes reach the recorder whole")
        << "it's \"x\" y.wav"
        << "open" << false << recorder << play << 0;
    // The dash is not the first character of the argument, because the folder comes before the
    // name; the program cannot take it for an option.
    QTest::newRow("leading dash, editor") << "-x.wav"
                                          << "sondrix" << false << editor << path << 1;
    QTest::newRow("leading dash, recorder") << "--play.wav"
                                            << "open" << false << recorder << play << 0;
    QTest::newRow("access key O") << a << "alt+o" << false << recorder << play << 0;
    QTest::newRow("access key S") << a << "alt+s" << false << editor << path << 1;
}

void tst_Launch::startsTheMappedProgram() {
    QFETCH(QString, name);
    QFETCH(QString, command);
    QFETCH(bool, shift);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, showWindow);

    // With no name to select, the folder still holds other.wav, so the row tests a list with
    // nothing chosen and not an empty list.
    BrowserFixture browser({name.isNull() ? QStringLiteral("other.wav") : name});
    QVERIFY(browser.ready());
    sondrix::browser::frmBrowse &window = *browser.window;
    if (!name.isNull())
        QVERIFY(browser.clickFile(name));
    // Keys are sent to the file list, not to the form or the buttons, so Shift and the access keys
    // must work while the list has the focus.
    QWidget *keys = window.filBrowse;
    if (shift)
        QTest::keyPress(keys, Qt::Key_Shift);
    // The mouse clicks below carry no modifier of their own; this flag, set by the key press, is
    // checked first so that a failure points to the key handling and not to the launch.
    QCOMPARE(sondrix::browser::ShiftDown, shift ? sondrix::kTrue : sondrix::kFalse);

    if (command == "open")
        QTest::mouseClick(window.cmdOpen, Qt::LeftButton);
    else if (command == "sondrix")
        QTest::mouseClick(window.cmdSondrix, Qt::LeftButton);
    else if (command == "double click")
        QVERIFY(browser.doubleClickFile(name));
    else if (command.startsWith("alt+"))
        QTest::keyClick(keys, command.back().toLatin1(), Qt::AltModifier);
    // ShiftDown belongs to the namespace and outlives this window, so the key is released before
    // the next row expects it to be false.
    if (shift)
        QTest::keyRelease(keys, Qt::Key_Shift);

    const QString path = browser.folder() + "/" + name;
    // Only the placeholder changes: for /tmp/x/a.wav the play list becomes "/play", "/close",
    // "/tmp/x/a.wav".
    arguments.replaceInStrings(QStringLiteral("<path>"), path);
    // Waits for exactly one start, which also makes reading started[0] valid. A double click that
    // launched twice would fail here.
    QTRY_COMPARE(browser.services.started.size(), std::size_t(1));
    const sondrix::test::StartedProgram &started = browser.services.started[0];
    QCOMPARE(started.program, program);
    QCOMPARE(started.arguments, arguments);
    QCOMPARE(started.showWindow, showWindow);
}

// The real program start: with Shift held the recorder is the desktop's opener, here a stand-in
// first on PATH that writes down the arguments it was given.
void tst_Launch::shiftOpenHandsTheFileToTheDesktopOpener() {
    sondrix::test::TempDir tools;
    const QString log = sondrix::test::ToQString(tools / "arguments");
    const QString opener = sondrix::test::ToQString(tools / "xdg-open");
    {
        QFile script(opener);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Writes one argument per line to a temporary name and then renames it. The file
        // "arguments" therefore appears only when complete, and the test can wait for it to exist
        // and read it at once.
        script.write(
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\n"
            "mv \"$0.tmp\" \"$(dirname \"$0\")/arguments\"\n");
        script.close();
        // A new file has no execute permission, and without it the search of PATH would pass over
        // the script.
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(sondrix::test::ToQString(tools.path())) + ":" + path);
    auto restore = qScopeGuard([&] { qputenv("PATH", path); });

    const QString name = QStringLiteral("-my \"best\" take.wav");
    BrowserFixture browser({name}, sondrix::test::ServicesRecorder::Programs::kReal);
    QVERIFY(browser.ready());
    QVERIFY(browser.clickFile(name));
    QTest::keyPress(browser.window->filBrowse, Qt::Key_Shift);
    QTest::mouseClick(browser.window->cmdOpen, Qt::LeftButton);
    QTest::keyRelease(browser.window->filBrowse, Qt::Key_Shift);
    // A start that failed would be reported in a message, so this check fails at once instead of
    // after the wait below.
    QCOMPARE(browser.services.messages, QStringList());

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), 10000);
    QFile written(log);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // One line means one argument. Split at its blanks, the path would give several lines, and
    // quotes lost on the way would show as well.
    QCOMPARE(QString::fromUtf8(written.readAll()), browser.pathOf(name) + "\n");
}

QTEST_MAIN(tst_Launch)
#include "tst_launch.moc"
