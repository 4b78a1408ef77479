// The editor's window: the file and tag fields, the seven command buttons and their handlers.
#pragma once

#include <sondrix/window.h>

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <array>

class QKeyEvent;

namespace sondrix {

class frmSondrix : public QWidget {
    Q_OBJECT
public:
    explicit frmSondrix(QWidget *parent = nullptr);

    // Start-up: icon, dialog flags, NewLine, then the command tail as the file to read. Runs once,
    // before the window is first shown.
    void Form_Load();

    QLabel *lblFile;
    platform::TextBox *txtFile;
    QPushButton *cmdBrowse;
    QLabel *lblText;
    platform::TextBox *txtText;
    QPushButton *cmdTag;
    QPushButton *cmdAbout;
    QPushButton *cmdInfo;
    QPushButton *cmdRead;
    QPushButton *cmdHelp;
    QPushButton *cmdExit;
    QLabel *imgSondrix;
    std::array<platform::LineControl *, 8> linDeco;
    platform::CommonDialog *cdbSondrix;

public slots:
    void txtFile_Change();
    void cmdRead_Click();
    void cmdTag_Click();
    void cmdAbout_Click();
    void cmdInfo_Click();
    void cmdBrowse_Click();
    void cmdHelp_Click();
    void cmdExit_Click();
    void Form_KeyDown(int keyCode);
    void Form_KeyUp(int keyCode);
    void Form_KeyPress(int keyAscii);

private:
    void PreviewKeyDown(QKeyEvent *event);
    void PreviewKeyUp(QKeyEvent *event);

    platform::KeyPreview *m_keyPreview;
};

}  // namespace sondrix
