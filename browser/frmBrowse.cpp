// The browser's window: folder tree, file list, file details and the command buttons.
#include "frmBrowse.h"

#include "modBrowse.h"

#include <sondrix/font.h>
#include <sondrix/icon.h>
#include <sondrix/services.h>
#include <sondrix/window.h>

#include <QKeyEvent>

namespace sondrix::browser {

namespace platform = sondrix::platform;

namespace {

constexpr int kLabelWidth = 735;
constexpr int kLabelHeight = 255;
constexpr int kBoxHeight = 285;
constexpr int kButtonWidth = 1215;
constexpr int kButtonHeight = 315;

// A details box shows the start of a long text, as a name reads from its start.
void ShowDetail(QLineEdit *box, const QString &text) {
    box->setText(text);
    box->setCursorPosition(0);
}

}  // namespace

frmBrowse::frmBrowse(const QString &startFolder, QWidget *parent) : QWidget(parent) {
    platform::SetAppTitle(QLatin1String(kAppTitle));
    setWindowTitle(QLatin1String(kAppTitle));
    setWindowIcon(platform::ProgramIcon());
    setFont(platform::ProgramFont());

    extBrowse = new platform::FolderTree(this);
    platform::PlaceTwips(extBrowse, 0, 0, 4455, 4770);
    fraFile = new QGroupBox(QStringLiteral("Wave File Details"), this);
    platform::PlaceTwips(fraFile, 0, 4800, 6135, 975);
    filBrowse = new platform::FileList(this);
    filBrowse->setPattern(QStringLiteral("*.wav"));
    platform::PlaceTwips(filBrowse, 4440, 0, 4455, 4770);

    lblFilename = AddLabel(fraFile, "Filename:", 120, 240);
    txtFilename = AddDetailsBox(fraFile, 960, 210, 3375);
    lblFileSize = AddLabel(fraFile, "File Size:", 4440, 240);
    txtFileSize = AddDetailsBox(fraFile, 5280, 210, 735);
    lblTagText = AddLabel(fraFile, "Tag Text:", 120, 600);
    txtTagText = AddDetailsBox(fraFile, 960, 570, 3375);
    lblVersion = AddLabel(fraFile, "Version:", 4440, 600);
    txtVersion = AddDetailsBox(fraFile, 5280, 570, 735);

    fraCommands = new QGroupBox(QStringLiteral("Sondrix Browser Commands"), this);
    platform::PlaceTwips(fraCommands, 6240, 4800, 2655, 975);
    cmdSondrix = AddButton(fraCommands, "&Sondrix", 120, 240);
    cmdOpen = AddButton(fraCommands, "&Open File", 1320, 240);
    cmdAbout = AddButton(fraCommands, "&About", 120, 540);
    cmdExit = AddButton(fraCommands, "E&xit", 1320, 540);

    // The layout table's tab order; frames and labels take no focus.
    const QList<QWidget *> order{extBrowse,  filBrowse,  txtFilename, txtFileSize, txtTagText,
                                 txtVersion, cmdSondrix, cmdOpen,     cmdAbout,    cmdExit};
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    platform::SetFixedClientTwips(this, 8895, 5775);
    platform::CenterOnScreen(this);
    new platform::KeyPreview(
        this, [this](QKeyEvent *event) { Form_KeyDown(event); },
        [this](QKeyEvent *event) { Form_KeyUp(event); });

    extBrowse->setPath(startFolder);
    connect(extBrowse, &platform::FolderTree::TreeDataChanged, this,
            &frmBrowse::extBrowse_TreeDataChanged);
    connect(filBrowse, &platform::FileList::Click, this, &frmBrowse::filBrowse_Click);
    connect(filBrowse, &platform::FileList::DblClick, this, &frmBrowse::filBrowse_DblClick);
    connect(cmdSondrix, &QPushButton::clicked, this, &frmBrowse::cmdSondrix_Click);
    connect(cmdOpen, &QPushButton::clicked, this, &frmBrowse::cmdOpen_Click);
    connect(cmdAbout, &QPushButton::clicked, this, &frmBrowse::cmdAbout_Click);
    connect(cmdExit, &QPushButton::clicked, this, &frmBrowse::cmdExit_Click);
    Form_Load();
}

QLabel *frmBrowse::AddLabel(QWidget *frame, const char *caption, int left, int top) {
    auto *label = new QLabel(QLatin1String(caption), frame);
    platform::PlaceTwips(label, left, top, kLabelWidth, kLabelHeight);
    return label;
}

QLineEdit *frmBrowse::AddDetailsBox(QWidget *frame, int left, int top, int width) {
    auto *box = new QLineEdit(frame);
    box->setReadOnly(true);
    platform::PlaceTwips(box, left, top, width, kBoxHeight);
    return box;
}

QPushButton *frmBrowse::AddButton(QWidget *frame, const char *caption, int left, int top) {
    auto *button = new QPushButton(QLatin1String(caption), frame);
    platform::PlaceTwips(button, left, top, kButtonWidth, kButtonHeight);
    return button;
}

void frmBrowse::Form_Load() {
    // Left unguarded, a folder that cannot be listed would end the browser; it says why instead
    // and starts with an empty list.
    QString reason;
    if (!filBrowse->setPath(extBrowse->path(), &reason))
        ReportUnlistedFolder(extBrowse->path(), reason);
    NewLine = platform::NewLine;
}

void frmBrowse::Form_KeyDown(QKeyEvent *event) {
    ShiftKeyDown(event->key());
}

void frmBrowse::Form_KeyUp(QKeyEvent *) {
    ShiftKeyUp();
}

void frmBrowse::extBrowse_TreeDataChanged() {
    // A folder that cannot be listed leaves the list on its folder.
    filBrowse->setPath(extBrowse->path());
}

void frmBrowse::filBrowse_Click() {
    ShowDetail(txtFilename, filBrowse->fileName());
    ShowDetail(txtFileSize, FileSizeText(filBrowse->path(), filBrowse->fileName()));
    const TagDetails tag = ReadTagDetails(filBrowse->path(), txtFilename->text());
    ShowDetail(txtTagText, tag.text);
    ShowDetail(txtVersion, tag.version);
}

void frmBrowse::filBrowse_DblClick() {
    cmdOpen_Click();
}

void frmBrowse::cmdSondrix_Click() {
    StartEditor(filBrowse->path(), filBrowse->fileName());
}

void frmBrowse::cmdOpen_Click() {
    OpenFile(filBrowse->path(), filBrowse->fileName());
}

void frmBrowse::cmdAbout_Click() {
    ShowAbout();
}

void frmBrowse::cmdExit_Click() {
    platform::EndProgram();
}

}  // namespace sondrix::browser
