// The program icon, its images compiled in as pixels and made into pixmaps as they are asked for.
#include <sondrix/icon.h>

#include "icon_pixels.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <memory>
#include <vector>

namespace sondrix::platform {
namespace {

// The window manager takes every size a window's icon lists, converted and sent to the X server
// before the window is mapped; 128 and 256 pixels alone are 320 KiB and slow the start by
// milliseconds. Launchers and software centres take the larger sizes from the installed theme.
constexpr int kLargestWindowManagerSide = 64;

// A window's start asks for a few sizes of eight; each becomes a pixmap the first time it is
// asked for.
struct IconImages {
    QIcon icon;  // the sizes made so far
    std::vector<bool> made = std::vector<bool>(kIconPixelCount);

    // The size QIcon picks for `wanted`: the smallest that covers its area, else the largest.
    static std::size_t BestFit(const QSize &wanted) {
        const qint64 area = qint64(wanted.width()) * wanted.height();
        for (std::size_t i = 0; i < kIconPixelCount; ++i)
            if (qint64(kIconPixels[i].side) * kIconPixels[i].side >= area)
                return i;
        return kIconPixelCount - 1;
    }

    // The icon holding the size QIcon picks for `wanted`, and perhaps others.
    const QIcon &For(const QSize &wanted) {
        const std::size_t i = BestFit(wanted);
        if (!made[i]) {
            made[i] = true;
            const IconPixels &pixels = kIconPixels[i];
            // The image only borrows the compiled-in pixels; the pixmap copies them.
            icon.addPixmap(QPixmap::fromImage(QImage(
                reinterpret_cast<const uchar *>(pixels.argb), pixels.side, pixels.side,
                static_cast<qsizetype>(pixels.side) * 4, QImage::Format_ARGB32_Premultiplied)));
        }
        return icon;
    }
};

class ProgramIconEngine : public QIconEngine {
public:
    explicit ProgramIconEngine(std::shared_ptr<IconImages> images) : m_images(std::move(images)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        m_images->For(rect.size() * ratio).paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return m_images->For(size).actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return m_images->For(size).pixmap(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (std::size_t i = 0; i < kIconPixelCount; ++i)
            if (kIconPixels[i].side <= kLargestWindowManagerSide)
                sizes.append(QSize(kIconPixels[i].side, kIconPixels[i].side));
        return sizes;
    }
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("sondrix-program-icon"); }
    QIconEngine *clone() const override { return new ProgramIconEngine(m_images); }

private:
    std::shared_ptr<IconImages> m_images;
};

}  // namespace

QIcon ProgramIcon() {
    static const QIcon icon(new ProgramIconEngine(std::make_shared<IconImages>()));
    return icon;
}

}  // namespace sondrix::platform
