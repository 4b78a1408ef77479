// Key preview and the Shift flag of both windows.
#include <sondrix/window.h>

#include <QApplication>
#include <QKeyEvent>

namespace sondrix::platform {

Bool16 ShiftDown = kFalse;

void ShiftKeyDown(int keyCode) {
    if (keyCode == kVkShift)
        ShiftDown = kTrue;
}

void ShiftKeyUp() {
    if (ShiftDown == kTrue)
        ShiftDown = kFalse;
}

KeyPreview::KeyPreview(QWidget *window, FormKeys keys)
    : QObject(window), m_window(window), m_keys(std::move(keys)) {
    qApp->installEventFilter(this);
}

bool KeyPreview::eventFilter(QObject *watched, QEvent *event) {
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    if (!key) {
        m_lastEvent = nullptr;
        return false;
    }
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || (widget != m_window && !m_window->isAncestorOf(widget)))
        return false;
    // The same event passed on to a parent after the child left it unaccepted.
    auto *lastWidget = qobject_cast<QWidget *>(m_lastReceiver);
    const bool passedOn = event == m_lastEvent && lastWidget && lastWidget != widget
                          && widget->isAncestorOf(lastWidget);
    m_lastEvent = event;
    m_lastReceiver = watched;
    if (passedOn)
        return false;
    auto *keyEvent = static_cast<QKeyEvent *>(event);
    const int keyCode = keyEvent->key() == Qt::Key_Shift ? kVkShift : keyEvent->key();
    if (event->type() == QEvent::KeyRelease) {
        if (m_keys.keyUp)
            m_keys.keyUp(keyCode);
        return false;
    }
    if (m_keys.keyDown)
        m_keys.keyDown(keyCode);
    if (m_keys.keyPress) {
        if (keyEvent->key() == Qt::Key_Escape)
            m_keys.keyPress(kEscapeChar);
        else if (!keyEvent->text().isEmpty())
            m_keys.keyPress(keyEvent->text().at(0).unicode());
    }
    return false;
}

}  // namespace sondrix::platform
