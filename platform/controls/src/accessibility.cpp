// What a screen reader is told about the windows: captions without their access marks, no
// decorative lines, and read-only boxes that say so.
#include <sondrix/window.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusFrame>
#include <QMenu>

namespace sondrix::platform {
namespace {

// A window's children as a screen reader meets them: the decorative lines draw and mean nothing,
// so they are left out.
QList<QWidget *> MeaningfulChildren(const QWidget *window) {
    QList<QWidget *> children;
    for (QObject *object : window->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (child && !child->isWindow() && !qobject_cast<LineControl *>(child)
            && !qobject_cast<QMenu *>(child) && !qobject_cast<QFocusFrame *>(child))
            children.append(child);
    }
    return children;
}

bool HoldsLines(const QWidget *widget) {
    for (QObject *object : widget->children())
        if (qobject_cast<LineControl *>(object))
            return true;
    return false;
}

class WindowWithoutLines : public QAccessibleWidget {
public:
    explicit WindowWithoutLines(QWidget *window) : QAccessibleWidget(window) {}

    int childCount() const override {
        return static_cast<int>(MeaningfulChildren(widget()).size());
    }
    QAccessibleInterface *child(int index) const override {
        const QList<QWidget *> children = MeaningfulChildren(widget());
        if (index < 0 || index >= children.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(children[index]);
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        if (!child)
            return -1;
        return static_cast<int>(
            MeaningfulChildren(widget()).indexOf(qobject_cast<QWidget *>(child->object())));
    }
};

// A read-only box: its text can be read, selected and copied, never edited, and it says so. The
// toolkit's own line edit interface offers editing whatever the box allows.
class ReadOnlyBox : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ReadOnlyBox(TextBox *box) : QAccessibleWidget(box, QAccessible::EditableText) {}

    TextBox *box() const { return static_cast<TextBox *>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return box()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.editable = false;
        state.selectableText = true;
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && box()->hasSelectedText()) {
            *startOffset = box()->selectionStart();
            *endOffset = box()->selectionEnd();
        }
    }
    int selectionCount() const override { return box()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int) override { box()->deselect(); }
    void setSelection(int, int startOffset, int endOffset) override {
        box()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return box()->cursorPosition(); }
    void setCursorPosition(int position) override { box()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override {
        return box()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(box()->text().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &point) const override {
        return box()->cursorPositionAt(box()->mapFromGlobal(point));
    }
    void scrollToSubstring(int startIndex, int) override { box()->setCursorPosition(startIndex); }
    QString attributes(int offset, int *startOffset, int *endOffset) const override {
        *startOffset = *endOffset = offset;
        return {};
    }
};

QAccessibleInterface *Interface(const QString &, QObject *object) {
    if (auto *box = qobject_cast<TextBox *>(object); box && box->isReadOnly())
        return new ReadOnlyBox(box);
    if (auto *widget = qobject_cast<QWidget *>(object);
        widget && widget->isWindow() && HoldsLines(widget))
        return new WindowWithoutLines(widget);
    return nullptr;
}

}  // namespace

QString WithoutAccessMarks(const QString &caption) {
    QString text;
    text.reserve(caption.size());
    for (qsizetype at = 0; at < caption.size(); ++at) {
        // "&&" stands for one "&"; a single "&" marks the access key.
        if (caption[at] == u'&' && at + 1 < caption.size())
            ++at;
        else if (caption[at] == u'&')
            continue;
        text += caption[at];
    }
    return text;
}

void InstallAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(Interface);
        return true;
    }();
    (void)installed;
}

}  // namespace sondrix::platform
