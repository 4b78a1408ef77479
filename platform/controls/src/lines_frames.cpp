// The drawn controls: a line between two points and the etched frame.
#include <sondrix/window.h>

#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cstdlib>

namespace sondrix::platform {

LineControl::LineControl(QWidget *parent, int x1, int y1, int x2, int y2, QColor colour)
    : QWidget(parent), m_x1(x1), m_y1(y1), m_x2(x2), m_y2(y2), m_colour(colour) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    const int px1 = TwipsToPixelsX(this, x1), px2 = TwipsToPixelsX(this, x2);
    const int py1 = TwipsToPixelsY(this, y1), py2 = TwipsToPixelsY(this, y2);
    setGeometry(std::min(px1, px2), std::min(py1, py2), std::abs(px2 - px1) + 1,
                std::abs(py2 - py1) + 1);
}

void LineControl::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setPen(QPen(m_colour, 0));
    const QPoint origin = pos();
    painter.drawLine(QPoint(TwipsToPixelsX(this, m_x1), TwipsToPixelsY(this, m_y1)) - origin,
                     QPoint(TwipsToPixelsX(this, m_x2), TwipsToPixelsY(this, m_y2)) - origin);
}

Frame::Frame(QWidget *parent) : QGroupBox(parent) {}

QRect Frame::lineRect() const {
    const int top = fontMetrics().height() / 2;
    return QRect(0, top, width(), height() - top);
}

QRect Frame::captionRect() const {
    if (title().isEmpty())
        return {};
    // The caption starts where the controls inside do, a blank either side of it breaking the
    // line.
    const int left = TwipsToPixelsX(this, 120);
    const int blank = TwipsToPixelsX(this, 30);
    const QRect text =
        fontMetrics().boundingRect(QRect(left, 0, width() - left, height()),
                                   Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, title());
    return text.adjusted(-blank, 0, blank, 0);
}

void Frame::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QRect line = lineRect();
    const QRect caption = captionRect();
    painter.setClipRegion(QRegion(rect()).subtracted(caption));
    // Etched: a dark line, and a light one a pixel inside and below it. QPainter outlines a
    // rectangle one pixel beyond its right and bottom edges.
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(line.adjusted(0, 0, -2, -2));
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(line.adjusted(1, 1, -1, -1));
    painter.setClipping(false);
    if (!caption.isEmpty()) {
        const int blank = TwipsToPixelsX(this, 30);
        style()->drawItemText(&painter, caption.adjusted(blank, 0, -blank, 0),
                              Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, palette(),
                              isEnabled(), title(), QPalette::WindowText);
    }
}

}  // namespace sondrix::platform
