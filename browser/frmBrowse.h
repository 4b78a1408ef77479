// The browser's window: folder tree, file list, file details and the command buttons.
#pragma once

#include <sondrix/file_list.h>
#include <sondrix/folder_tree.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

class QKeyEvent;

namespace sondrix::browser {

class frmBrowse : public QWidget {
    Q_OBJECT
public:
    // Builds the window with the tree on `startFolder` and runs Form_Load; the window is not shown.
    explicit frmBrowse(const QString &startFolder, QWidget *parent = nullptr);

    platform::FolderTree *extBrowse;
    QGroupBox *fraFile;
    platform::FileList *filBrowse;
    QLabel *lblFilename;
    QLineEdit *txtFilename;
    QLabel *lblFileSize;
    QLineEdit *txtFileSize;
    QLabel *lblTagText;
    QLineEdit *txtTagText;
    QLabel *lblVersion;
    QLineEdit *txtVersion;
    QGroupBox *fraCommands;
    QPushButton *cmdSondrix;
    QPushButton *cmdOpen;
    QPushButton *cmdAbout;
    QPushButton *cmdExit;

    void Form_Load();
    void Form_KeyDown(QKeyEvent *event);
    void Form_KeyUp(QKeyEvent *event);
    void extBrowse_TreeDataChanged();
    void filBrowse_Click();
    void filBrowse_DblClick();
    void cmdSondrix_Click();
    void cmdOpen_Click();
    void cmdAbout_Click();
    void cmdExit_Click();

private:
    QLabel *AddLabel(QWidget *frame, const char *caption, int left, int top);
    QLineEdit *AddDetailsBox(QWidget *frame, int left, int top, int width);
    QPushButton *AddButton(QWidget *frame, const char *caption, int left, int top);
};

}  // namespace sondrix::browser
