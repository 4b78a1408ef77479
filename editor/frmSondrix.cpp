// The editor's window: controls built from its design, handlers that call modSondrix.
#include "frmSondrix.h"

#include "modSondrix.h"

#include <sondrix/services.h>
#include <sondrix/store_bridge.h>

#include <QColor>

namespace sondrix {

frmSondrix::frmSondrix(QWidget *parent) : QWidget(parent) {
    platform::SetUpProgramWindow(this, QString::fromLatin1(modSondrix::kAppTitle), kClientWidth,
                                 kClientHeight);
    lblFile = platform::MakeControl<QLabel>(this, kDesign, "lblFile");
    txtFile = platform::MakeControl<platform::TextBox>(this, kDesign, "txtFile");
    cmdBrowse = platform::MakeControl<QPushButton>(this, kDesign, "cmdBrowse");
    lblText = platform::MakeControl<QLabel>(this, kDesign, "lblText");
    txtText = platform::MakeControl<platform::TextBox>(this, kDesign, "txtText");
    cmdTag = platform::MakeControl<QPushButton>(this, kDesign, "cmdTag");
    cmdAbout = platform::MakeControl<QPushButton>(this, kDesign, "cmdAbout");
    cmdInfo = platform::MakeControl<QPushButton>(this, kDesign, "cmdInfo");
    cmdRead = platform::MakeControl<QPushButton>(this, kDesign, "cmdRead");
    cmdHelp = platform::MakeControl<QPushButton>(this, kDesign, "cmdHelp");
    cmdExit = platform::MakeControl<QPushButton>(this, kDesign, "cmdExit");
    imgSondrix = platform::MakeControl<QLabel>(this, kDesign, "imgSondrix");
    imgSondrix->setAccessibleName(QStringLiteral("Sondrix icon"));
    for (std::size_t i = 0; i < kLines.size(); ++i) {
        const LineDesign &line = kLines[i];
        linDeco[i] = new platform::LineControl(this, line.x1, line.y1, line.x2, line.y2,
                                               QColor::fromRgb(line.colour));
        linDeco[i]->setObjectName(QStringLiteral("linDeco%1").arg(i));
    }

    cdbSondrix = new platform::CommonDialog(this);
    cdbSondrix->setObjectName(QStringLiteral("cdbSondrix"));
    cdbSondrix->DefaultExt = QStringLiteral("wav");
    cdbSondrix->DialogTitle = QStringLiteral("Sondrix 1.00");
    cdbSondrix->Filter = QStringLiteral("Wave Files|*.wav|All Files|*.*");

    txtText->setMaxChars(static_cast<int>(kMaxTextChars));
    txtText->setOneLineInput();
    cmdInfo->setEnabled(false);
    platform::SetTabOrder(this, kDesign);

    connect(txtFile, &QLineEdit::textChanged, this, &frmSondrix::txtFile_Change);
    connect(cmdRead, &QPushButton::clicked, this, &frmSondrix::cmdRead_Click);
    connect(cmdTag, &QPushButton::clicked, this, &frmSondrix::cmdTag_Click);
    connect(cmdAbout, &QPushButton::clicked, this, &frmSondrix::cmdAbout_Click);
    connect(cmdInfo, &QPushButton::clicked, this, &frmSondrix::cmdInfo_Click);
    connect(cmdBrowse, &QPushButton::clicked, this, &frmSondrix::cmdBrowse_Click);
    connect(cmdHelp, &QPushButton::clicked, this, &frmSondrix::cmdHelp_Click);
    connect(cmdExit, &QPushButton::clicked, this, &frmSondrix::cmdExit_Click);
    new platform::KeyPreview(this, {[this](int keyCode) { Form_KeyDown(keyCode); },
                                    [this](int keyCode) { Form_KeyUp(keyCode); },
                                    [this](int keyAscii) { Form_KeyPress(keyAscii); }});
}

void frmSondrix::Form_Load() {
    // QIcon gives a pixmap no larger than the size asked for, so a small icon is not blown up to
    // fill the label.
    imgSondrix->setPixmap(windowIcon().pixmap(imgSondrix->size()));
    cdbSondrix->Flags = modSondrix::kOpenFlags;
    // ShowTagInfo puts NewLine between its lines, so this runs before Tag Info can be clicked.
    platform::SetNewLine();
    const QString tail = platform::CommandTail();
    if (tail.isEmpty())
        return;
    // Setting the text fires txtFile_Change, which turns Tag Info on before the read below starts.
    txtFile->setText(tail);
    cmdRead_Click();
}

void frmSondrix::Form_KeyDown(int keyCode) {
    platform::ShiftKeyDown(keyCode);
}

// Which key was let go is not passed on: ShiftKeyUp runs on the release of whatever key, not of
// Shift alone.
void frmSondrix::Form_KeyUp(int /*keyCode*/) {
    platform::ShiftKeyUp();
}

void frmSondrix::Form_KeyPress(int keyAscii) {
    if (keyAscii == platform::kEscapeChar)
        platform::EndProgram();
}

// Also brings the button back after cmdInfo_Click has turned it off: an edit that leaves a name in
// the field is enough, and whether the file exists is not checked here.
void frmSondrix::txtFile_Change() {
    cmdInfo->setEnabled(true);
    if (txtFile->text().isEmpty())
        cmdInfo->setEnabled(false);
}

// Text and version come from one ReadTag call and are stored together, so that both belong to the
// same file. What was typed in the text field is replaced.
void frmSondrix::cmdRead_Click() {
    const modSondrix::TagTexts tag = modSondrix::ReadTag(
        platform::PathBytes(txtFile->text()), QString::fromLatin1(modSondrix::kNoTagFound));
    txtText->setText(tag.text);
    modSondrix::TagVersion = tag.version;
}

void frmSondrix::cmdTag_Click() {
    modSondrix::WriteTag(platform::PathBytes(txtFile->text()), txtText->text());
}

void frmSondrix::cmdAbout_Click() {
    modSondrix::ShowAbout();
}

void frmSondrix::cmdInfo_Click() {
    if (modSondrix::ShiftDown != kTrue)
        platform::PlaySoundAsync(platform::PathBytes(txtFile->text()));
    if (!modSondrix::ShowTagInfo(txtFile->text(), txtText->text()))
        cmdInfo->setEnabled(false);
}

void frmSondrix::cmdBrowse_Click() {
    // On Cancel the same name comes back; QLineEdit then sends no textChanged, and Tag Info keeps
    // its state. A chosen file is only named here: its tag is read when Read is clicked.
    txtFile->setText(modSondrix::Browse(*cdbSondrix, txtFile->text()));
    txtFile->setFocus();
}

void frmSondrix::cmdHelp_Click() {
    modSondrix::ShowHelp();
}

void frmSondrix::cmdExit_Click() {
    platform::EndProgram();
}

}  // namespace sondrix
