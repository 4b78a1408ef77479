// The program icon, whose images decode on a thread while the window is being built.
#include <sondrix/icon.h>

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <future>
#include <memory>

// The icon's resource lives in this static library; nothing else would pull it in.
static void InitResources() {
    Q_INIT_RESOURCE(sondrix);
}

namespace sondrix::platform {
namespace {

constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Decoding every size takes milliseconds, and nothing needs a pixmap before the window's first
// pixmap request; until then the images decode on a thread of their own (QImage may be made on
// any thread, QPixmap only on the window thread).
struct IconImages {
    std::shared_future<QList<QImage>> images;
    QIcon icon;  // made on the window thread on first use
    bool built = false;

    const QIcon &Get() {
        if (!built) {
            for (const QImage &image : images.get())
                if (!image.isNull())
                    icon.addPixmap(QPixmap::fromImage(image));
            built = true;
        }
        return icon;
    }
};

class ProgramIconEngine : public QIconEngine {
public:
    explicit ProgramIconEngine(std::shared_ptr<IconImages> images) : m_images(std::move(images)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
               QIcon::State state) override {
        m_images->Get().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return m_images->Get().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return m_images->Get().pixmap(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return m_images->Get().availableSizes(mode, state);
    }
    bool isNull() override { return m_images->Get().isNull(); }
    QString key() const override { return QStringLiteral("sondrix-program-icon"); }
    QIconEngine *clone() const override { return new ProgramIconEngine(m_images); }

private:
    std::shared_ptr<IconImages> m_images;
};

QList<QImage> DecodeIconImages() {
    QList<QImage> images;
    for (int size : kIconSizes)
        images.append(QImage(QStringLiteral(":/sondrix/icons/sondrix-%1.png").arg(size), "PNG"));
    return images;
}

}  // namespace

QIcon ProgramIcon() {
    static const QIcon icon = [] {
        InitResources();
        auto images = std::make_shared<IconImages>();
        images->images = std::async(std::launch::async, DecodeIconImages).share();
        return QIcon(new ProgramIconEngine(std::move(images)));
    }();
    return icon;
}

}  // namespace sondrix::platform
