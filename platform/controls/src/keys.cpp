// Key preview and the Shift flag of both windows.
#include <sondrix/window.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>

#include <algorithm>

namespace sondrix::platform {
namespace {

bool IsEnter(const QKeyEvent *event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// Shift+Alt and a key: the toolkit matches an access key only without Shift.
bool IsShiftedAccessKey(const QKeyEvent *event) {
    const Qt::KeyboardModifiers held =
        event->modifiers()
        & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier);
    return held == (Qt::ShiftModifier | Qt::AltModifier) && event->key() > Qt::Key_Space
           && event->key() < Qt::Key_Escape;
}

// The enabled, shown buttons of `window` whose caption's access key is `key`, in tab order.
std::vector<QAbstractButton *> ButtonsWithAccessKey(QWidget *window, int key) {
    const QKeySequence wanted(QKeyCombination(Qt::AltModifier, static_cast<Qt::Key>(key)));
    std::vector<QAbstractButton *> buttons;
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (button->isEnabled() && button->isVisible()
            && QKeySequence::mnemonic(button->text()) == wanted)
            buttons.push_back(button);
    }
    std::vector<QAbstractButton *> ordered;
    for (QWidget *next = window->nextInFocusChain(); next && next != window;
         next = next->nextInFocusChain()) {
        if (std::find(buttons.begin(), buttons.end(), next) != buttons.end()
            && std::find(ordered.begin(), ordered.end(), next) == ordered.end())
            ordered.push_back(static_cast<QAbstractButton *>(next));
    }
    return ordered.size() == buttons.size() ? ordered : buttons;
}

}  // namespace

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
    return pressButton(widget, keyEvent);
}

// The buttons are pressed on the key's way down, while the Shift flag still holds: the key's
// release clears it.
bool KeyPreview::pressButton(QWidget *focus, const QKeyEvent *event) {
    if (event->isAutoRepeat())
        return false;
    // Enter presses the button with the focus, as Space does when it is let go.
    if (auto *button = qobject_cast<QAbstractButton *>(focus); button && IsEnter(event)) {
        if (button->isEnabled())
            button->click();
        return true;
    }
    if (!IsShiftedAccessKey(event))
        return false;
    const std::vector<QAbstractButton *> buttons = ButtonsWithAccessKey(m_window, event->key());
    if (buttons.empty())
        return false;
    // One button is pressed; of several sharing the key, the next takes the focus, as the
    // toolkit does with the key alone.
    if (buttons.size() == 1) {
        buttons.front()->click();
        return true;
    }
    const auto focused = std::find(buttons.begin(), buttons.end(), focus);
    QAbstractButton *next =
        focused == buttons.end() || focused + 1 == buttons.end() ? buttons.front() : *(focused + 1);
    next->setFocus(Qt::ShortcutFocusReason);
    return true;
}

}  // namespace sondrix::platform
