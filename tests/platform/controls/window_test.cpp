// Window-control helpers on real widgets (offscreen, or on the test X server).
#include "qt_support.h"
#include "wave_fixture.h"

#include <sondrix/font.h>
#include <sondrix/icon.h>
#include <sondrix/services.h>
#include <sondrix/window.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace sondrix::platform {
namespace {

namespace fs = std::filesystem;
using test::ToQString;

// GTEST_SKIP returns from the function it is expanded in, so this has to be a macro; inside a
// helper function it would leave the helper and the test would run on. The check ends in an open
// stream expression and the caller's semicolon closes it. Both axes are tested because the X and Y
// conversions are compared with the same figures.
#define SKIP_UNLESS_96_DPI(widget)                                             \
    if ((widget).logicalDpiX() != 96 || (widget).logicalDpiY() != 96)          \
    GTEST_SKIP() << "the pixel figures below hold at 96 dpi; this screen has " \
                 << (widget).logicalDpiX()

// One expected pixel count serves both axes. A twip is 1/1440 inch, so at 96 dpi a pixel is 1440 /
// 96 = 15 twips.
struct TwipsRow : test::NamedRow {
    int twips;
    int pixels;
};

class TwipsAt96Dpi : public testing::TestWithParam<TwipsRow> {};

TEST_P(TwipsAt96Dpi, FifteenTwipsAPixel) {
    QWidget widget;
    SKIP_UNLESS_96_DPI(widget);
    EXPECT_EQ(TwipsToPixelsX(&widget, GetParam().twips), GetParam().pixels);
    EXPECT_EQ(TwipsToPixelsY(&widget, GetParam().twips), GetParam().pixels);
    // A null widget is a permitted argument and has to give the 96 dpi figure as well.
    EXPECT_EQ(TwipsToPixelsX(nullptr, GetParam().twips), GetParam().pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Values, TwipsAt96Dpi,
    testing::Values(TwipsRow{"Zero", 0, 0}, TwipsRow{"OnePixel", 15, 1},
                    TwipsRow{"BelowHalfRoundsDown", 7, 0}, TwipsRow{"AboveHalfRoundsUp", 8, 1},
                    TwipsRow{"LineEnd", 110, 7}, TwipsRow{"ButtonWidth", 1215, 81},
                    TwipsRow{"ClientWidth", 8895, 593}, TwipsRow{"Negative", -15, -1}),
    test::RowName());

TEST(Geometry, PlaceTwipsSetsPositionAndSizeInItsParent) {
    QWidget parent;
    SKIP_UNLESS_96_DPI(parent);
    QWidget child(&parent);
    // Divided by 15, the four figures become x 72, y 16, width 185 and height 19. The parent is
    // never shown; the geometry is set at once and can be read straight away.
    PlaceTwips(&child, 1080, 240, 2775, 285);
    EXPECT_EQ(child.geometry(), QRect(72, 16, 185, 19));
}

TEST(Geometry, FixedClientSizeWithoutMaximize) {
    QWidget window;
    SKIP_UNLESS_96_DPI(window);
    // 5190 / 15 = 346 and 2295 / 15 = 153, the client size expected below, without the window's
    // frame.
    SetFixedClientTwips(&window, 5190, 2295);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Qt clamps a resize to the minimum and maximum size, so asking for 800 by 600 has to leave
    // the window at 346 by 153. Without this request the test would show the initial size but not
    // that it is fixed.
    window.resize(800, 600);
    EXPECT_EQ(window.size(), QSize(346, 153));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    const Qt::WindowFlags flags = window.windowFlags();
    // The other three hints are checked too, because replacing the window flags to drop the
    // maximize button can easily drop the rest of the title bar with it.
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
}

// What a window manager reads: the Motif hints (functions, decorations) and the size hints.
TEST(Geometry, WindowManagerSeesNoMaximizeAndAFixedSize) {
    // xprop asks an X server about a window id, and winId() is such an id just on the xcb
    // platform.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "no X display: run under scripts/test-env";
    QWidget window;
    SKIP_UNLESS_96_DPI(window);
    SetFixedClientTwips(&window, 5190, 2295);
    window.show();
    // The window has to be mapped before xprop runs, so that its hints are on the server to be
    // read.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window.winId()),
                 QStringLiteral("_MOTIF_WM_HINTS"), QStringLiteral("WM_NORMAL_HINTS")});
    // A timeout after ten seconds and an xprop that cannot be started both give false here, so the
    // test fails instead of parsing empty output.
    ASSERT_TRUE(xprop.waitForFinished(10000));
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput());

    // xprop prints the property's type in brackets right after its name, which \S* skips. The
    // three captures are the first fields of the hint: flags, functions and decorations.
    const QRegularExpressionMatch motif =
        QRegularExpression(QStringLiteral("_MOTIF_WM_HINTS\\S* = (\\w+), (\\w+), (\\w+)"))
            .match(out);
    ASSERT_TRUE(motif.hasMatch()) << out.toStdString();
    // These are the Motif bit values. The first pair marks which fields of the hint are filled in;
    // the second pair is the maximize bit, which has a different position in the functions field
    // and in the decorations field.
    constexpr unsigned kFunctionsGiven = 0x1, kDecorationsGiven = 0x2;
    constexpr unsigned kMaximizeFunction = 0x10, kMaximizeDecoration = 0x40;
    bool ok = false;
    // Base 16 accepts the 0x prefix that xprop puts before the numbers.
    const unsigned flags = motif.captured(1).toUInt(&ok, 16);
    const unsigned functions = motif.captured(2).toUInt(&ok, 16);
    const unsigned decorations = motif.captured(3).toUInt(&ok, 16);
    // Both fields must be marked as given. Otherwise a window manager ignores them, and the
    // cleared maximize bits checked next would prove nothing.
    EXPECT_EQ(flags & (kFunctionsGiven | kDecorationsGiven), kFunctionsGiven | kDecorationsGiven);
    EXPECT_EQ(functions & kMaximizeFunction, 0u) << out.toStdString();
    EXPECT_EQ(decorations & kMaximizeDecoration, 0u) << out.toStdString();
    // Equal minimum and maximum hints are how a window manager learns that the user cannot resize
    // the window.
    EXPECT_TRUE(out.contains(QStringLiteral("minimum size: 346 by 153"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("maximum size: 346 by 153"))) << out.toStdString();
}

// No dpi check is needed: the test compares two centres and names no pixel size, so it holds at
// whatever size the twips convert to.
TEST(Geometry, CenterOnScreenCentresTheWindow) {
    QWidget window;
    SetFixedClientTwips(&window, 5190, 2295);
    CenterOnScreen(&window);
    // The available geometry leaves out panels and docks, so the window is expected in the middle
    // of the usable area and not of the whole screen.
    const QRect available = window.screen()->availableGeometry();
    const QPoint centre = window.geometry().center();
    // QRect::center() is a whole pixel, and halving an odd remainder loses half of one, so a
    // difference of one pixel on either axis is accepted.
    EXPECT_LE(std::abs(centre.x() - available.center().x()), 1);
    EXPECT_LE(std::abs(centre.y() - available.center().y()), 1);
}

// The end points are in twips while the two sample points are in pixels. A row thus checks the
// conversion and the drawing together.
struct LineRow : test::NamedRow {
    int x1, y1, x2, y2;
    QPoint on;   // a pixel of the line, in the parent
    QPoint off;  // a pixel next to it
};

class LineControlDrawing : public testing::TestWithParam<LineRow> {};

TEST_P(LineControlDrawing, DrawsItsColourBetweenTheEndPoints) {
    const LineRow &row = GetParam();
    QWidget parent;
    SKIP_UNLESS_96_DPI(parent);
    parent.resize(400, 200);
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    // A black ground makes the pixel beside the line a known colour, clearly different from the
    // grey of the line.
    palette.setColor(QPalette::Window, Qt::black);
    parent.setPalette(palette);
    const QColor grey(0x80, 0x80, 0x80);
    // The parent owns the line, as a window owns its controls; the analyser cannot see that.
    // NOLINTBEGIN(clang-analyzer-cplusplus.NewDeleteLeaks)
    auto *line = new LineControl(&parent, row.x1, row.y1, row.x2, row.y2, grey);
    EXPECT_EQ(line->colour(), grey);
    // QRect merely carries four numbers for one comparison here. The end points must come back in
    // twips and in the order given, even when x1 is greater than x2, as in 5050 to 110.
    EXPECT_EQ(QRect(line->x1(), line->y1(), line->x2(), line->y2()),
              QRect(row.x1, row.y1, row.x2, row.y2));
    // NOLINTEND(clang-analyzer-cplusplus.NewDeleteLeaks)

    const QImage image = parent.grab().toImage();
    EXPECT_EQ(image.pixelColor(row.on), grey);
    EXPECT_EQ(image.pixelColor(row.off), QColor(Qt::black));
}

// The first two rows run backwards, from the greater coordinate to the smaller, and must still
// draw. The last two pin the ends: 120 and 960 twips are pixel (8, 64), which is drawn while (7,
// 64) is not; 5040 and 960 are pixel (336, 64), drawn while (336, 65) is not. Both end points
// therefore belong to the line.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineControlDrawing,
    testing::Values(LineRow{"HorizontalRightToLeft", 5050, 1080, 110, 1080, {200, 72}, {200, 73}},
                    LineRow{"VerticalBottomToTop", 120, 2160, 120, 1080, {8, 100}, {9, 100}},
                    LineRow{"FirstEndPoint", 120, 960, 5060, 960, {8, 64}, {7, 64}},
                    LineRow{"LastEndPoint", 5040, 120, 5040, 960, {336, 64}, {336, 65}}),
    test::RowName());

// A small design: a label before its field, a frame holding a button, a control without a tab
// stop.
constexpr ControlDesign kSmallDesign[] = {
    {"lblName", "", "&Name:", 0, 0, 600, 240, 0},
    {"txtName", "", "", 660, 0, 1500, 285, 1},
    {"fraBox", "", "Box", 0, 400, 2400, 900, 2},
    {"cmdGo", "fraBox", "&Go", 120, 240, 1215, 315, 3},
    {"imgLogo", "", "", 2400, 0, 480, 480, -1},
};

TEST(Design, ControlsAreNamedPlacedAndCaptioned) {
    QWidget window;
    SKIP_UNLESS_96_DPI(window);
    auto *label = MakeControl<QLabel>(&window, kSmallDesign, "lblName");
    auto *frame = MakeControl<QGroupBox>(&window, kSmallDesign, "fraBox");
    // The caller passes the real parent. The row names fraBox as the container, and the frame made
    // just above is handed over to match it.
    auto *button = MakeControl<QPushButton>(frame, kSmallDesign, "cmdGo");
    auto *image = MakeControl<QLabel>(&window, kSmallDesign, "imgLogo");
    EXPECT_EQ(label->objectName(), QStringLiteral("lblName"));
    EXPECT_EQ(label->text(), QStringLiteral("&Name:"));
    EXPECT_EQ(frame->title(), QStringLiteral("Box"));
    EXPECT_EQ(button->text(), QStringLiteral("&Go"));
    // 120, 240, 1215 and 315 twips are 8, 16, 81 and 21 pixels. Measured from the window, the
    // frame's own top of 400 twips would have been added to y.
    EXPECT_EQ(button->geometry(), QRect(8, 16, 81, 21)) << "measured from its frame";
    EXPECT_EQ(image->text(), QString()) << "a row without a caption sets none";
    // The result must point into the table itself, at index 3, and not at a copy; an unknown name
    // gives null, so a caller has to check before using the row.
    EXPECT_EQ(FindDesign(kSmallDesign, "cmdGo"), &kSmallDesign[3]);
    EXPECT_EQ(FindDesign(kSmallDesign, "cmdNone"), nullptr);
}

TEST(Design, TabOrderFollowsTheTableAndLabelsLendTheirKeys) {
    QWidget window;
    // Made out of order: the table, not the order of making, decides.
    auto *frame = MakeControl<QGroupBox>(&window, kSmallDesign, "fraBox");
    auto *button = MakeControl<QPushButton>(frame, kSmallDesign, "cmdGo");
    auto *field = MakeControl<QLineEdit>(&window, kSmallDesign, "txtName");
    auto *label = MakeControl<QLabel>(&window, kSmallDesign, "lblName");
    // This comes after the controls are made, since it joins widgets that already exist. The table
    // also holds imgLogo, which has no widget in this window and a tab index of -1, so SetTabOrder
    // has to cope with such a row.
    SetTabOrder(&window, kSmallDesign);
    window.show();
    window.activateWindow();
    // Key focus depends on the window being active; being visible is not enough for the Tab keys
    // below.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // The label has tab index 0 and the field 1. A label takes no focus, so its Alt+N shortcut
    // goes to the control that follows it in the table.
    EXPECT_EQ(label->buddy(), field);
    EXPECT_EQ(window.focusWidget(), field) << "the first tab stop has the focus";
    QTest::keyClick(field, Qt::Key_Tab);
    // The frame has index 2, between field and button, but a plain group box takes no focus, so
    // one Tab goes straight to the button. The next Tab wraps round to the field.
    EXPECT_EQ(window.focusWidget(), button);
    QTest::keyClick(button, Qt::Key_Tab);
    EXPECT_EQ(window.focusWidget(), field);
}

TEST(Design, ProgramWindowHasTitleIconFontAndFixedSize) {
    QWidget window;
    SKIP_UNLESS_96_DPI(window);
    SetUpProgramWindow(&window, QStringLiteral("Sondrix Browser"), 5190, 2295);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Sondrix Browser"));
    // Setting up a window also changes state of the whole program: AppTitle() is read without
    // naming the window and must give the same title.
    EXPECT_EQ(AppTitle(), QStringLiteral("Sondrix Browser")) << "the caption of message boxes";
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_EQ(window.font(), ProgramFont());
    EXPECT_EQ(window.size(), QSize(346, 153));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
}

// The editor's narrowest caption and its label's width.
constexpr const char *kNarrowCaption = "Wave File:";
// At 15 twips to the pixel this is 51 pixels.
constexpr int kNarrowLabelTwips = 765;

TEST(ProgramFont, MissingFontFileFallsBackToACondensedFace) {
    // With the real family installed, the font choice would not reach the fallback even though the
    // path given below does not exist.
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        GTEST_SKIP() << "Tahoma is installed here, so the fallback is never taken";
    const QFont font = ChooseProgramFont(QStringLiteral("/nonexistent/tahoma.ttf"));
    EXPECT_EQ(font.family(), QLatin1String(kFallbackFamily));
    // The size is a fraction of a point, so pointSizeF() is read; pointSize() would give a whole
    // number.
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 8.25);
    QWidget widget;
    // Text and label width are both measured through the same widget and so scale together. That
    // is why this test needs no 96 dpi check.
    EXPECT_LE(QFontMetrics(font, &widget).horizontalAdvance(QLatin1String(kNarrowCaption)),
              TwipsToPixelsX(&widget, kNarrowLabelTwips));
}

TEST(ProgramFont, LoadsTheTahomaCompatibleFile) {
    if (!fs::exists(kTahomaFile))
        GTEST_SKIP() << kTahomaFile << " is not installed (Debian: fonts-wine)";
    const QFont font = ChooseProgramFont(QLatin1String(kTahomaFile));
    EXPECT_EQ(font.family(), QStringLiteral("Tahoma"));
    // QFont::family() repeats the name that was asked for. QFontInfo reports the font that was
    // really matched, so this line shows that the file was loaded and not replaced by another
    // face.
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Tahoma"));
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 8.25);
    QWidget widget;
    EXPECT_LE(QFontMetrics(font, &widget).horizontalAdvance(QLatin1String(kNarrowCaption)),
              TwipsToPixelsX(&widget, kNarrowLabelTwips));
}

// The window manager gets the sizes up to 64; larger pixmaps are still drawn whole (below).
TEST(ProgramIcon, ListsTheWindowManagerSizes) {
    const QIcon icon = ProgramIcon();
    ASSERT_FALSE(icon.isNull());
    // Lists compare element by element, so the order from small to large is part of what is
    // checked.
    EXPECT_EQ(icon.availableSizes(),
              (QList<QSize>{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}}));
    EXPECT_EQ(icon.pixmap(QSize(32, 32)).size(), QSize(32, 32));
}

class ProgramIconSizes : public testing::TestWithParam<int> {};

TEST_P(ProgramIconSizes, EachSizeIsItsOwnImage) {
    // The sizes 128 and 256 run here as well, although availableSizes() does not list them.
    const int size = GetParam();
    // The installed PNG files, which the compiled-in pixels are made from.
    const QImage expected =
        QImage(QStringLiteral(SONDRIX_ICON_DIR "/sondrix-%1.png").arg(size), "PNG")
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(expected.isNull());
    const QIcon icon = ProgramIcon();
    // An icon without an image of its own for a size may report a smaller one, so the exact size
    // is checked before the pixels.
    EXPECT_EQ(icon.actualSize(QSize(size, size)), QSize(size, size));
    // Both sides are converted to the same format, because QImage also compares formats and equal
    // pictures in different ones could differ.
    EXPECT_EQ(icon.pixmap(QSize(size, size))
                  .toImage()
                  .convertToFormat(QImage::Format_ARGB32_Premultiplied),
              expected);
    // Copies made before the images are needed show the same images.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is the case
    const QIcon copy = icon;
    EXPECT_EQ(copy.pixmap(QSize(size, size))
                  .toImage()
                  .convertToFormat(QImage::Format_ARGB32_Premultiplied),
              expected);
    // The disabled look is checked just for being there; its pixels are left open.
    EXPECT_FALSE(icon.pixmap(QSize(size, size), QIcon::Disabled).isNull());
}

// A plain int has no name field, so the suffix is built here, such as Px16. The letters keep a
// bare number from being the whole name.
INSTANTIATE_TEST_SUITE_P(Sizes, ProgramIconSizes, testing::Values(16, 22, 24, 32, 48, 64, 128, 256),
                         [](const testing::TestParamInfo<int> &row) {
                             return "Px" + std::to_string(row.param);
                         });

TEST(ProgramIcon, PaintsLikeItsPixmap) {
    QImage painted(32, 32, QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is read, so the drawing is complete
        // and no painter is active on the image during the comparison.
        QPainter painter(&painted);
        ProgramIcon().paint(&painter, QRect(0, 0, 32, 32));
    }
    EXPECT_EQ(painted, ProgramIcon()
                           .pixmap(QSize(32, 32))
                           .toImage()
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// An empty list or an empty string means that kind of data is absent from the drop, not present
// and empty.
struct DropRow : test::NamedRow {
    QString before;
    QList<QUrl> urls;
    QString text;  // the drop's plain text, "" for none
    QString after;
    bool readOnly = false;
};

class TextBoxDrop : public testing::TestWithParam<DropRow> {};

TEST_P(TextBoxDrop, FilesLandAsLocalPaths) {
    const DropRow &row = GetParam();
    TextBox box;
    box.setText(row.before);
    box.setReadOnly(row.readOnly);
    // The cursor stands after the existing text, so that plain text is appended: "ab" with "cd"
    // dropped gives "abcd".
    box.setCursorPosition(static_cast<int>(row.before.size()));
    QMimeData data;
    // Calling setUrls with an empty list would still touch the URL format, so it is called just
    // when the row has URLs; the plain text is treated alike.
    if (!row.urls.isEmpty())
        data.setUrls(row.urls);
    if (!row.text.isEmpty())
        data.setText(row.text);
    // The point lies two pixels inside the right edge and halfway down, beyond the short texts
    // used here, so a text drop lands at their end.
    const QPointF at(box.width() - 2, box.height() / 2.0);
    // A drag enters a widget before it drops, so the events go in that order. The box shows with
    // the first whether it will take the data.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&box, &enter);
    EXPECT_EQ(enter.isAccepted(), !row.readOnly);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The drop is sent even when the enter event was refused, which checks that a read-only box
    // keeps its text in that case too.
    QApplication::sendEvent(&box, &drop);
    EXPECT_EQ(box.text(), row.after);
}

// A local file replaces the whole text instead of being inserted into it, and the first one counts
// when there are several. When the drop carries both a file and its URI text, the decoded path
// wins, so %20 becomes a space and %25 a percent sign. A remote address is no local path and comes
// in as plain text.
INSTANTIATE_TEST_SUITE_P(
    Drops, TextBoxDrop,
    testing::Values(
        DropRow{"File", "", {QUrl("file:///music/a%20b.wav")}, "", "/music/a b.wav"},
        DropRow{"FileWithUriText",
                "",
                {QUrl::fromLocalFile("/music/Grüße 100%.wav")},
                "file:///music/Gr%C3%BC%C3%9Fe%20100%25.wav",
                "/music/Grüße 100%.wav"},
        DropRow{"ReplacesTypedText", "old", {QUrl::fromLocalFile("/m/x.wav")}, "", "/m/x.wav"},
        DropRow{"FirstOfSeveral",
                "",
                {QUrl::fromLocalFile("/m/1.wav"), QUrl::fromLocalFile("/m/2.wav")},
                "",
                "/m/1.wav"},
        DropRow{"PlainText", "ab", {}, "cd", "abcd"},
        DropRow{"RemoteAddressStaysText",
                "",
                {QUrl("https://example.org/a.wav")},
                "https://example.org/a.wav",
                "https://example.org/a.wav"},
        // A file manager percent-encodes each byte of a Latin-1 name.
        DropRow{"NameNotUtf8",
                "",
                {QUrl("file:///music/Gr%FCn.wav")},
                "",
                "/music/" + test::Latin1Name()},
        DropRow{"ReadOnlyBoxTakesNothing",
                "kept",
                {QUrl::fromLocalFile("/m/x.wav")},
                "",
                "kept",
                true}),
    test::RowName());

// How a text reaches a box that takes one line.
enum class Arrives { kPasteKey, kShiftInsert, kContextMenu, kMiddleButton, kDrop, kSetByProgram };

struct OneLineRow : test::NamedRow {
    Arrives way;
    QString text;
    QString after;  // the box held "<" and ">", the cursor between them; pointer at the end
};

class TextBoxOneLine : public testing::TestWithParam<OneLineRow> {};

// Sets the clipboard's text in `mode` and waits until it reads back: the display's clipboard is
// shared with the tests running beside.
void SetClipboard(const QString &text, QClipboard::Mode mode = QClipboard::Clipboard) {
    QGuiApplication::clipboard()->setText(text, mode);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QGuiApplication::clipboard()->text(mode) == text; }, 2000));
}

// Puts `text` where `way` takes it from and brings it into `box`.
void Arrive(TextBox &box, Arrives way, const QString &text) {
    switch (way) {
        case Arrives::kPasteKey:
            SetClipboard(text);
            QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
            break;
        case Arrives::kShiftInsert:
            SetClipboard(text);
            QTest::keyClick(&box, Qt::Key_Insert, Qt::ShiftModifier);
            break;
        case Arrives::kContextMenu: {
            SetClipboard(text);
            QContextMenuEvent menuAt(QContextMenuEvent::Keyboard, QPoint(2, 2),
                                     box.mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(&box, &menuAt);
            ASSERT_TRUE(
                QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
            QWidget *menu = QApplication::activePopupWidget();
            QAction *paste = nullptr;
            for (QAction *action : menu->actions())
                if (action->text().startsWith(QStringLiteral("&Paste")))
                    paste = action;
            ASSERT_NE(paste, nullptr) << "no Paste in the box's menu";
            paste->trigger();
            menu->close();
            break;
        }
        case Arrives::kMiddleButton:
            SetClipboard(text, QClipboard::Selection);
            QTest::mouseClick(&box, Qt::MiddleButton, Qt::NoModifier, QPoint(box.width() - 2, 5));
            break;
        case Arrives::kDrop: {
            QMimeData data;
            data.setText(text);
            const QPointF at(box.width() - 2, box.height() / 2.0);
            QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(&box, &enter);
            QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&box, &drop);
            break;
        }
        case Arrives::kSetByProgram:
            box.setText(text);
            break;
    }
}

TEST_P(TextBoxOneLine, HoldsTheTextItShows) {
    const OneLineRow &row = GetParam();
    if (row.way == Arrives::kMiddleButton && !QGuiApplication::clipboard()->supportsSelection())
        GTEST_SKIP() << "this platform has no selection to paste";
    TextBox box;
    box.setOneLineInput();
    box.resize(300, 24);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    box.setFocus();
    const bool clipboard = row.way != Arrives::kDrop && row.way != Arrives::kSetByProgram;
    const QClipboard::Mode mode =
        row.way == Arrives::kMiddleButton ? QClipboard::Selection : QClipboard::Clipboard;
    // A test beside that takes the clipboard in between spoils a try; the try is made again.
    for (int tries = 0; tries < 5; ++tries) {
        box.setText(QStringLiteral("<>"));
        box.setCursorPosition(1);
        Arrive(box, row.way, row.text);
        if (!clipboard || QGuiApplication::clipboard()->text(mode) == row.text)
            break;
    }

    EXPECT_EQ(box.text(), row.after);
}

// Most texts are dropped: the clipboard is shared with every test that runs beside.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextBoxOneLine,
    testing::Values(OneLineRow{"TwoLinesByKey", Arrives::kPasteKey, "line one\nline two",
                               "<line one line two>"},
                    OneLineRow{"CrLfIsOneBlank", Arrives::kDrop, "a\r\nb", "<>a b"},
                    OneLineRow{"LoneCrIsOneBlank", Arrives::kDrop, "a\rb", "<>a b"},
                    OneLineRow{"EveryBreakCounts", Arrives::kDrop, "a\n\nb\r\n", "<>a  b "},
                    OneLineRow{"TabStays", Arrives::kDrop, "a\tb", "<>a\tb"},
                    OneLineRow{"ControlsGo", Arrives::kDrop,
                               QStringLiteral("a\x01\x1b"
                                              "b\x7f")
                                   + QChar(0x85) + QChar(0x9F) + "c",
                               "<>abc"},
                    OneLineRow{"NonAsciiStays", Arrives::kDrop, "Grüße\n日本", "<>Grüße 日本"},
                    OneLineRow{"ShiftInsert", Arrives::kShiftInsert, "a\nb", "<a b>"},
                    OneLineRow{"ContextMenu", Arrives::kContextMenu, "a\nb", "<a b>"},
                    OneLineRow{"MiddleButton", Arrives::kMiddleButton, "a\nb", "<>a b"},
                    OneLineRow{"SetByTheProgramAsSet", Arrives::kSetByProgram, "a\nb", "a\nb"}),
    test::RowName());

// 735 twips, the browser's File Size box.
constexpr int kNarrowBox = 49;

struct CutRow : test::NamedRow {
    QString text;
    int cursor;
    bool cut;
    Qt::TextElideMode mark;  // where a cut text shows "…"
};

class TextBoxCut : public testing::TestWithParam<CutRow> {};

// A box like the browser's File Size box holding `text`, its cursor at `cursor`.
std::unique_ptr<TextBox> NarrowBox(const QString &text, int cursor) {
    auto box = std::make_unique<TextBox>();
    box->setFont(ProgramFont());
    // The width is fixed so that what fits depends on the text and the font alone.
    box->setFixedWidth(kNarrowBox);
    box->setText(text);
    // setText() leaves the cursor at the end, so the position has to be set after it. Reversed, a
    // row asking for position 0 would show the end of its text.
    box->setCursorPosition(cursor);
    return box;
}

TEST_P(TextBoxCut, ShowsWhereACutTextIsCutAndHoldsItWholeInItsTooltip) {
    const CutRow &row = GetParam();
    const std::unique_ptr<TextBox> box = NarrowBox(row.text, row.cursor);
    EXPECT_EQ(box->isCut(), row.cut);
    // A text that fits has an empty tooltip; the whole text appears there when the box cannot show
    // it.
    EXPECT_EQ(box->toolTip(), row.cut ? row.text : QString());
    EXPECT_EQ(box->text(), row.text) << "the box still holds the whole text";
    if (!row.cut)
        return;
    // Without the focus the box looks just as a box holding a part of the text and "…" does.
    const QImage shown = box->grab().toImage();
    bool marked = false;
    // The number of characters kept depends on the font, so each proper part is tried, from one
    // character up to one short of the whole, until a picture matches.
    for (qsizetype kept = 1; kept < row.text.size() && !marked; ++kept) {
        const QString part =
            row.mark == Qt::ElideRight ? row.text.left(kept) + u'…' : u'…' + row.text.right(kept);
        const std::unique_ptr<TextBox> other = NarrowBox(part, 0);
        // The comparison box must itself hold its text uncut. Otherwise it would be cut in the
        // same way and could match without proving where the mark stands.
        marked = !other->isCut() && other->grab().toImage() == shown;
    }
    EXPECT_TRUE(marked) << "the box does not show a part of the text with \"…\" where it is cut";
}

// In the cut rows the cursor decides which part shows. The number has it at 0 and keeps its start,
// with the mark on the right; the path is 23 characters long with the cursor at 23, and keeps its
// end, with the mark on the left.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextBoxCut,
    testing::Values(CutRow{"NumberThatFits", "132438", 0, false, Qt::ElideNone},
                    CutRow{"NumberPastTheBoxShowsItsStart", "3221225472", 0, true, Qt::ElideRight},
                    CutRow{"PathPastTheBoxShowsItsEnd", "/music/archive/take.wav", 23, true,
                           Qt::ElideLeft}),
    test::RowName());

// One character outside the Basic Multilingual Plane: two UTF-16 units.
const QString kClef = QString::fromUtf8("\xF0\x9D\x84\x9E");

struct LimitRow : test::NamedRow {
    QString before;  // set by the program; the cursor stands at `cursor`
    // Counted in UTF-16 units, as QLineEdit does, and not in characters: after three clefs the
    // cursor is at 6.
    int cursor;
    std::function<void(TextBox &)> edit;
    QString after;
};

class TextBoxLimit : public testing::TestWithParam<LimitRow> {};

TEST_P(TextBoxLimit, CountsCharactersAndCutsWhatGoesPast) {
    const LimitRow &row = GetParam();
    TextBox box;
    // The limit is four characters. A surrogate pair counts as one, so the text may take up to
    // eight UTF-16 units.
    box.setMaxChars(4);
    box.setText(row.before);
    box.setCursorPosition(row.cursor);
    row.edit(box);
    EXPECT_EQ(box.text(), row.after);
}

// Typing goes through a real key event, so it takes the path of user input, unlike the rows that
// call insert() or setText().
void Type(TextBox &box) {
    box.setFocus();
    QTest::keyClick(&box, 'z');
}

// What is inserted is cut to the room left. With "ab" and the cursor at 1 there is room for two,
// so "1234" goes in as "12" and gives "a12b". After "abc" one character fits, so of two clefs one
// goes in whole, as two units. A full box ignores a typed key wherever the cursor is.
INSTANTIATE_TEST_SUITE_P(
    Limits, TextBoxLimit,
    testing::Values(LimitRow{"TypedUpToTheLimit", "abc", 3, Type, "abcz"},
                    LimitRow{"TypedPastTheLimitAtTheEnd", "abcd", 4, Type, "abcd"},
                    // The text after the cursor stays; the insertion gives way.
                    LimitRow{"TypedPastTheLimitInside", "abcd", 1, Type, "abcd"},
                    LimitRow{"PairsCountOnce", kClef.repeated(3), 6, Type, kClef.repeated(3) + "z"},
                    LimitRow{"PasteCutAtItsEnd", "ab", 1,
                             [](TextBox &box) { box.insert(QStringLiteral("1234")); }, "a12b"},
                    LimitRow{"PasteNeverKeepsHalfAPair", "abc", 3,
                             [](TextBox &box) { box.insert(kClef + kClef); }, "abc" + kClef},
                    LimitRow{"SelectionReplaced", "abcd", 0,
                             [](TextBox &box) {
                                 // The selected text is removed before the room is counted: all
                                 // four places are free again, and four of the five clefs go in.
                                 box.selectAll();
                                 box.insert(kClef.repeated(5));
                             },
                             kClef.repeated(4)},
                    // Set by the program: whole when it fits, however many units that takes.
                    LimitRow{"SetTextAtTheLimit", "", 0,
                             [](TextBox &box) { box.setText(kClef.repeated(4)); },
                             kClef.repeated(4)},
                    LimitRow{"SetTextPastTheLimit", "", 0,
                             [](TextBox &box) { box.setText("ab" + kClef.repeated(3)); },
                             "ab" + kClef.repeated(2)}),
    test::RowName());

// A window with two controls, and a window of its own outside it.
struct PreviewWindows {
    QWidget window;
    // Members are initialised in the order they are declared, so the window has to come before the
    // controls that take it as parent. The parents delete these children, so the struct needs no
    // destructor.
    QLineEdit *edit = new QLineEdit(&window);
    QPushButton *button = new QPushButton(QStringLiteral("&Tag"), &window);
    QWidget outside;
    QLineEdit *outsideEdit = new QLineEdit(&outside);
};

struct PreviewRow : test::NamedRow {
    std::function<void(PreviewWindows &)> keys;
    QList<int> down;   // key codes
    QList<int> up;     // key codes
    QList<int> press;  // character codes
};

class KeyPreviewRows : public testing::TestWithParam<PreviewRow> {};

TEST_P(KeyPreviewRows, TheWindowHearsEachKeyOnce) {
    PreviewWindows windows;
    // Both controls start at the top left corner; this moves the button below the text box so that
    // they do not overlap.
    windows.button->move(0, 40);
    QList<int> down, up, press;
    // The handlers write to the three lists by reference. The window is the object given to
    // KeyPreview, while the keys are sent to its children as well.
    new KeyPreview(&windows.window,
                   {[&](int keyCode) { down << keyCode; }, [&](int keyCode) { up << keyCode; },
                    [&](int keyAscii) { press << keyAscii; }});
    windows.window.show();
    windows.outside.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&windows.window));
    GetParam().keys(windows);
    // The lists must match in order and in length. A key heard at the child and again when it
    // travels on to the window would add an extra entry and fail here.
    EXPECT_EQ(down, GetParam().down);
    EXPECT_EQ(up, GetParam().up);
    EXPECT_EQ(press, GetParam().press);
}

// Down and up report key codes and press reports characters, so 'a' is Key_A in the first two and
// 'a' in the third. Shift arrives as kVkShift and not as Qt's own code, and makes no press. Escape
// keeps Qt's key code but does make a press, kEscapeChar.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyPreviewRows,
    testing::Values(
        PreviewRow{"LetterInTextBox",
                   [](PreviewWindows &w) {
                       QTest::keyClick(w.edit, 'a');
                       // The handlers do not consume the key.
                       EXPECT_EQ(w.edit->text(), QStringLiteral("a"));
                   },
                   {Qt::Key_A},
                   {Qt::Key_A},
                   {'a'}},
        // The text box leaves Shift and Escape unaccepted, so they travel on to the window.
        PreviewRow{"ShiftPassedOnToTheWindow",
                   [](PreviewWindows &w) { QTest::keyPress(w.edit, Qt::Key_Shift); },
                   {kVkShift},
                   {},
                   {}},
        PreviewRow{"ShiftReleased",
                   [](PreviewWindows &w) {
                       QTest::keyPress(w.edit, Qt::Key_Shift);
                       QTest::keyRelease(w.edit, Qt::Key_Shift);
                   },
                   {kVkShift},
                   {kVkShift},
                   {}},
        PreviewRow{"EscapeOnAButton",
                   [](PreviewWindows &w) { QTest::keyClick(w.button, Qt::Key_Escape); },
                   {Qt::Key_Escape},
                   {Qt::Key_Escape},
                   {kEscapeChar}},
        // A key that makes no character reaches no key-press handler.
        PreviewRow{"OnTheWindowItself",
                   [](PreviewWindows &w) { QTest::keyClick(&w.window, Qt::Key_F5); },
                   {Qt::Key_F5},
                   {Qt::Key_F5},
                   {}},
        PreviewRow{"RepeatedKeysEachCount",
                   [](PreviewWindows &w) {
                       // Two presses without a release between them, as a held key gives. Neither
                       // may be dropped as a duplicate, and since Shift is not released, the up
                       // list holds just the two B keys.
                       QTest::keyPress(w.edit, Qt::Key_Shift);
                       QTest::keyPress(w.edit, Qt::Key_Shift);
                       QTest::keyClick(w.edit, 'b');
                       QTest::keyClick(w.edit, 'b');
                   },
                   {kVkShift, kVkShift, Qt::Key_B, Qt::Key_B},
                   {Qt::Key_B, Qt::Key_B},
                   {'b', 'b'}},
        PreviewRow{"AnotherWindowIsNotHeard",
                   [](PreviewWindows &w) {
                       // Shift is included because a text box passes it on to its own window,
                       // which here is the one without a preview.
                       QTest::keyClick(w.outsideEdit, 'a');
                       QTest::keyPress(w.outsideEdit, Qt::Key_Shift);
                   },
                   {},
                   {},
                   {}}),
    test::RowName());

// The Shift flag after each sequence of key-downs and key-ups the windows hear.
struct ShiftRow : test::NamedRow {
    std::vector<std::pair<bool, int>> keys;  // true: key down; the key code
    Bool16 expected;
};

class ShiftFlagRules : public testing::TestWithParam<ShiftRow> {};

TEST_P(ShiftFlagRules, ShiftDownSetsAnyKeyUpClears) {
    // The flag is shared by the whole program and outlives a test, so each row starts by clearing
    // it; a row that ends with Shift down would otherwise affect the next.
    ShiftDown = kFalse;
    for (const auto &[isDown, keyCode] : GetParam().keys) {
        if (isDown)
            ShiftKeyDown(keyCode);
        else
            ShiftKeyUp();
    }
    EXPECT_EQ(ShiftDown, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ShiftFlagRules,
    testing::Values(ShiftRow{"Nothing", {}, kFalse},
                    ShiftRow{"ShiftDown", {{true, kVkShift}}, kTrue},
                    ShiftRow{"ShiftUp", {{true, kVkShift}, {false, kVkShift}}, kFalse},
                    ShiftRow{"OtherKeyUpClears", {{true, kVkShift}, {false, Qt::Key_A}}, kFalse},
                    ShiftRow{"OtherKeyDownKeeps", {{true, kVkShift}, {true, Qt::Key_A}}, kTrue},
                    // Qt's code for Shift is not the key code the windows get for it.
                    ShiftRow{"QtShiftCodeIsNoShift", {{true, Qt::Key_Shift}}, kFalse}),
    test::RowName());

}  // namespace
}  // namespace sondrix::platform
