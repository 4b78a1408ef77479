// Window-control helpers shared by the editor and the browser: twips layout, lines, text boxes,
// key preview and the open-file dialog.
#pragma once

#include <QColor>
#include <QLineEdit>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>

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

// Centres `window` on its screen; call before it is first shown.
void CenterOnScreen(QWidget *window);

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

// A single-line text box. A file or path dropped onto it from a file manager lands as a plain
// local path, not a file:// address.
class TextBox : public QLineEdit {
    Q_OBJECT
public:
    explicit TextBox(QWidget *parent = nullptr);

    // Holds the text to `maxChars` characters (code points, so a character outside the Basic
    // Multilingual Plane counts once), never keeping half of a surrogate pair. What is typed,
    // pasted or dropped past the limit is cut from its end, as a QLineEdit cuts at maxLength;
    // a text set by the program is cut only where it is itself longer.
    void setMaxChars(int maxChars);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};

// Key preview: the window sees every key press and release before the control with the focus.
// The callbacks get the key event; they do not consume it.
class KeyPreview : public QObject {
    Q_OBJECT
public:
    KeyPreview(QWidget *window, std::function<void(QKeyEvent *)> keyDown,
               std::function<void(QKeyEvent *)> keyUp);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    // One key event reaches every widget from the focus widget up to the window while nobody
    // accepts it; the callbacks hear it once.
    const QEvent *m_lastEvent = nullptr;
    QObject *m_lastReceiver = nullptr;
    std::function<void(QKeyEvent *)> m_keyDown;
    std::function<void(QKeyEvent *)> m_keyUp;
};

// The open-file dialog: FileName preset before ShowOpen and read after it.
class CommonDialog : public QObject {
    Q_OBJECT
public:
    explicit CommonDialog(QWidget *owner);
    QString FileName;
    int Flags = 0;        // OFN_FILEMUSTEXIST 0x1000, OFN_HIDEREADONLY 0x4
    QString DefaultExt;   // "wav"
    QString DialogTitle;  // "Sondrix 1.00"
    QString Filter;       // "Wave Files|*.wav|All Files|*.*"
    // Shows the dialog modally. On OK FileName holds the chosen path; on Cancel it is left as it
    // was preset.
    void ShowOpen();

private:
    QWidget *m_owner;
};

}  // namespace sondrix::platform
