// The browser window's layout, captions, keys and the commands that stay inside the window.
#include "browser_fixture.h"
#include "layout_check.h"

#include <sondrix/font.h>
#include <sondrix/window.h>

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QScreen>

namespace sondrix::test {
namespace {

// A test for each row of the window's design table. The window comes from BrowserTest and the row
// from the parameter.
class Layout : public BrowserTest, public ::testing::WithParamInterface<platform::ControlDesign> {};

TEST_P(Layout, ControlFollowsTheWindowsDesign) {
    frmBrowse &w = Open();
    ASSERT_TRUE(Ready());
    ExpectFollowsDesign(w, frmBrowse::kDesign, GetParam());
}

// The rows are taken from kDesign itself, so a control added to that table is checked without a
// change here.
INSTANTIATE_TEST_SUITE_P(Browser, Layout, ::testing::ValuesIn(frmBrowse::kDesign), RowName());

// A row names its frame.
struct FrameRow : NamedRow {};

class FrameDrawing : public BrowserTest, public ::testing::WithParamInterface<FrameRow> {};

// The frame painted alone, without the controls it holds, on a transparent ground.
TEST_P(FrameDrawing, CaptionStandsOnTheLineAndTheLineKeepsClearOfTheControls) {
    frmBrowse &w = Open();
    ASSERT_TRUE(Ready());
    // Looks for both the object name and the class, so a frame that is some other kind of widget
    // gives null and stops the test.
    auto *frame = w.findChild<platform::Frame *>(QString::fromLatin1(GetParam().name));
    ASSERT_NE(frame, nullptr);
    // The image has the size of the frame, so a pixel's coordinates in it are also the frame's own
    // coordinates. The loop over the controls at the end depends on this.
    QImage image(frame->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Empty flags switch off both defaults of render(): the window background, which would fill
    // the transparent ground, and the child widgets.
    frame->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    // Any trace of colour counts as drawn, the soft edge of a letter included.
    const auto drawn = [&](int x, int y) { return qAlpha(image.pixel(x, y)) != 0; };
    const int width = image.width(), height = image.height();

    // The top line, found beyond the caption's end.
    int line = 0;
    // The column is five pixels in from the right, so the scan does not meet the frame's right
    // side, which is drawn in the last column.
    while (line < height && !drawn(width - 5, line))
        ++line;
    // If nothing was found, `line` equals the height and the test stops here, before that value is
    // used as a row.
    ASSERT_LT(line, height / 2) << "no top line";
    // Only the caption is drawn above the line: its text reaches above and below it, and the
    // line breaks for it with a blank on either side.
    int first = width, last = -1;
    // Narrows down the first and last columns that the caption uses above the line. The starting
    // values are crossed over, so `first` stays greater than `last` when no pixel is found, and
    // the assertion below catches that.
    for (int y = 0; y < line; ++y) {
        for (int x = 0; x < width; ++x) {
            if (drawn(x, y)) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    ASSERT_LE(first, last) << "no caption above the line";
    bool below = false;
    // The search starts two rows below the line, so that a thick line is not taken for text, and
    // goes on for one line height of the font. Both loops stop at the first pixel found.
    for (int y = line + 2; y < line + QFontMetrics(frame->font()).height() && !below; ++y)
        for (int x = first; x <= last && !below; ++x)
            below = drawn(x, y);
    EXPECT_TRUE(below) << "the caption stands above the line, not on it";
    // If the caption covers columns 10 to 150, columns 9 and 151 must be blank on the line's row,
    // and the line must be there again at columns 6 and 154.
    EXPECT_FALSE(drawn(first - 1, line));
    EXPECT_FALSE(drawn(last + 1, line));
    EXPECT_TRUE(drawn(first - 4, line));
    EXPECT_TRUE(drawn(last + 4, line));
    // The line runs round the frame's other edges.
    EXPECT_TRUE(drawn(0, height / 2 + line / 2));
    // The row lies halfway between the top line and the bottom edge: with a height of 65 and the
    // line in row 7 it is 32 + 3 = 35.
    EXPECT_TRUE(drawn(width - 1, height / 2 + line / 2));
    EXPECT_TRUE(drawn(width / 2, height - 1));

    // The geometry of a direct child is given in the frame's coordinates, which makes it usable as
    // pixel positions. A control nested deeper would be measured from another corner, so those are
    // left out.
    for (QWidget *control : frame->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        const QRect place = control->geometry();
        int covered = 0;
        // QRect's bottom() and right() are the last row and column inside the rectangle, hence the
        // <= in both loops.
        for (int y = place.top(); y <= place.bottom(); ++y)
            for (int x = place.left(); x <= place.right(); ++x)
                covered += drawn(x, y) ? 1 : 0;
        EXPECT_EQ(covered, 0) << "the frame is drawn behind "
                              << control->objectName().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Browser, FrameDrawing,
                         ::testing::Values(FrameRow{"fraFile"}, FrameRow{"fraCommands"}),
                         RowName());

TEST_F(BrowserTest, WindowIsFixedCentredAndTitled) {
    frmBrowse &w = Open();
    ASSERT_TRUE(Ready());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Sondrix Browser"));
    EXPECT_EQ(platform::AppTitle(), QStringLiteral("Sondrix Browser"));
    // The size comes from the window's own constants, so this checks that they are applied,
    // converted for the screen in use.
    const QSize client(platform::TwipsToPixelsX(&w, frmBrowse::kClientWidth),
                       platform::TwipsToPixelsY(&w, frmBrowse::kClientHeight));
    EXPECT_EQ(w.size(), client);
    EXPECT_EQ(w.minimumSize(), client);
    EXPECT_EQ(w.maximumSize(), client);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(w.font(), platform::ProgramFont());
    EXPECT_FALSE(w.windowIcon().isNull());
    // Centred on the screen, give or take the frame that the window system adds around it.
    const QRect screen = w.screen()->availableGeometry();
    // Takes the thicker of the left border and the title bar, plus one pixel for rounding. Where
    // the window system adds no frame, the slack is that one pixel.
    const int slack =
        1
        + qMax(w.geometry().x() - w.frameGeometry().x(), w.geometry().y() - w.frameGeometry().y());
    const QPoint offset = w.geometry().center() - screen.center();
    EXPECT_LE(qAbs(offset.x()), slack);
    EXPECT_LE(qAbs(offset.y()), slack);
}

TEST_F(BrowserTest, TabOrderFollowsTheLayout) {
    frmBrowse &w = Open();
    ASSERT_TRUE(Ready());
    const QList<QWidget *> expected{w.extBrowse,  w.filBrowse,  w.txtFilename, w.txtFileSize,
                                    w.txtTagText, w.txtVersion, w.cmdSondrix,  w.cmdOpen,
                                    w.cmdAbout,   w.cmdExit};
    w.extBrowse->setFocus();
    // Asserted, because the presses below go to the focus widget, which may be null as long as the
    // window is not active.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == w.extBrowse; }));
    QList<QWidget *> seen{QApplication::focusWidget()};
    // As many presses as there are controls: the last one has to lead from cmdExit back to the
    // start.
    for (qsizetype i = 1; i <= expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen.push_back(QApplication::focusWidget());
    }
    // After the last control the focus comes round to the first again.
    EXPECT_EQ(seen, expected + QList<QWidget *>{w.extBrowse});
}

TEST_F(BrowserTest, DetailsBoxesAreReadOnly) {
    frmBrowse &w = Open({"a.wav"});
    ASSERT_TRUE(Ready());
    // Clicks a file before the boxes are tried, so that they are not tested in their initial state
    // alone.
    ASSERT_TRUE(ClickFile("a.wav"));
    for (QLineEdit *box : {w.txtFilename, w.txtFileSize, w.txtTagText, w.txtVersion}) {
        EXPECT_TRUE(box->isReadOnly());
        const QString before = box->text();
        box->setFocus();
        QTest::keyClicks(box, "typed");
        QTest::keyClick(box, Qt::Key_Backspace);
        EXPECT_EQ(box->text(), before);
    }
}

TEST_F(BrowserTest, AboutPutsAddressOnClipboardAndShowsText) {
    frmBrowse &w = Open();
    ASSERT_TRUE(Ready());
    QTest::mouseClick(w.cmdAbout, Qt::LeftButton);
    EXPECT_EQ(m_services->clipboard, QStringList{"sondscope@sondrix.org"});
    // An assertion rather than an expectation, since the first message is read right after it.
    ASSERT_EQ(m_services->messages.size(), 1u);
    EXPECT_EQ(m_services->messages[0].title, QStringLiteral("Sondrix Browser"));

    const QString text = m_services->messages[0].text;
    // The test spells out the unusual order, LF before CR, and the counts at the end hold the
    // whole text to it.
    const QString nl = QStringLiteral("\n\r");
    EXPECT_TRUE(text.startsWith(QStringLiteral("About Sondrix Browser...") + nl + nl));
    // Two breaks after the heading and two before the last sentence; one between the others.
    const QStringList paragraphs = text.split(nl + nl);
    // Must stop the test when it fails: the lines below index the second and third paragraphs.
    ASSERT_EQ(paragraphs.size(), 3);
    EXPECT_TRUE(!paragraphs[1].isEmpty() && !paragraphs[2].isEmpty());
    EXPECT_TRUE(paragraphs[1].contains(nl));
    EXPECT_TRUE(paragraphs[1].contains(QStringLiteral("sondscope@sondrix.org")));
    // Only LF CR pairs break lines.
    EXPECT_EQ(text.count(QLatin1Char('\n')), text.count(nl));
    EXPECT_EQ(text.count(QLatin1Char('\r')), text.count(nl));
}

TEST_F(BrowserTest, ExitEndsTheProgram) {
    frmBrowse &w = Open();
    ASSERT_TRUE(Ready());
    QTest::mouseClick(w.cmdExit, Qt::LeftButton);
    EXPECT_EQ(m_services->ends, 1);
}

// An aggregate with a base class: in AccessRow{"AltA_About", 'a', 1, 0} the first value goes to
// the base's name and the others to the fields below, in order.
struct AccessRow : NamedRow {
    char key;
    std::size_t messages;
    int ends;
};

class AccessKey : public BrowserTest, public ::testing::WithParamInterface<AccessRow> {};

TEST_P(AccessKey, RunsItsCommand) {
    frmBrowse &w = Open({"a.wav"});
    ASSERT_TRUE(Ready());
    // Sent to the file list, so the row shows that the key reaches its button from another
    // control.
    QTest::keyClick(w.filBrowse, GetParam().key, Qt::AltModifier);
    // A button's access key clicks it after a short press animation.
    QTest::qWait(300);
    EXPECT_EQ(m_services->messages.size(), GetParam().messages);
    EXPECT_EQ(m_services->ends, GetParam().ends);
}

INSTANTIATE_TEST_SUITE_P(Browser, AccessKey,
                         ::testing::Values(AccessRow{"AltA_About", 'a', 1, 0},
                                           AccessRow{"AltX_Exit", 'x', 0, 1},
                                           AccessRow{"AltF_NoSuchKey", 'f', 0, 0}),
                         RowName());

TEST_F(BrowserTest, ShiftFlagFollowsTheKeys) {
    frmBrowse &w = Open({"a.wav"});
    ASSERT_TRUE(Ready());
    QWidget *focus = w.filBrowse;
    focus->setFocus();
    // The flag is global and not reset by opening a window, so the starting value is checked
    // before any key is sent.
    EXPECT_EQ(modBrowse::ShiftDown, kFalse);
    QTest::keyPress(focus, Qt::Key_Shift);
    EXPECT_EQ(modBrowse::ShiftDown, kTrue);
    // Another key pressed and let go while Shift is still held clears the flag.
    QTest::keyPress(focus, Qt::Key_A, Qt::ShiftModifier);
    EXPECT_EQ(modBrowse::ShiftDown, kTrue);
    // The event still carries the Shift modifier, yet the flag goes down: what counts is that a
    // key was let go.
    QTest::keyRelease(focus, Qt::Key_A, Qt::ShiftModifier);
    EXPECT_EQ(modBrowse::ShiftDown, kFalse);
    QTest::keyRelease(focus, Qt::Key_Shift);
    EXPECT_EQ(modBrowse::ShiftDown, kFalse);
    // Escape has no meaning in the browser.
    QTest::keyClick(focus, Qt::Key_Escape);
    EXPECT_EQ(m_services->ends, 0);
    EXPECT_TRUE(w.isVisible());
}

// The expected strings are written out in full rather than built from the two parts, so the test
// does not repeat the rule it checks.
struct JoinRow : NamedRow {
    QString folder;
    QString file;
    QString joined;
};

// Needs no window, so it does without BrowserTest; the same goes for StartFolder below.
class JoinPath : public ::testing::TestWithParam<JoinRow> {};

TEST_P(JoinPath, AddsExactlyOneSlash) {
    EXPECT_EQ(modBrowse::JoinPath(GetParam().folder, GetParam().file), GetParam().joined);
}

INSTANTIATE_TEST_SUITE_P(
    Browser, JoinPath,
    ::testing::Values(JoinRow{"Plain", "/music", "a.wav", "/music/a.wav"},
                      JoinRow{"FolderEndsInASlash", "/music/", "a.wav", "/music//a.wav"},
                      JoinRow{"Root", "/", "a.wav", "//a.wav"},
                      JoinRow{"NoFile", "/music", "", "/music/"},
                      JoinRow{"BlanksKept", "/my music", " a b .wav", "/my music/ a b .wav"}),
    RowName());

struct StartRow : NamedRow {
    QStringList arguments;  // "<dir>" stands for the test folder
    bool musicExists;
    const char *expected;  // relative to the test folder, or "home"
};

class StartFolder : public ::testing::TestWithParam<StartRow> {};

// Covers the order of choice: an argument comes first, then the music folder if it exists, then
// home. A missing folder given as an argument is still returned and does not fall through to the
// others.
TEST_P(StartFolder, FromTheArgumentsElseMusicElseHome) {
    const StartRow &row = GetParam();
    TempDir dir;
    // The second file has a name that is not UTF-8. It must really exist, because its row expects
    // StartFolder to see it as a file and give back the folder around it.
    MakeEntries(dir.path(), {"dir:given", "given/a.wav", "given/" + Latin1Name()});
    if (row.musicExists)
        MakeEntries(dir.path(), {"dir:Music"});
    const QString base = ToQString(dir.path());
    // A copy, as the row is constant and the placeholder is replaced in place.
    QStringList arguments = row.arguments;
    arguments.replaceInStrings(QStringLiteral("<dir>"), base);
    const QString home = QStringLiteral("/home/someone");
    // The row "given/" is resolved against the working folder, so without this step its expected
    // path would be wrong.
    ASSERT_TRUE(QDir::setCurrent(base));

    const QString folder = modBrowse::StartFolder(arguments, base + "/Music", home);
    // Undone at once, since the setting holds for the whole process and the temporary folder
    // belongs to this row alone.
    QDir::setCurrent(QDir::rootPath());
    const QString expected = QString::fromUtf8(row.expected);
    EXPECT_EQ(folder, expected == "home" ? home : base + "/" + expected);
}

INSTANTIATE_TEST_SUITE_P(
    Browser, StartFolder,
    ::testing::Values(
        StartRow{"FolderArgument", {"<dir>/given"}, true, "given"},
        StartRow{"FileArgumentOpensItsFolder", {"<dir>/given/a.wav"}, true, "given"},
        StartRow{
            "FileNotUtf8ArgumentOpensItsFolder", {"<dir>/given/" + Latin1Name()}, true, "given"},
        StartRow{"MissingFolderKeptForTheListToReport", {"<dir>/nothing"}, true, "nothing"},
        StartRow{"RelativeArgument", {"given/"}, true, "given"},
        StartRow{"NoArgumentMusicFolder", {}, true, "Music"},
        StartRow{"NoArgumentNoMusicFolderHome", {}, false, "home"}),
    RowName());

}  // namespace
}  // namespace sondrix::test
