// The browser window's layout, captions, keys and the commands that stay inside the window.
#include "browser_fixture.h"

#include <modBrowse.h>
#include <sondrix/font.h>
#include <sondrix/window.h>

#include <QtTest>

using sondrix::test::BrowserFixture;
namespace browser = sondrix::browser;
namespace platform = sondrix::platform;

class tst_Window : public QObject {
    Q_OBJECT

private slots:
    void controlsStandWhereTheLayoutSays_data();
    void controlsStandWhereTheLayoutSays();
    void windowIsFixedCentredAndTitled();
    void tabOrderFollowsTheLayout();
    void detailsBoxesAreReadOnly();
    void aboutPutsAddressOnClipboardAndShowsText();
    void exitEndsTheProgram();
    void accessKeysRunTheirCommands_data();
    void accessKeysRunTheirCommands();
    void shiftFlagFollowsTheKeys();
    void joinPath_data();
    void joinPath();
    void startFolder_data();
    void startFolder();
};

void tst_Window::controlsStandWhereTheLayoutSays_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("frame");  // "" for the window
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("twips");

    // The control's name doubles as the name of the row, so a failure says which control is out of
    // place.
    auto row = [](const char *control, const char *frame, const char *caption, QRect twips) {
        QTest::newRow(control) << control << frame << caption << twips;
    };
    // Positions count from the parent's corner, not the window's. cmdOpen, for example, stands at
    // 1320 inside fraCommands, which itself stands at 6240, so it is 7560 twips from the window's
    // left edge.
    row("extBrowse", "", "", {0, 0, 4455, 4770});
    row("fraFile", "", "Wave File Details", {0, 4800, 6135, 975});
    row("filBrowse", "", "", {4440, 0, 4455, 4770});
    row("lblFilename", "fraFile", "Filename:", {120, 240, 735, 255});
    row("txtFilename", "fraFile", "", {960, 210, 3375, 285});
    row("lblFileSize", "fraFile", "File Size:", {4440, 240, 735, 255});
    row("txtFileSize", "fraFile", "", {5280, 210, 735, 285});
    row("lblTagText", "fraFile", "Tag Text:", {120, 600, 735, 255});
    row("txtTagText", "fraFile", "", {960, 570, 3375, 285});
    row("lblVersion", "fraFile", "Version:", {4440, 600, 735, 255});
    row("txtVersion", "fraFile", "", {5280, 570, 735, 285});
    row("fraCommands", "", "Sondrix Browser Commands", {6240, 4800, 2655, 975});
    row("cmdSondrix", "fraCommands", "&Sondrix", {120, 240, 1215, 315});
    row("cmdOpen", "fraCommands", "&Open File", {1320, 240, 1215, 315});
    row("cmdAbout", "fraCommands", "&About", {120, 540, 1215, 315});
    row("cmdExit", "fraCommands", "E&xit", {1320, 540, 1215, 315});
}

namespace {

QWidget *Control(browser::frmBrowse &w, const QString &name) {
    // The map is built anew on each call, since its pointers belong to the window passed in and
    // each row of the test makes a window of its own.
    const std::map<QString, QWidget *> controls{
        {"extBrowse", w.extBrowse},     {"fraFile", w.fraFile},
        {"filBrowse", w.filBrowse},     {"lblFilename", w.lblFilename},
        {"txtFilename", w.txtFilename}, {"lblFileSize", w.lblFileSize},
        {"txtFileSize", w.txtFileSize}, {"lblTagText", w.lblTagText},
        {"txtTagText", w.txtTagText},   {"lblVersion", w.lblVersion},
        {"txtVersion", w.txtVersion},   {"fraCommands", w.fraCommands},
        {"cmdSondrix", w.cmdSondrix},   {"cmdOpen", w.cmdOpen},
        {"cmdAbout", w.cmdAbout},       {"cmdExit", w.cmdExit}};
    const auto found = controls.find(name);
    // An unknown name gives null, so a slip in the table fails the caller's QVERIFY instead of
    // crashing. The same lookup serves for the frame column.
    return found == controls.end() ? nullptr : found->second;
}

// Tries the widget classes one after another. None of the four derives from another, so at most
// one cast succeeds and their order does not matter.
QString Caption(QWidget *control) {
    if (auto *label = qobject_cast<QLabel *>(control))
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        return button->text();
    if (auto *frame = qobject_cast<QGroupBox *>(control))
        return frame->title();
    if (auto *box = qobject_cast<QLineEdit *>(control))
        return box->text();
    // A null string compares equal to the empty caption that the table gives for the two browse
    // lists.
    return QString();
}

}  // namespace

void tst_Window::controlsStandWhereTheLayoutSays() {
    QFETCH(QString, control);
    QFETCH(QString, frame);
    QFETCH(QString, caption);
    QFETCH(QRect, twips);
    BrowserFixture fixture;
    QWidget *widget = Control(*fixture.window, control);
    QVERIFY(widget != nullptr);
    // The parent is checked before the geometry because the twips only mean something relative to
    // it: an empty frame name stands for the window itself.
    QWidget *parent = frame.isEmpty() ? fixture.window.get() : Control(*fixture.window, frame);
    QCOMPARE(widget->parentWidget(), parent);
    QCOMPARE(Caption(widget), caption);

    // Position and size are converted one by one, so any rounding applies to each number on its
    // own. At 96 dpi the row for cmdOpen gives x 88, y 16, width 81 and height 21.
    const QRect expected(platform::TwipsToPixelsX(widget, twips.x()),
                         platform::TwipsToPixelsY(widget, twips.y()),
                         platform::TwipsToPixelsX(widget, twips.width()),
                         platform::TwipsToPixelsY(widget, twips.height()));
    QCOMPARE(widget->geometry(), expected);
    // At 96 dpi a pixel is 15 twips: a slip in the conversion shows here too.
    if (widget->logicalDpiX() == 96)
        QCOMPARE(widget->geometry().x(), twips.x() / 15);
}

void tst_Window::windowIsFixedCentredAndTitled() {
    BrowserFixture fixture;
    QVERIFY(fixture.ready());
    browser::frmBrowse &w = *fixture.window;
    QCOMPARE(w.windowTitle(), QStringLiteral("Sondrix Browser"));
    QCOMPARE(platform::AppTitle(), QStringLiteral("Sondrix Browser"));
    // 8895 by 5775 twips is 593 by 385 pixels at 96 dpi. It is also what the layout table adds up
    // to: filBrowse ends at 4440 + 4455 = 8895, and the two frames end at 4800 + 975 = 5775.
    const QSize client(platform::TwipsToPixelsX(&w, 8895), platform::TwipsToPixelsY(&w, 5775));
    QCOMPARE(w.size(), client);
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    QCOMPARE(w.minimumSize(), client);
    QCOMPARE(w.maximumSize(), client);
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(w.font(), platform::ProgramFont());
    QVERIFY(!w.windowIcon().isNull());
    // Centred on the screen, give or take the frame that the window system adds around it.
    const QRect screen = w.screen()->availableGeometry();
    // The frame may shift the client area by its own thickness. With a title bar of 30 pixels and
    // a border of 4 the larger one counts, so the slack is 31; the extra pixel covers the rounding
    // of a centre.
    const int slack =
        1
        + qMax(w.geometry().x() - w.frameGeometry().x(), w.geometry().y() - w.frameGeometry().y());
    const QPoint offset = w.geometry().center() - screen.center();
    QVERIFY2(qAbs(offset.x()) <= slack && qAbs(offset.y()) <= slack,
             qPrintable(QStringLiteral("off centre by %1, %2").arg(offset.x()).arg(offset.y())));
}

void tst_Window::tabOrderFollowsTheLayout() {
    BrowserFixture fixture;
    QVERIFY(fixture.ready());
    browser::frmBrowse &w = *fixture.window;
    // Labels and frames are left out because Tab is expected to pass them by. The read-only boxes
    // are in the list: they still take the focus.
    const QList<QWidget *> expected{w.extBrowse,  w.filBrowse,  w.txtFilename, w.txtFileSize,
                                    w.txtTagText, w.txtVersion, w.cmdSondrix,  w.cmdOpen,
                                    w.cmdAbout,   w.cmdExit};
    w.extBrowse->setFocus();
    // Focus may arrive only after the window system has activated the window, so the test waits
    // for it before the first key.
    QTRY_COMPARE(QApplication::focusWidget(), w.extBrowse);
    QList<QWidget *> seen{QApplication::focusWidget()};
    // Ten controls take ten presses, and with the starting control `seen` holds eleven entries.
    for (qsizetype i = 1; i <= expected.size(); ++i) {
        // The key goes to whatever has the focus now, not to the control expected next, so `seen`
        // records the real path even after a wrong turn.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen.push_back(QApplication::focusWidget());
    }
    // After the last control the focus comes round to the first again.
    QCOMPARE(seen, expected + QList<QWidget *>{w.extBrowse});
}

void tst_Window::detailsBoxesAreReadOnly() {
    BrowserFixture fixture({"a.wav"});
    QVERIFY(fixture.ready());
    // A file is selected first, so the boxes are tested in the state the user meets them in after
    // a click.
    QVERIFY(fixture.clickFile("a.wav"));
    for (QLineEdit *box : {fixture.window->txtFilename, fixture.window->txtFileSize,
                           fixture.window->txtTagText, fixture.window->txtVersion}) {
        QVERIFY(box->isReadOnly());
        // Read again for each box, so the test does not depend on what the box shows.
        const QString before = box->text();
        box->setFocus();
        QTest::keyClicks(box, "typed");
        // Backspace is tried as well as letters, since it would change a text by removing from it.
        QTest::keyClick(box, Qt::Key_Backspace);
        QCOMPARE(box->text(), before);
    }
}

void tst_Window::aboutPutsAddressOnClipboardAndShowsText() {
    BrowserFixture fixture;
    QVERIFY(fixture.ready());
    QTest::mouseClick(fixture.window->cmdAbout, Qt::LeftButton);
    // Whole lists are compared here and in the next line, so a second copy to the clipboard or a
    // second message would fail too.
    QCOMPARE(fixture.services.clipboard, QStringList{"sondscope@sondrix.org"});
    QCOMPARE(fixture.services.messageTitles, QStringList{"Sondrix Browser"});
    QCOMPARE(fixture.services.messages.size(), 1);

    const QString text = fixture.services.messages[0];
    // Line feed first, then carriage return: the reverse of the usual Windows pair.
    const QString nl = QStringLiteral("\n\r");
    QVERIFY(text.startsWith(QStringLiteral("About Sondrix Browser...") + nl + nl));
    // Two breaks after the heading and two before the last sentence; one between the others.
    const QStringList paragraphs = text.split(nl + nl);
    // Three parts mean exactly two double breaks: heading, middle part, last sentence. One double
    // break more would make it four.
    QCOMPARE(paragraphs.size(), 3);
    QVERIFY(!paragraphs[1].isEmpty() && !paragraphs[2].isEmpty());
    QVERIFY(paragraphs[1].contains(nl));
    QVERIFY(paragraphs[1].contains(QStringLiteral("sondscope@sondrix.org")));
    // Only LF CR pairs break lines.
    QCOMPARE(text.count(QLatin1Char('\n')), text.count(nl));
    QCOMPARE(text.count(QLatin1Char('\r')), text.count(nl));
}

void tst_Window::exitEndsTheProgram() {
    BrowserFixture fixture;
    QVERIFY(fixture.ready());
    QTest::mouseClick(fixture.window->cmdExit, Qt::LeftButton);
    // The recorder counts the request to end instead of ending the process, so the test can go on
    // and look at the number.
    QCOMPARE(fixture.services.ends, 1);
}

void tst_Window::accessKeysRunTheirCommands_data() {
    QTest::addColumn<char>("key");
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("ends");
    // Every row gives both counts, so a key that runs the wrong command fails as clearly as one
    // that runs none. Alt+A, for example, must add a message and must not end the program.
    QTest::newRow("Alt+A: About") << 'a' << 1 << 0;
    QTest::newRow("Alt+X: Exit") << 'x' << 0 << 1;
    QTest::newRow("Alt+F: no such key") << 'f' << 0 << 0;
}

void tst_Window::accessKeysRunTheirCommands() {
    QFETCH(char, key);
    QFETCH(int, messages);
    QFETCH(int, ends);
    BrowserFixture fixture({"a.wav"});
    QVERIFY(fixture.ready());
    // The key is sent to the file list rather than to a button, since an access key has to work
    // wherever the focus is in the window.
    QTest::keyClick(fixture.window->filBrowse, key, Qt::AltModifier);
    // A button's access key clicks it after a short press animation.
    QTest::qWait(300);
    QCOMPARE(fixture.services.messages.size(), messages);
    QCOMPARE(fixture.services.ends, ends);
}

void tst_Window::shiftFlagFollowsTheKeys() {
    BrowserFixture fixture({"a.wav"});
    QVERIFY(fixture.ready());
    QWidget *focus = fixture.window->filBrowse;
    focus->setFocus();
    // ShiftDown is a variable of the namespace, not of the window, so its value outlives a
    // fixture. The test first makes sure that it starts out clear.
    QCOMPARE(browser::ShiftDown, sondrix::kFalse);
    QTest::keyPress(focus, Qt::Key_Shift);
    QCOMPARE(browser::ShiftDown, sondrix::kTrue);
    // Another key pressed and let go while Shift is still held clears the flag.
    QTest::keyPress(focus, Qt::Key_A, Qt::ShiftModifier);
    // Pressing the second key leaves the flag as it is; the release below is what clears it,
    // although that event still carries the Shift modifier.
    QCOMPARE(browser::ShiftDown, sondrix::kTrue);
    QTest::keyRelease(focus, Qt::Key_A, Qt::ShiftModifier);
    QCOMPARE(browser::ShiftDown, sondrix::kFalse);
    QTest::keyRelease(focus, Qt::Key_Shift);
    QCOMPARE(browser::ShiftDown, sondrix::kFalse);
    // Escape has no meaning in the browser.
    QTest::keyClick(focus, Qt::Key_Escape);
    QCOMPARE(fixture.services.ends, 0);
    QVERIFY(fixture.window->isVisible());
}

void tst_Window::joinPath_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("joined");
    QTest::newRow("plain") << "/music"
                           << "a.wav"
                           << "/music/a.wav";
    // The slash is added whatever the folder ends in. Nothing is tidied up, so "/music/" gives a
    // double slash, which the file system reads as one.
    QTest::newRow("folder ends in a slash") << "/music/"
                                            << "a.wav"
                                            << "/music//a.wav";
    QTest::newRow("root") << "/"
                          << "a.wav"
                          << "//a.wav";
    // An empty name still gets its slash, so the result is the folder with a slash at its end.
    QTest::newRow("no file") << "/music"
                             << ""
                             << "/music/";
    QTest::newRow("blanks kept") << "/my music"
                                 << " a b .wav"
                                 << "/my music/ a b .wav";
}

void tst_Window::joinPath() {
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, joined);
    QCOMPARE(browser::JoinPath(folder, name), joined);
}

void tst_Window::startFolder_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("musicExists");
    QTest::addColumn<QString>("expected");  // relative to the test's folder, or "home"
    // "<dir>" stands for the temporary folder, whose path is not known until the test itself runs;
    // startFolder() puts it in.
    QTest::newRow("folder argument") << QStringList{"<dir>/given"} << true << "given";
    QTest::newRow("file argument opens its folder")
        << QStringList{"<dir>/given/a.wav"} << true << "given";
    QTest::newRow("missing folder kept for the list to report")
        << QStringList{"<dir>/nothing"} << true << "nothing";
    // This row relies on the working folder that startFolder() sets, and its result has no slash
    // at the end, though the argument does.
    QTest::newRow("relative argument") << QStringList{"given/"} << true << "given";
    QTest::newRow("no argument: music folder") << QStringList{} << true << "Music";
    QTest::newRow("no argument, no music folder: home") << QStringList{} << false << "home";
}

void tst_Window::startFolder() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, musicExists);
    QFETCH(QString, expected);
    sondrix::test::TempDir dir;
    sondrix::test::MakeEntries(dir.path(), {"dir:given", "given/a.wav"});
    // Whether the music folder exists is the one thing that tells the last two rows apart.
    if (musicExists)
        sondrix::test::MakeEntries(dir.path(), {"dir:Music"});
    const QString base = sondrix::test::ToQString(dir.path());
    arguments.replaceInStrings(QStringLiteral("<dir>"), base);
    // The home folder is an argument of StartFolder, so the test needs neither the user's real one
    // nor a folder of this name.
    const QString home = QStringLiteral("/home/someone");
    QVERIFY(QDir::setCurrent(base));

    const QString folder = browser::StartFolder(arguments, base + "/Music", home);
    // The working folder belongs to the whole process. It is put back before QCOMPARE, which
    // returns on a failure, so that no later row starts inside this row's folder.
    QDir::setCurrent(QDir::rootPath());
    QCOMPARE(folder, expected == "home" ? home : base + "/" + expected);
}

QTEST_MAIN(tst_Window)
#include "tst_window.moc"
