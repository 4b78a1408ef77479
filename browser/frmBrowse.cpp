// The browser's window: controls built from its design, handlers that call modBrowse.
#include "frmBrowse.h"

#include "modBrowse.h"

#include <sondrix/services.h>

namespace sondrix {

namespace {

// A details box shows the start of a long text, as a name reads from its start.
void ShowDetail(platform::TextBox *box, const QString &text) {
    box->setText(text);
    box->setCursorPosition(0);
}

}  // namespace

frmBrowse::frmBrowse(QWidget *parent) : QWidget(parent) {
    platform::SetUpProgramWindow(this, QString::fromLatin1(modBrowse::kAppTitle), kClientWidth,
                                 kClientHeight);
    extBrowse = platform::MakeControl<platform::FolderTree>(this, kDesign, "extBrowse");
    fraFile = platform::MakeControl<platform::Frame>(this, kDesign, "fraFile");
    filBrowse = platform::MakeControl<platform::FileList>(this, kDesign, "filBrowse");
    lblFilename = platform::MakeControl<QLabel>(fraFile, kDesign, "lblFilename");
    txtFilename = platform::MakeControl<platform::TextBox>(fraFile, kDesign, "txtFilename");
    lblFileSize = platform::MakeControl<QLabel>(fraFile, kDesign, "lblFileSize");
    txtFileSize = platform::MakeControl<platform::TextBox>(fraFile, kDesign, "txtFileSize");
    lblTagText = platform::MakeControl<QLabel>(fraFile, kDesign, "lblTagText");
    txtTagText = platform::MakeControl<platform::TextBox>(fraFile, kDesign, "txtTagText");
    lblVersion = platform::MakeControl<QLabel>(fraFile, kDesign, "lblVersion");
    txtVersion = platform::MakeControl<platform::TextBox>(fraFile, kDesign, "txtVersion");
    fraCommands = platform::MakeControl<platform::Frame>(this, kDesign, "fraCommands");
    cmdSondrix = platform::MakeControl<QPushButton>(fraCommands, kDesign, "cmdSondrix");
    cmdOpen = platform::MakeControl<QPushButton>(fraCommands, kDesign, "cmdOpen");
    cmdAbout = platform::MakeControl<QPushButton>(fraCommands, kDesign, "cmdAbout");
    cmdExit = platform::MakeControl<QPushButton>(fraCommands, kDesign, "cmdExit");

    // Neither has a caption: a screen reader would name them nothing.
    extBrowse->setAccessibleName(QStringLiteral("Folders"));
    filBrowse->setAccessibleName(QStringLiteral("Wave files"));
    filBrowse->setPattern(QStringLiteral("*.wav"));
    for (platform::TextBox *box : {txtFilename, txtFileSize, txtTagText, txtVersion})
        box->setReadOnly(true);
    platform::SetTabOrder(this, kDesign);

    // Selected before the handlers are connected: Form_Load lists the folder.
    extBrowse->setPath(modBrowse::StartFolder());
    connect(extBrowse, &platform::FolderTree::TreeDataChanged, this,
            &frmBrowse::extBrowse_TreeDataChanged);
    connect(filBrowse, &platform::FileList::Click, this, &frmBrowse::filBrowse_Click);
    connect(filBrowse, &platform::FileList::DblClick, this, &frmBrowse::filBrowse_DblClick);
    connect(cmdSondrix, &QPushButton::clicked, this, &frmBrowse::cmdSondrix_Click);
    connect(cmdOpen, &QPushButton::clicked, this, &frmBrowse::cmdOpen_Click);
    connect(cmdAbout, &QPushButton::clicked, this, &frmBrowse::cmdAbout_Click);
    connect(cmdExit, &QPushButton::clicked, this, &frmBrowse::cmdExit_Click);
    new platform::KeyPreview(this, {[this](int keyCode) { Form_KeyDown(keyCode); },
                                    [this](int keyCode) { Form_KeyUp(keyCode); },
                                    {}});
}

void frmBrowse::Form_Load() {
    QString reason;
    const bool listed = filBrowse->setPath(extBrowse->path(), &reason);
    platform::SetNewLine();
    // Left unguarded, a folder that cannot be listed would end the browser; it says why instead,
    // in a message built with the line break just set, and starts with an empty list.
    if (!listed)
        modBrowse::ReportUnlistedFolder(extBrowse->path(), reason);
}

void frmBrowse::Form_KeyDown(int keyCode) {
    platform::ShiftKeyDown(keyCode);
}

void frmBrowse::Form_KeyUp(int /*keyCode*/) {
    platform::ShiftKeyUp();
}

void frmBrowse::extBrowse_TreeDataChanged() {
    // A folder that cannot be listed leaves the list on its folder.
    filBrowse->setPath(extBrowse->path());
}

void frmBrowse::filBrowse_Click() {
    ShowDetail(txtFilename, filBrowse->fileName());
    ShowDetail(txtFileSize, modBrowse::FileSizeText(filBrowse->path(), filBrowse->fileName()));
    const modBrowse::TagTexts tag =
        modBrowse::ReadTagDetails(filBrowse->path(), txtFilename->text());
    ShowDetail(txtTagText, tag.text);
    ShowDetail(txtVersion, tag.version);
}

void frmBrowse::filBrowse_DblClick() {
    cmdOpen_Click();
}

void frmBrowse::cmdSondrix_Click() {
    modBrowse::StartEditor(filBrowse->path(), filBrowse->fileName());
}

void frmBrowse::cmdOpen_Click() {
    modBrowse::OpenFile(filBrowse->path(), filBrowse->fileName());
}

void frmBrowse::cmdAbout_Click() {
    modBrowse::ShowAbout();
}

void frmBrowse::cmdExit_Click() {
    platform::EndProgram();
}

}  // namespace sondrix
