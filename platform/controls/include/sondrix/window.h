// The window kit both programs' windows are built of: a window's design table and twips layout,
// lines, text boxes, key preview with the Shift flag, and the open-file dialog.
#pragma once

#include <sondrix/tagstore.h>

#include <QByteArray>
#include <QClipboard>
#include <QColor>
#include <QGroupBox>
#include <QLineEdit>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <span>

class QKeyEvent;

namespace sondrix::platform {

// Twips (1/1440 inch) to pixels at the widget's logical resolution (15 twips a pixel at 96 dpi).
int TwipsToPixelsX(const QWidget *widget, int twips);
int TwipsToPixelsY(const QWidget *widget, int twips);

// Places `widget` at left, top with width × height, all in twips, relative to its parent.
void PlaceTwips(QWidget *widget, int left, int top, int width, int height);

// Makes `window` a fixed single-border window with a client area of width × height twips and
// no maximize button.
void SetFixedClientTwips(QWidget *window, int width, int height);

// Centres `window` on its screen, its frame counted: before it is first shown by its client area,
// then once more by its frame when the window manager has framed it.
void CenterOnScreen(QWidget *window);

// Makes `window` a program window: `title` as its caption and as the caption of every message
// box, the program icon, the program font for all its controls, and a fixed client area of
// width × height twips, centred on the screen.
void SetUpProgramWindow(QWidget *window, const QString &title, int width, int height);

// `caption` as it is read out: without the "&" that marks an access key ("&&" is one "&"), so
// "&Tag &Info" is "Tag Info".
QString WithoutAccessMarks(const QString &caption);

// Tells screen readers what the windows are: a window's decorative lines are left out, and a
// read-only text box says it is read-only, not editable. SetUpProgramWindow() calls it; once is
// enough.
void InstallAccessibility();

// One row of a window's layout table: a control's place in twips from its container's client
// area.
struct ControlDesign {
    const char *name;       // the control's objectName
    const char *container;  // the objectName of the frame that holds it; "" for the window
    const char *caption;    // "" for none; "&" marks the access key
    int left, top, width, height;
    int tabIndex;  // -1 for a control outside the tab order
};

// A window's layout table.
using Design = std::span<const ControlDesign>;

// The row of `design` named `name`; nullptr when there is none.
const ControlDesign *FindDesign(Design design, const char *name);

// Names `control` after its row `name` of `design`, places it there, and gives a button, label
// or frame the row's caption, and the caption without its access marks as its accessible name. A
// name without a row is a fault of the window's code: it ends the program at once with a message
// saying so.
void ApplyDesign(QWidget *control, Design design, const char *name);

// A new control of kind `Control` inside `container`, as row `name` of `design` says.
template <typename Control>
Control *MakeControl(QWidget *container, Design design, const char *name) {
    auto *control = new Control(container);
    ApplyDesign(control, design, name);
    return control;
}

// Chains the controls of `window` that take the focus in the tab order of `design`, gives each
// label's access key to the control after it in that order, and gives the focus to the first.
void SetTabOrder(QWidget *window, Design design);

// One straight line between two points given in twips, drawn in `colour` over its parent.
class LineControl : public QWidget {
    Q_OBJECT
public:
    LineControl(QWidget *parent, int x1, int y1, int x2, int y2, QColor colour);
    QColor colour() const { return m_colour; }
    // End points in twips, as given.
    int x1() const { return m_x1; }
    int y1() const { return m_y1; }
    int x2() const { return m_x2; }
    int y2() const { return m_y2; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_x1, m_y1, m_x2, m_y2;
    QColor m_colour;
};

// A frame as the classic toolkit drew it: an etched line around the controls it holds, the
// caption standing on the top line at the caption's middle height, so that the line keeps clear
// of the first row of controls inside.
class Frame : public QGroupBox {
    Q_OBJECT
public:
    explicit Frame(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The band the etched line runs along, two pixels wide inside this rectangle's edges: from
    // the caption's middle height down to the frame's bottom edge, across its whole width.
    QRect lineRect() const;
    // Where the caption stands on the top line, its blank margins included; empty without one.
    QRect captionRect() const;
};

// A single-line text box. A file or path dropped onto it from a file manager lands as a plain
// local path, not a file:// address, with the bytes of its name kept. A text wider than the box
// shows, while the box does not have the focus, with "…" where it is cut (at the end when the
// cursor stands at the start, else at the start) and whole in the box's tooltip, so that a long
// number or name never looks like a shorter one; with the focus the box scrolls as a line edit
// does.
class TextBox : public QLineEdit {
    Q_OBJECT
public:
    explicit TextBox(QWidget *parent = nullptr);

    // Holds the text to `maxChars` characters (code points, so a character outside the Basic
    // Multilingual Plane counts once), never keeping half of a surrogate pair. What is typed,
    // pasted or dropped past the limit is cut from its end, as a QLineEdit cuts at maxLength;
    // a text set by the program is cut only where it is itself longer.
    void setMaxChars(int maxChars);

    // Makes what is pasted or dropped into the box one line before it lands: each line break
    // (CR, LF or CR LF) becomes one blank and every other control character but the tab goes,
    // so that the box never holds a text other than the one it shows. A text the program sets
    // is kept as it is set.
    void setOneLineInput();

    // Whether the text is wider than the box shows.
    bool isCut() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QRect textArea() const;
    void showWhetherCut();
    // Pastes the clipboard's text in `mode` at the cursor, made one line.
    void pasteOneLine(QClipboard::Mode mode);

    bool m_oneLine = false;
};

// Key code of the Shift key as Form_KeyDown and Form_KeyUp get it (VK_SHIFT). Qt's own key codes
// below 0x20 are unused, so no other key arrives as 16.
inline constexpr int kVkShift = 16;
// Character code of the Escape key as Form_KeyPress gets it.
inline constexpr int kEscapeChar = 27;

// The Shift flag of both programs: kTrue while the Shift key counts as held, else kFalse. One
// per program: the editor's and the browser's module both name this one.
extern Bool16 ShiftDown;
// Form_KeyDown's rule: key code kVkShift sets ShiftDown; other keys leave it.
void ShiftKeyDown(int keyCode);
// Form_KeyUp's rule: the key-up of any key clears ShiftDown, although Shift may still be held.
void ShiftKeyUp();

// The key handlers of a window. Key codes are Qt's, except Shift, which is kVkShift; a key press
// that makes a character (Escape: kEscapeChar) then reaches keyPress with its code.
struct FormKeys {
    std::function<void(int keyCode)> keyDown;
    std::function<void(int keyCode)> keyUp;
    std::function<void(int keyAscii)> keyPress;
};

// Key preview: the window sees every key press and release before the control with the focus.
// The handlers do not consume the key. Then, as on the platform the programs come from, Enter
// (and keypad Enter) presses the button with the focus, and Shift+Alt with a button's access key
// presses that button, the Shift flag held for both.
class KeyPreview : public QObject {
    Q_OBJECT
public:
    KeyPreview(QWidget *window, FormKeys keys);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Presses the button that `event` on `focus` asks for; true when the key is used so.
    bool pressButton(QWidget *focus, const QKeyEvent *event);

    QWidget *m_window;
    // One key event reaches every widget from the focus widget up to the window while nobody
    // accepts it; the callbacks hear it once.
    const QEvent *m_lastEvent = nullptr;
    QObject *m_lastReceiver = nullptr;
    FormKeys m_keys;
};

// The open-file dialog: FileName preset before ShowOpen and read after it. It lists folders and
// files by their bytes, so that a name that is not UTF-8 shows as the browser's file list shows it
// and can be gone into or chosen.
class CommonDialog : public QObject {
    Q_OBJECT
public:
    explicit CommonDialog(QWidget *owner);
    QByteArray FileName;  // the file system's bytes (PathBytes of store_bridge.h)
    int Flags = 0;        // OFN_FILEMUSTEXIST 0x1000, OFN_HIDEREADONLY 0x4
    QString DefaultExt;   // "wav"
    QString DialogTitle;  // "Sondrix 1.00"
    QString Filter;       // "Wave Files|*.wav|All Files|*.*"
    // Shows the dialog modally, starting in the folder of FileName (else the current folder) with
    // its name in the name field. On Open FileName holds the chosen path, absolute, with the
    // default extension added to a typed name without one; with OFN_FILEMUSTEXIST a missing file
    // is refused with a message and the dialog stays open. A folder that cannot be listed is told
    // in a message. On Cancel FileName is left as it was preset. Never writes to disk.
    void ShowOpen();

private:
    QWidget *m_owner;
};

}  // namespace sondrix::platform
