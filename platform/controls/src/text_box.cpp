// The single-line text box: drops of files as local paths, a limit in characters, and a cut
// text shown as cut.
#include <sondrix/window.h>

#include <sondrix/store_bridge.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFrame>
#include <QUrl>
#include <QValidator>

#include <algorithm>

namespace sondrix::platform {
namespace {

// A file manager's address names a file by its bytes, each percent-encoded; toLocalFile would
// read bytes that are not UTF-8 as U+FFFD.
QString LocalPath(const QUrl &url) {
    if (!url.host().isEmpty())
        return url.toLocalFile();
    return PathText(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

// The local paths of a drop; empty when anything in it is not a local file.
QStringList LocalPaths(const QMimeData *data) {
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            return {};
        paths.append(LocalPath(url));
    }
    return paths;
}

// `text` as one line: a line break (CR, LF or CR LF) is one blank, and the other control
// characters the store refuses, all but the tab, are gone.
QString OneLine(const QString &text) {
    QString line;
    line.reserve(text.size());
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n')
                ++at;
            line += u' ';
        } else if (c == u'\t' || (c >= 0x20 && !(c >= 0x7F && c <= 0x9F))) {
            line += QChar(c);
        }
    }
    return line;
}

// The blank a line edit keeps between its frame and its text, on each side.
constexpr int kLineEditMargin = 2;

bool IsPair(QStringView text, qsizetype at) {
    return at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate();
}

// The number of characters of `text`, a surrogate pair counting as one.
qsizetype CountChars(QStringView text) {
    qsizetype count = 0;
    for (qsizetype at = 0; at < text.size(); at += IsPair(text, at) ? 2 : 1)
        ++count;
    return count;
}

// Where the character that ends at `at` begins.
qsizetype CharBefore(QStringView text, qsizetype at) {
    return at >= 2 && IsPair(text, at - 2) ? at - 2 : at - 1;
}

// QLineEdit's own limit counts UTF-16 units and cuts between the halves of a pair. The line
// edit hands the validator every new text with the cursor just after what was inserted, and
// takes a text the validator shortened, so cutting the characters before the cursor drops the
// end of the insertion and keeps the text around it.
class CharLimit : public QValidator {
public:
    CharLimit(int maxChars, QObject *parent) : QValidator(parent), m_maxChars(maxChars) {}

    State validate(QString &input, int &pos) const override {
        qsizetype excess = CountChars(input) - m_maxChars;
        const qsizetype end = std::clamp<qsizetype>(pos, 0, input.size());
        qsizetype start = end;
        for (; excess > 0 && start > 0; --excess)
            start = CharBefore(input, start);
        input.remove(start, end - start);
        // A text longer than the limit before the cursor too loses its end.
        for (; excess > 0; --excess)
            input.truncate(CharBefore(input, input.size()));
        pos = static_cast<int>(std::min(start, input.size()));
        return Acceptable;
    }

private:
    int m_maxChars;
};

}  // namespace

TextBox::TextBox(QWidget *parent) : QLineEdit(parent) {
    setAcceptDrops(true);
    connect(this, &QLineEdit::textChanged, this, &TextBox::showWhetherCut);
}

void TextBox::setOneLineInput() {
    m_oneLine = true;
}

void TextBox::pasteOneLine(QClipboard::Mode mode) {
    if (isReadOnly())
        return;
    insert(OneLine(QGuiApplication::clipboard()->text(mode)));
}

// The line edit pastes by itself on its paste keys, its context menu and, where the desktop has a
// selection, the middle button; each is taken here while the box takes one line.
void TextBox::keyPressEvent(QKeyEvent *event) {
    if (m_oneLine && event->matches(QKeySequence::Paste)) {
        pasteOneLine(QClipboard::Clipboard);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TextBox::mouseReleaseEvent(QMouseEvent *event) {
    if (m_oneLine && event->button() == Qt::MiddleButton
        && QGuiApplication::clipboard()->supportsSelection() && !isReadOnly()) {
        deselect();
        pasteOneLine(QClipboard::Selection);
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void TextBox::contextMenuEvent(QContextMenuEvent *event) {
    if (!m_oneLine) {
        QLineEdit::contextMenuEvent(event);
        return;
    }
    QMenu *menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu's Paste is the action whose trigger pastes.
    for (QAction *action : menu->actions()) {
        if (disconnect(action, SIGNAL(triggered()), this, SLOT(paste())))
            connect(action, &QAction::triggered, this,
                    [this] { pasteOneLine(QClipboard::Clipboard); });
    }
    menu->popup(event->globalPos());
}

void TextBox::setMaxChars(int maxChars) {
    setValidator(new CharLimit(maxChars, this));
}

QRect TextBox::textArea() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, this)
                               .marginsRemoved(textMargins());
    return contents.adjusted(kLineEditMargin, 0, -kLineEditMargin, 0);
}

bool TextBox::isCut() const {
    return fontMetrics().horizontalAdvance(displayText()) > textArea().width();
}

void TextBox::showWhetherCut() {
    setToolTip(isCut() ? text() : QString());
}

void TextBox::paintEvent(QPaintEvent *event) {
    // With the focus the user scrolls through the text; without it a cut text says so.
    if (hasFocus() || !isCut()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    const QRect area = textArea();
    const QFontMetrics metrics = fontMetrics();
    // The line stands where the line edit itself puts it, so that nothing moves when the focus
    // comes or goes.
    const QRect line(area.x(), area.y() + (area.height() - metrics.height() + 1) / 2, area.width(),
                     metrics.height());
    // The end the cursor stands at stays in view, as in the line edit: the start of a name the
    // program showed from its start, the end of a path typed or set.
    const Qt::TextElideMode cut = cursorPosition() == 0 ? Qt::ElideRight : Qt::ElideLeft;
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(line, Qt::AlignLeft | Qt::AlignTop,
                     metrics.elidedText(displayText(), cut, area.width()));
}

void TextBox::resizeEvent(QResizeEvent *event) {
    QLineEdit::resizeEvent(event);
    showWhetherCut();
}

void TextBox::changeEvent(QEvent *event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        showWhetherCut();
}

void TextBox::dragEnterEvent(QDragEnterEvent *event) {
    if (!isReadOnly() && !LocalPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        QLineEdit::dragEnterEvent(event);
}

void TextBox::dragMoveEvent(QDragMoveEvent *event) {
    if (!isReadOnly() && !LocalPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        QLineEdit::dragMoveEvent(event);
}

void TextBox::dropEvent(QDropEvent *event) {
    const QStringList paths = isReadOnly() ? QStringList() : LocalPaths(event->mimeData());
    if (paths.isEmpty()) {
        if (!m_oneLine || isReadOnly() || !event->mimeData()->hasText()) {
            QLineEdit::dropEvent(event);
            return;
        }
        // The line edit drops the text where the pointer is; it gets the text made one line.
        QMimeData line;
        line.setText(OneLine(event->mimeData()->text()));
        QDropEvent lineDrop(event->position(), event->possibleActions(), &line, event->buttons(),
                            event->modifiers());
        QLineEdit::dropEvent(&lineDrop);
        if (lineDrop.isAccepted()) {
            event->setDropAction(lineDrop.dropAction());
            event->accept();
        }
        return;
    }
    // A dropped file names the file the box is about: it replaces the text, and of several
    // files the first counts.
    setText(m_oneLine ? OneLine(paths.front()) : paths.front());
    event->acceptProposedAction();
}

}  // namespace sondrix::platform
