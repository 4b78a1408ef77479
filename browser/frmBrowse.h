// The browser's window: folder tree, file list, file details and the command buttons.
#pragma once

#include <sondrix/file_list.h>
#include <sondrix/folder_tree.h>
#include <sondrix/window.h>

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <array>

namespace sondrix {

class frmBrowse : public QWidget {
    Q_OBJECT
public:
    // The window's design, in twips: the client area and every control. Positions inside a frame
    // are measured from the frame. The tree's right edge (4455) lies 15 twips beyond the list's
    // left edge (4440), and the command buttons share their edges the same way.
    static constexpr int kClientWidth = 8895;
    static constexpr int kClientHeight = 5775;
    static constexpr std::array<platform::ControlDesign, 16> kDesign{{
        {"extBrowse", "", "", 0, 0, 4455, 4770, 0},
        {"fraFile", "", "Wave File Details", 0, 4800, 6135, 975, 1},
        {"filBrowse", "", "", 4440, 0, 4455, 4770, 2},
        {"lblFilename", "fraFile", "Filename:", 120, 240, 735, 255, 3},
        {"txtFilename", "fraFile", "", 960, 210, 3375, 285, 4},
        {"lblFileSize", "fraFile", "File Size:", 4440, 240, 735, 255, 5},
        {"txtFileSize", "fraFile", "", 5280, 210, 735, 285, 6},
        {"lblTagText", "fraFile", "Tag Text:", 120, 600, 735, 255, 7},
        {"txtTagText", "fraFile", "", 960, 570, 3375, 285, 8},
        {"lblVersion", "fraFile", "Version:", 4440, 600, 735, 255, 9},
        {"txtVersion", "fraFile", "", 5280, 570, 735, 285, 10},
        {"fraCommands", "", "Sondrix Browser Commands", 6240, 4800, 2655, 975, 11},
        {"cmdSondrix", "fraCommands", "&Sondrix", 120, 240, 1215, 315, 12},
        {"cmdOpen", "fraCommands", "&Open File", 1320, 240, 1215, 315, 13},
        {"cmdAbout", "fraCommands", "&About", 120, 540, 1215, 315, 14},
        {"cmdExit", "fraCommands", "E&xit", 1320, 540, 1215, 315, 15},
    }};

    // Builds the window with the tree on the start folder (modBrowse::StartFolder()); Form_Load
    // then loads it, before it is first shown.
    explicit frmBrowse(QWidget *parent = nullptr);

    platform::FolderTree *extBrowse;
    platform::Frame *fraFile;
    platform::FileList *filBrowse;
    QLabel *lblFilename;
    platform::TextBox *txtFilename;
    QLabel *lblFileSize;
    platform::TextBox *txtFileSize;
    QLabel *lblTagText;
    platform::TextBox *txtTagText;
    QLabel *lblVersion;
    platform::TextBox *txtVersion;
    platform::Frame *fraCommands;
    QPushButton *cmdSondrix;
    QPushButton *cmdOpen;
    QPushButton *cmdAbout;
    QPushButton *cmdExit;

    // Start-up: the list on the tree's folder, then NewLine.
    void Form_Load();
    void Form_KeyDown(int keyCode);
    void Form_KeyUp(int keyCode);
    void extBrowse_TreeDataChanged();
    void filBrowse_Click();
    void filBrowse_DblClick();
    void cmdSondrix_Click();
    void cmdOpen_Click();
    void cmdAbout_Click();
    void cmdExit_Click();
};

}  // namespace sondrix
