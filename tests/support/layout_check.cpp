// Checks of a window against its own layout table.
#include "layout_check.h"

#include "qt_support.h"

#include <sondrix/font.h>

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace sondrix::test {
namespace {

// Compares a window's controls with the rows of its design table, and works out click positions
// from the same table. ExpectFollowsDesign finds the control and its container by object name,
// converts the row from twips to pixels, and checks place, neighbours, font and caption in turn.
// Its ASSERT lines leave the function when a widget is not found, so the checks after them can use
// the pointers. A row with an empty container name belongs to the window itself. CentreTwips needs
// no window and stays in twips.
QWidget *Container(QWidget &window, const platform::ControlDesign &row) {
    if (*row.container == '\0')
        return &window;
    return window.findChild<QWidget *>(QString::fromLatin1(row.container));
}

// Other kinds of control give an empty text, which agrees only with a row whose caption is empty.
QString ShownCaption(QWidget *control) {
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        return button->text();
    if (auto *label = qobject_cast<QLabel *>(control))
        return label->text();
    if (auto *frame = qobject_cast<QGroupBox *>(control))
        return frame->title();
    return {};
}

}  // namespace

void ExpectFollowsDesign(QWidget &window, platform::Design design,
                         const platform::ControlDesign &row) {
    auto *control = window.findChild<QWidget *>(QString::fromLatin1(row.name));
    ASSERT_NE(control, nullptr) << "no control " << row.name;
    QWidget *container = Container(window, row);
    ASSERT_NE(container, nullptr) << "no container " << row.container;
    EXPECT_EQ(control->parentWidget(), container);

    const QRect place(platform::TwipsToPixelsX(control, row.left),
                      platform::TwipsToPixelsY(control, row.top),
                      platform::TwipsToPixelsX(control, row.width),
                      platform::TwipsToPixelsY(control, row.height));
    EXPECT_EQ(control->geometry(), place);
    // At 96 dpi a pixel is 15 twips: a slip in the conversion shows here too.
    if (control->logicalDpiX() == 96) {
        EXPECT_EQ(control->geometry().x(), row.left / 15);
    }
    EXPECT_TRUE(container->rect().contains(control->geometry()))
        << row.name << " reaches outside " << (container == &window ? "the window" : row.container);

    const int edge = std::max(1, platform::TwipsToPixelsX(control, 15));
    for (const platform::ControlDesign &other : design) {
        if (std::strcmp(other.name, row.name) == 0
            || std::strcmp(other.container, row.container) != 0)
            continue;
        auto *neighbour = window.findChild<QWidget *>(QString::fromLatin1(other.name));
        ASSERT_NE(neighbour, nullptr) << "no control " << other.name;
        const QRect shared = control->geometry().intersected(neighbour->geometry());
        EXPECT_TRUE(shared.isEmpty() || shared.width() <= edge || shared.height() <= edge)
            << row.name << " covers " << other.name;
    }

    EXPECT_TRUE(control->isVisible());
    EXPECT_EQ(control->font(), platform::ProgramFont());
    EXPECT_EQ(ShownCaption(control), QString::fromUtf8(row.caption));
    // The caption, without its access-key marks, fits the control: labels and frames edge to
    // edge, buttons inside their bevel.
    QString plain = QString::fromUtf8(row.caption);
    plain.remove(QLatin1Char('&'));
    const int needed = QFontMetrics(control->font()).horizontalAdvance(plain);
    const int bevel = qobject_cast<QAbstractButton *>(control) ? 4 : 0;
    EXPECT_LE(needed, control->width() - bevel)
        << row.name << ": caption clipped in " << control->font().toString().toStdString();
}

QPoint CentreTwips(platform::Design design, const char *name) {
    const platform::ControlDesign *row = platform::FindDesign(design, name);
    // A name that the design does not contain gives (-1, -1).
    if (row == nullptr)
        return {-1, -1};
    // A control at left 120 and 600 wide has its centre at 420; inside a frame at left 240 that
    // becomes 660.
    QPoint centre(row->left + row->width / 2, row->top + row->height / 2);
    // Frames stand on the window itself.
    if (const platform::ControlDesign *frame = platform::FindDesign(design, row->container))
        centre += QPoint(frame->left, frame->top);
    return centre;
}

}  // namespace sondrix::test
