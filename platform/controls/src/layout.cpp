// The window layout: twips, the fixed program window centred on its screen, and the layout table.
#include <sondrix/window.h>

#include <sondrix/font.h>
#include <sondrix/icon.h>
#include <sondrix/services.h>

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace sondrix::platform {
namespace {

constexpr double kTwipsPerInch = 1440.0;

int Scale(int twips, double dpi) {
    return static_cast<int>(std::lround(twips * dpi / kTwipsPerInch));
}

double ScreenDpiX() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchX() : 96.0;
}

double ScreenDpiY() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

}  // namespace

int TwipsToPixelsX(const QWidget *widget, int twips) {
    return Scale(twips, widget ? widget->logicalDpiX() : ScreenDpiX());
}

int TwipsToPixelsY(const QWidget *widget, int twips) {
    return Scale(twips, widget ? widget->logicalDpiY() : ScreenDpiY());
}

void PlaceTwips(QWidget *widget, int left, int top, int width, int height) {
    widget->setGeometry(TwipsToPixelsX(widget, left), TwipsToPixelsY(widget, top),
                        TwipsToPixelsX(widget, width), TwipsToPixelsY(widget, height));
}

void SetFixedClientTwips(QWidget *window, int width, int height) {
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                           | Qt::WindowCloseButtonHint);
    window->setFixedSize(TwipsToPixelsX(window, width), TwipsToPixelsY(window, height));
}

namespace {

// Moves `window` so that `outer` (its frame, or its client area while the frame is unknown) is
// centred on its screen. A window's position is its frame's.
void Centre(QWidget *window, QSize outer) {
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    window->move(available.x() + (available.width() - outer.width()) / 2,
                 available.y() + (available.height() - outer.height()) / 2);
}

// The window manager's frame is known only once the window is shown: the first time it is, the
// window is centred again by its frame, and this goes.
class CentreByFrame : public QObject {
public:
    explicit CentreByFrame(QWidget *window) : QObject(window), m_window(window) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        const bool placed = event->type() == QEvent::Move || event->type() == QEvent::Show
                            || event->type() == QEvent::Resize;
        if (watched == m_window && placed && m_window->isVisible()
            && m_window->frameGeometry().size() != m_window->size()) {
            m_window->removeEventFilter(this);
            deleteLater();
            Centre(m_window, m_window->frameGeometry().size());
        }
        return false;
    }

private:
    QWidget *m_window;
};

}  // namespace

void CenterOnScreen(QWidget *window) {
    const bool framed = window->isVisible() && window->frameGeometry().size() != window->size();
    Centre(window, framed ? window->frameGeometry().size() : window->size());
    if (!framed)
        new CentreByFrame(window);
}

void SetUpProgramWindow(QWidget *window, const QString &title, int width, int height) {
    InstallAccessibility();
    SetAppTitle(title);
    window->setWindowTitle(title);
    window->setWindowIcon(ProgramIcon());
    window->setFont(ProgramFont());
    SetFixedClientTwips(window, width, height);
    CenterOnScreen(window);
}

const ControlDesign *FindDesign(Design design, const char *name) {
    const auto found = std::find_if(design.begin(), design.end(), [name](const ControlDesign &row) {
        return std::strcmp(row.name, name) == 0;
    });
    return found == design.end() ? nullptr : &*found;
}

void ApplyDesign(QWidget *control, Design design, const char *name) {
    const ControlDesign *row = FindDesign(design, name);
    if (row == nullptr)
        qFatal("no row %s in the window's layout table", name);
    control->setObjectName(QString::fromLatin1(row->name));
    PlaceTwips(control, row->left, row->top, row->width, row->height);
    const QString caption = QString::fromUtf8(row->caption);
    if (caption.isEmpty())
        return;
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        button->setText(caption);
    else if (auto *label = qobject_cast<QLabel *>(control))
        label->setText(caption);
    else if (auto *frame = qobject_cast<QGroupBox *>(control))
        frame->setTitle(caption);
    // The toolkit reads a caption out without its first "&" only.
    control->setAccessibleName(WithoutAccessMarks(caption));
}

void SetTabOrder(QWidget *window, Design design) {
    std::vector<const ControlDesign *> rows;
    for (const ControlDesign &row : design)
        if (row.tabIndex >= 0)
            rows.push_back(&row);
    std::sort(rows.begin(), rows.end(), [](const ControlDesign *a, const ControlDesign *b) {
        return a->tabIndex < b->tabIndex;
    });
    QWidget *first = nullptr;
    QWidget *previous = nullptr;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto *control = window->findChild<QWidget *>(QString::fromLatin1(rows[i]->name));
        if (control == nullptr)
            continue;
        // A label stands just before its field in the tab order, so its access key moves the
        // focus there.
        if (auto *label = qobject_cast<QLabel *>(control); label && i + 1 < rows.size())
            label->setBuddy(window->findChild<QWidget *>(QString::fromLatin1(rows[i + 1]->name)));
        if (!(control->focusPolicy() & Qt::TabFocus))
            continue;
        if (previous != nullptr)
            QWidget::setTabOrder(previous, control);
        else
            first = control;
        previous = control;
    }
    if (first != nullptr)
        first->setFocus();
}

}  // namespace sondrix::platform
