// Window-control helpers: twips layout, lines, drops, keys and the open-file dialog.
#include <sondrix/window.h>

#include <sondrix/font.h>
#include <sondrix/icon.h>
#include <sondrix/services.h>
#include <sondrix/store_bridge.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionFrame>
#include <QUrl>
#include <QValidator>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

// The blank a line edit keeps between its frame and its text, on each side.
constexpr int kLineEditMargin = 2;

// "Desc|pattern|Desc|pattern" to Qt's "Desc (patterns)" list. Patterns are separated by ";"
// there and by blanks here, and "*.*" means every file, also one without a dot.
QStringList NameFilters(const QString &filter) {
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString &pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        }
        filters.append(QStringLiteral("%1 (%2)").arg(parts[i].trimmed(), patterns.join(u' ')));
    }
    return filters;
}

constexpr int kFileMustExist = 0x1000;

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

void CenterOnScreen(QWidget *window) {
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    window->move(available.x() + (available.width() - window->width()) / 2,
                 available.y() + (available.height() - window->height()) / 2);
}

void SetUpProgramWindow(QWidget *window, const QString &title, int width, int height) {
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

TextBox::TextBox(QWidget *parent) : QLineEdit(parent) {
    setAcceptDrops(true);
    connect(this, &QLineEdit::textChanged, this, &TextBox::showWhetherCut);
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
        QLineEdit::dropEvent(event);
        return;
    }
    // A dropped file names the file the box is about: it replaces the text, and of several
    // files the first counts.
    setText(paths.front());
    event->acceptProposedAction();
}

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

CommonDialog::CommonDialog(QWidget *owner) : QObject(owner), m_owner(owner) {}

void CommonDialog::ShowOpen() {
    QFileDialog dialog(m_owner, DialogTitle);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode((Flags & kFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const QStringList filters = NameFilters(Filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(DefaultExt);
    if (!FileName.isEmpty()) {
        const QFileInfo preset(FileName);
        if (preset.absoluteDir().exists())
            dialog.setDirectory(preset.absolutePath());
        dialog.selectFile(preset.fileName());
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList chosen = dialog.selectedFiles();
    if (!chosen.isEmpty())
        FileName = chosen.front();
}

}  // namespace sondrix::platform
