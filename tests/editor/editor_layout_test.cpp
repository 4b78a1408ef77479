// The editor window's layout, decoration, font, icon, tab order and access keys.
#include "editor_fixture.h"
#include "layout_check.h"

#include <sondrix/font.h>
#include <sondrix/icon.h>
#include <sondrix/tagstore.h>
#include <sondrix/window.h>

#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QScreen>

#include <cmath>

namespace sondrix::test {
namespace {

// A twip is 1/1440 inch: at 96 dpi, 1440 twips give 96 pixels and 100 twips give 6.67, rounded to
// 7. The two axes can differ in dpi, so the caller says which one it measures.
int Pixels(const QWidget *w, int twips, bool horizontal) {
    const double dpi = horizontal ? w->logicalDpiX() : w->logicalDpiY();
    return static_cast<int>(std::lround(twips * dpi / 1440.0));
}

class Layout : public EditorTest, public ::testing::WithParamInterface<platform::ControlDesign> {};

TEST_P(Layout, ControlFollowsTheWindowsDesign) {
    frmSondrix &w = Open();
    ExpectFollowsDesign(w, frmSondrix::kDesign, GetParam());
}

// The rows come straight from the design table, so a control added there gets its own test without
// a change here.
INSTANTIATE_TEST_SUITE_P(Editor, Layout, ::testing::ValuesIn(frmSondrix::kDesign), RowName());

TEST_F(EditorTest, WindowIsFixedCentredAndCaptioned) {
    frmSondrix &w = Open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Sondrix"));
    EXPECT_EQ(w.size(), QSize(Pixels(&w, frmSondrix::kClientWidth, true),
                              Pixels(&w, frmSondrix::kClientHeight, false)));
    // Equal minimum and maximum sizes are what keep the window from being resized.
    EXPECT_EQ(w.minimumSize(), w.size());
    EXPECT_EQ(w.maximumSize(), w.size());
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // The frame is measured, title bar included, against the screen area left free by panels.
    // QRect::center gives whole pixels, so a centred window can still be slightly off; hence the
    // tolerance of 2.
    const QPoint offCentre = w.frameGeometry().center() - w.screen()->availableGeometry().center();
    EXPECT_LE(std::abs(offCentre.x()), 2);
    EXPECT_LE(std::abs(offCentre.y()), 2);
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_EQ(QApplication::focusWidget(), w.txtFile) << "the first field has the focus";
    EXPECT_FALSE(w.cmdInfo->isEnabled());
}

TEST_F(EditorTest, ImageShowsTheWindowIcon) {
    frmSondrix &w = Open();
    const QPixmap shown = w.imgSondrix->pixmap();
    // Two null images compare equal, so an image control and an icon that were both empty would
    // pass the comparison below.
    ASSERT_FALSE(shown.isNull());
    // Both sides are brought to one pixel format, and the icon is rendered at the control's size,
    // so that only the picture itself can differ.
    EXPECT_EQ(shown.toImage().convertToFormat(QImage::Format_ARGB32),
              w.windowIcon()
                  .pixmap(w.imgSondrix->size())
                  .toImage()
                  .convertToFormat(QImage::Format_ARGB32));
}

// The index picks both the design row and the control in linDeco, so the two arrays must keep the
// same order.
struct LineRow {
    std::size_t index;
};

class Decoration : public EditorTest, public ::testing::WithParamInterface<LineRow> {};

TEST_P(Decoration, LineIsDrawnInItsColourBetweenItsEnds) {
    const LineDesign &row = frmSondrix::kLines[GetParam().index];
    frmSondrix &w = Open();
    const platform::LineControl *line = w.linDeco[GetParam().index];
    ASSERT_NE(line, nullptr);
    // rgb() carries an opaque alpha byte that the design colour lacks; the mask drops it, so
    // 0xFF808080 compares as 0x808080.
    EXPECT_EQ(line->colour().rgb() & 0xFFFFFF, row.colour);
    EXPECT_EQ((std::array{line->x1(), line->y1(), line->x2(), line->y2()}),
              (std::array{row.x1, row.y1, row.x2, row.y2}));

    // Three points along the line, each within a pixel of where the design puts it, are painted
    // in the line's colour.
    const QImage shot = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The fractions keep clear of the line's ends. A line from x1 = 100 to x2 = 1100 twips is
    // probed at 300, 600 and 900.
    for (const double t : {0.2, 0.5, 0.8}) {
        const int x = Pixels(&w, static_cast<int>(row.x1 + t * (row.x2 - row.x1)), true);
        const int y = Pixels(&w, static_cast<int>(row.y1 + t * (row.y2 - row.y1)), false);
        bool found = false;
        // At most nine pixels are tried, and both loops stop at the first match. A neighbour of a
        // point at the window's edge can lie outside the image, so valid() must come before
        // pixel().
        for (int dx = -1; dx <= 1 && !found; ++dx)
            for (int dy = -1; dy <= 1 && !found; ++dy)
                found = shot.valid(x + dx, y + dy)
                        && (shot.pixel(x + dx, y + dy) & 0xFFFFFF) == row.colour;
        EXPECT_TRUE(found) << "no line colour near " << x << "," << y;
    }
}

// The indices are written out by hand: a further line in the design needs its row here, and an
// index past the end of kLines would read outside the array.
INSTANTIATE_TEST_SUITE_P(Editor, Decoration,
                         ::testing::Values(LineRow{0}, LineRow{1}, LineRow{2}, LineRow{3},
                                           LineRow{4}, LineRow{5}, LineRow{6}, LineRow{7}),
                         [](const ::testing::TestParamInfo<LineRow> &row) {
                             return "linDeco" + std::to_string(row.param.index);
                         });

TEST_F(EditorTest, TabVisitsControlsInDesignOrder) {
    // The file argument fills the file field, which enables cmdInfo. With the field empty, Tab
    // would skip that button and the list would not match.
    frmSondrix &w = Open({MakeWaveFile()});
    QStringList visited;
    // Start-up leaves the focus in txtFile, so nine presses pass the eight other controls and come
    // back; the last entry shows that the cycle closes.
    for (int i = 0; i < 9; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(visited, (QStringList{"cmdBrowse", "txtText", "cmdTag", "cmdAbout", "cmdInfo",
                                    "cmdRead", "cmdHelp", "cmdExit", "txtFile"}));
    EXPECT_TRUE(w.cmdInfo->isEnabled());
}

// What a key left: the text field, the boxes shown, the programs started, the ends asked for,
// and whether the file holds the field's text.
struct KeyOutcome {
    const char *textAfter;
    int messages, started, ends;
    bool tagged;
};

void ExpectOutcome(const frmSondrix &w, const ServicesRecorder &services, const QString &path,
                   const KeyOutcome &after) {
    EXPECT_EQ(w.txtText->text(), QString::fromLatin1(after.textAfter));
    EXPECT_EQ(static_cast<int>(services.messages.size()), after.messages);
    EXPECT_EQ(static_cast<int>(services.started.size()), after.started);
    EXPECT_EQ(services.ends, after.ends);
    EXPECT_EQ(ReadTag(QFile::encodeName(path).toStdString(), "").text == "by key", after.tagged);
}

// Alt with a caption's marked letter, and what it does.
struct AccessRow : NamedRow {
    char key;
    bool infoEnabled;
    const char *focusAfter;  // nullptr: not checked
    KeyOutcome after;
};

class AccessKey : public EditorTest, public ::testing::WithParamInterface<AccessRow> {};

TEST_P(AccessKey, AltWithMarkedLetter) {
    const AccessRow &row = GetParam();
    const QString path = MakeWaveFile();
    frmSondrix &w = Open({path});
    // As after a Tag Info on a file that was missing then.
    w.cmdInfo->setEnabled(row.infoEnabled);
    w.txtText->setText(QStringLiteral("by key"));
    w.cmdExit->setFocus();

    QTest::keyClick(&w, row.key, Qt::AltModifier);
    // An access key presses its button the way a click does, released a moment later.
    QTest::qWait(200);

    if (row.focusAfter != nullptr) {
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(row.focusAfter));
    }
    ExpectOutcome(w, *m_services, path, row.after);
}

INSTANTIATE_TEST_SUITE_P(
    Editor, AccessKey,
    ::testing::Values(
        AccessRow{"FileLabelMovesToFileField", 'F', true, "txtFile", "by key", 0, 0, 0, false},
        AccessRow{"TextLabelMovesToTextField", 'G', true, "txtText", "by key", 0, 0, 0, false},
        AccessRow{"About", 'A', true, nullptr, "by key", 1, 0, 0, false},
        AccessRow{"Help", 'H', true, nullptr, "by key", 0, 1, 0, false},
        AccessRow{"Exit", 'X', true, nullptr, "by key", 0, 0, 1, false},
        AccessRow{"Read", 'R', true, nullptr, "No Tag Found", 0, 0, 0, false},
        // With Tag Info off, T belongs to Tag alone and presses it.
        AccessRow{"TagAlone", 'T', false, nullptr, "by key", 0, 0, 0, true},
        // Shared by Tag and Tag Info: it moves the focus and presses neither.
        AccessRow{"SharedTagKeyOnlyMovesFocus", 'T', true, "cmdTag", "by key", 0, 0, 0, false},
        // Only the first mark of "&Tag &Info" is an access key.
        AccessRow{"SecondMarkIsNoKey", 'I', true, "cmdExit", "by key", 0, 0, 0, false}),
    RowName());

// Enter on the button with the focus presses it, as a click does.
struct EnterRow : NamedRow {
    const char *button;
    Qt::KeyboardModifiers modifiers;  // the keypad's Enter comes with Qt::KeypadModifier
    KeyOutcome after;
};

class EnterKey : public EditorTest, public ::testing::WithParamInterface<EnterRow> {};

TEST_P(EnterKey, PressesTheFocusedButton) {
    const EnterRow &row = GetParam();
    const QString path = MakeWaveFile();
    frmSondrix &w = Open({path});
    w.txtText->setText(QStringLiteral("by key"));
    auto *button = w.findChild<QPushButton *>(QString::fromLatin1(row.button));
    ASSERT_NE(button, nullptr);
    button->setFocus();

    const Qt::Key key = row.modifiers & Qt::KeypadModifier ? Qt::Key_Enter : Qt::Key_Return;
    QTest::keyClick(button, key, row.modifiers);

    ExpectOutcome(w, *m_services, path, row.after);
}

INSTANTIATE_TEST_SUITE_P(
    Editor, EnterKey,
    ::testing::Values(EnterRow{"Tag", "cmdTag", Qt::NoModifier, "by key", 0, 0, 0, true},
                      EnterRow{"About", "cmdAbout", Qt::NoModifier, "by key", 1, 0, 0, false},
                      EnterRow{"TagInfo", "cmdInfo", Qt::NoModifier, "by key", 1, 0, 0, false},
                      EnterRow{"Read", "cmdRead", Qt::NoModifier, "No Tag Found", 0, 0, 0, false},
                      EnterRow{"Help", "cmdHelp", Qt::NoModifier, "by key", 0, 1, 0, false},
                      EnterRow{"Exit", "cmdExit", Qt::NoModifier, "by key", 0, 0, 1, false},
                      EnterRow{"KeypadEnter", "cmdAbout", Qt::KeypadModifier, "by key", 1, 0, 0,
                               false}),
    RowName());

TEST_F(EditorTest, EnterOnBrowseOpensTheDialog) {
    frmSondrix &w = Open();
    w.cmdBrowse->setFocus();
    bool dialog = false;
    EXPECT_TRUE(WithModal([&] { QTest::keyClick(w.cmdBrowse, Qt::Key_Return); },
                          [&](QWidget *modal) {
                              dialog = modal->windowTitle() == QStringLiteral("Sondrix 1.00");
                              modal->close();
                          }));
    EXPECT_TRUE(dialog);
}

// Shift with Enter or with an access key: the button is pressed with the Shift flag held, so
// Tag Info shows its message without playing.
TEST_F(EditorTest, ShiftedKeysPressTagInfoWithTheShiftFlag) {
    const QString path = MakeWaveFile();
    frmSondrix &w = Open({path});
    w.cmdInfo->setFocus();
    QTest::keyClick(w.cmdInfo, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(m_services->messages.size(), 1u);
    EXPECT_TRUE(m_services->played.empty()) << "Shift+Enter lost the Shift flag";
}

TEST_F(EditorTest, SharedTagKeyAlternatesBetweenItsButtons) {
    frmSondrix &w = Open({MakeWaveFile()});
    QStringList visited;
    // Three presses show the wrap: from the file field to cmdTag, on to cmdInfo, then back to
    // cmdTag.
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(&w, 'T', Qt::AltModifier);
        visited << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(visited, (QStringList{"cmdTag", "cmdInfo", "cmdTag"}));
    EXPECT_TRUE(m_services->messages.empty());
    EXPECT_TRUE(m_services->played.empty());
}

}  // namespace
}  // namespace sondrix::test
