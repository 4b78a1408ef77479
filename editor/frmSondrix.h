// The editor's window: the file and tag fields, the seven command buttons and their handlers.
#pragma once

#include <sondrix/window.h>

#include <QLabel>
#include <QPushButton>
#include <QRgb>
#include <QWidget>

#include <array>

namespace sondrix {

// One of the decorative lines: its colour and end points in twips.
struct LineDesign {
    QRgb colour;
    int x1, y1, x2, y2;
};

class frmSondrix : public QWidget {
    Q_OBJECT
public:
    // The window's design, in twips: the client area, every control, and two etched rectangles,
    // grey on their top and left edges, white on the bottom and right, around the fields and
    // around the image and the buttons.
    static constexpr int kClientWidth = 5190;
    static constexpr int kClientHeight = 2295;
    static constexpr std::array<platform::ControlDesign, 12> kDesign{{
        {"lblFile", "", "Wave &File:", 240, 270, 765, 195, 0},
        {"txtFile", "", "", 1080, 240, 2775, 285, 1},
        {"cmdBrowse", "", "&Browse", 3960, 240, 975, 285, 2},
        {"lblText", "", "Ta&g Text:", 240, 600, 705, 195, 3},
        {"txtText", "", "", 1080, 570, 3855, 285, 4},
        {"cmdTag", "", "&Tag", 1080, 1200, 1215, 375, 5},
        {"cmdAbout", "", "&About", 2400, 1200, 1215, 375, 6},
        {"cmdInfo", "", "&Tag &Info", 3720, 1200, 1215, 375, 7},
        {"cmdRead", "", "&Read", 1080, 1680, 1215, 375, 8},
        {"cmdHelp", "", "&Help", 2400, 1680, 1215, 375, 9},
        {"cmdExit", "", "E&xit", 3720, 1680, 1215, 375, 10},
        {"imgSondrix", "", "", 360, 1380, 480, 480, -1},
    }};
    static constexpr QRgb kGrey = 0x808080;
    static constexpr QRgb kWhite = 0xFFFFFF;
    static constexpr std::array<LineDesign, 8> kLines{{
        {kGrey, 120, 2160, 120, 1080},
        {kGrey, 5050, 1080, 110, 1080},
        {kWhite, 5040, 1080, 5040, 2160},
        {kWhite, 120, 2160, 5060, 2160},
        {kGrey, 120, 960, 120, 120},
        {kGrey, 5040, 120, 110, 120},
        {kWhite, 5040, 120, 5040, 960},
        {kWhite, 120, 960, 5060, 960},
    }};

    // Builds the window and its controls; Form_Load then loads it, before it is first shown.
    explicit frmSondrix(QWidget *parent = nullptr);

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

    // Start-up: icon, dialog flags, NewLine, then the command tail as the file to read.
    void Form_Load();
    void Form_KeyDown(int keyCode);
    void Form_KeyUp(int keyCode);
    void Form_KeyPress(int keyAscii);
    void txtFile_Change();
    void cmdRead_Click();
    void cmdTag_Click();
    void cmdAbout_Click();
    void cmdInfo_Click();
    void cmdBrowse_Click();
    void cmdHelp_Click();
    void cmdExit_Click();
};

}  // namespace sondrix
