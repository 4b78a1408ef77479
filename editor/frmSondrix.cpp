// The editor's window: controls laid out in twips, handlers that call modSondrix.
#include "frmSondrix.h"

#include "modSondrix.h"

#include <sondrix/font.h>
#include <sondrix/icon.h>
#include <sondrix/services.h>
#include <sondrix/window.h>

#include <QColor>
#include <QKeyEvent>

// The program icon is a resource of the static platform library, and a static library's resources
// are registered only when the program refers to them.
static void RegisterPlatformResources() {
    Q_INIT_RESOURCE(sondrix);
}

namespace sondrix {

namespace {

constexpr int kClientWidth = 5190;
constexpr int kClientHeight = 2295;
// Characters a tag text may hold: the store refuses longer texts and reads back no more.
constexpr int kMaxTagLength = 255;

const QColor kGrey(0x80, 0x80, 0x80);
const QColor kWhite(0xFF, 0xFF, 0xFF);

struct LineSpec {
    bool grey;
    int x1, y1, x2, y2;
};

// Two etched rectangles: grey on the top and left edges, white on the bottom and right.
constexpr std::array<LineSpec, 8> kLines{{
    {true, 120, 2160, 120, 1080},
    {true, 5050, 1080, 110, 1080},
    {false, 5040, 1080, 5040, 2160},
    {false, 120, 2160, 5060, 2160},
    {true, 120, 960, 120, 120},
    {true, 5040, 120, 110, 120},
    {false, 5040, 120, 5040, 960},
    {false, 120, 960, 5060, 960},
}};

template <typename Control>
Control *Make(QWidget *parent, const char *name, int left, int top, int width, int height) {
    auto *control = new Control(parent);
    control->setObjectName(QString::fromLatin1(name));
    platform::PlaceTwips(control, left, top, width, height);
    return control;
}

QPushButton *MakeButton(QWidget *parent, const char *name, const char *caption, int left, int top,
                        int width, int height) {
    auto *button = Make<QPushButton>(parent, name, left, top, width, height);
    button->setText(QString::fromLatin1(caption));
    return button;
}

QLabel *MakeLabel(QWidget *parent, const char *name, const char *caption, int left, int top,
                  int width, int height) {
    auto *label = Make<QLabel>(parent, name, left, top, width, height);
    label->setText(QString::fromLatin1(caption));
    return label;
}

}  // namespace

frmSondrix::frmSondrix(QWidget *parent) : QWidget(parent) {
    RegisterPlatformResources();
    platform::SetAppTitle(QString::fromLatin1(modSondrix::kAppTitle));

    setWindowTitle(QStringLiteral("Sondrix"));
    setWindowIcon(platform::ProgramIcon());
    setFont(platform::ProgramFont());

    lblFile = MakeLabel(this, "lblFile", "Wave &File:", 240, 270, 765, 195);
    txtFile = Make<platform::TextBox>(this, "txtFile", 1080, 240, 2775, 285);
    cmdBrowse = MakeButton(this, "cmdBrowse", "&Browse", 3960, 240, 975, 285);
    lblText = MakeLabel(this, "lblText", "Ta&g Text:", 240, 600, 705, 195);
    txtText = Make<platform::TextBox>(this, "txtText", 1080, 570, 3855, 285);
    cmdTag = MakeButton(this, "cmdTag", "&Tag", 1080, 1200, 1215, 375);
    cmdAbout = MakeButton(this, "cmdAbout", "&About", 2400, 1200, 1215, 375);
    cmdInfo = MakeButton(this, "cmdInfo", "&Tag &Info", 3720, 1200, 1215, 375);
    cmdRead = MakeButton(this, "cmdRead", "&Read", 1080, 1680, 1215, 375);
    cmdHelp = MakeButton(this, "cmdHelp", "&Help", 2400, 1680, 1215, 375);
    cmdExit = MakeButton(this, "cmdExit", "E&xit", 3720, 1680, 1215, 375);
    imgSondrix = Make<QLabel>(this, "imgSondrix", 360, 1380, 480, 480);

    for (std::size_t i = 0; i < kLines.size(); ++i) {
        const LineSpec &line = kLines[i];
        linDeco[i] = new platform::LineControl(this, line.x1, line.y1, line.x2, line.y2,
                                               line.grey ? kGrey : kWhite);
        linDeco[i]->setObjectName(QStringLiteral("linDeco%1").arg(i));
    }

    cdbSondrix = new platform::CommonDialog(this);
    cdbSondrix->setObjectName(QStringLiteral("cdbSondrix"));
    cdbSondrix->DefaultExt = QStringLiteral("wav");
    cdbSondrix->DialogTitle = QStringLiteral("Sondrix 1.00");
    cdbSondrix->Filter = QStringLiteral("Wave Files|*.wav|All Files|*.*");

    lblFile->setBuddy(txtFile);
    lblText->setBuddy(txtText);
    txtText->setMaxChars(kMaxTagLength);
    cmdInfo->setEnabled(false);

    QWidget::setTabOrder(txtFile, cmdBrowse);
    QWidget::setTabOrder(cmdBrowse, txtText);
    QWidget::setTabOrder(txtText, cmdTag);
    QWidget::setTabOrder(cmdTag, cmdAbout);
    QWidget::setTabOrder(cmdAbout, cmdInfo);
    QWidget::setTabOrder(cmdInfo, cmdRead);
    QWidget::setTabOrder(cmdRead, cmdHelp);
    QWidget::setTabOrder(cmdHelp, cmdExit);
    txtFile->setFocus();

    platform::SetFixedClientTwips(this, kClientWidth, kClientHeight);
    platform::CenterOnScreen(this);

    connect(txtFile, &QLineEdit::textChanged, this, &frmSondrix::txtFile_Change);
    connect(cmdRead, &QPushButton::clicked, this, &frmSondrix::cmdRead_Click);
    connect(cmdTag, &QPushButton::clicked, this, &frmSondrix::cmdTag_Click);
    connect(cmdAbout, &QPushButton::clicked, this, &frmSondrix::cmdAbout_Click);
    connect(cmdInfo, &QPushButton::clicked, this, &frmSondrix::cmdInfo_Click);
    connect(cmdBrowse, &QPushButton::clicked, this, &frmSondrix::cmdBrowse_Click);
    connect(cmdHelp, &QPushButton::clicked, this, &frmSondrix::cmdHelp_Click);
    connect(cmdExit, &QPushButton::clicked, this, &frmSondrix::cmdExit_Click);
    m_keyPreview = new platform::KeyPreview(
        this, [this](QKeyEvent *event) { PreviewKeyDown(event); },
        [this](QKeyEvent *event) { PreviewKeyUp(event); });
}

void frmSondrix::Form_Load() {
    imgSondrix->setPixmap(windowIcon().pixmap(imgSondrix->size()));
    cdbSondrix->Flags = modSondrix::kOpenFlags;
    modSondrix::NewLine = QStringLiteral("\n\r");
    const QString tail = platform::CommandTail();
    if (tail.isEmpty())
        return;
    txtFile->setText(tail);
    cmdRead_Click();
}

void frmSondrix::txtFile_Change() {
    cmdInfo->setEnabled(true);
    if (txtFile->text().isEmpty())
        cmdInfo->setEnabled(false);
}

void frmSondrix::cmdRead_Click() {
    const modSondrix::TagTexts tag =
        modSondrix::ReadTag(txtFile->text(), QString::fromLatin1(modSondrix::kNoTagFound));
    txtText->setText(tag.text);
    modSondrix::TagVersion = tag.version;
}

void frmSondrix::cmdTag_Click() {
    modSondrix::WriteTag(txtFile->text(), txtText->text());
}

void frmSondrix::cmdAbout_Click() {
    modSondrix::ShowAbout();
}

void frmSondrix::cmdInfo_Click() {
    if (modSondrix::ShiftDown != -1)
        platform::PlaySoundAsync(txtFile->text());
    if (!modSondrix::ShowTagInfo(txtFile->text(), txtText->text()))
        cmdInfo->setEnabled(false);
}

void frmSondrix::cmdBrowse_Click() {
    txtFile->setText(modSondrix::Browse(*cdbSondrix, txtFile->text()));
    txtFile->setFocus();
}

void frmSondrix::cmdHelp_Click() {
    modSondrix::ShowHelp();
}

void frmSondrix::cmdExit_Click() {
    platform::EndProgram();
}

void frmSondrix::Form_KeyDown(int keyCode) {
    modSondrix::KeyDown(keyCode);
}

void frmSondrix::Form_KeyUp(int /*keyCode*/) {
    modSondrix::KeyUp();
}

void frmSondrix::Form_KeyPress(int keyAscii) {
    if (keyAscii == modSondrix::kEscapeChar)
        platform::EndProgram();
}

// A key press reaches Form_KeyDown with its key code, then Form_KeyPress when it makes a
// character. Qt's own codes below 0x20 are unused, so only Shift can arrive as 16.
void frmSondrix::PreviewKeyDown(QKeyEvent *event) {
    Form_KeyDown(event->key() == Qt::Key_Shift ? modSondrix::kVkShift : event->key());
    if (event->key() == Qt::Key_Escape)
        Form_KeyPress(modSondrix::kEscapeChar);
    else if (!event->text().isEmpty())
        Form_KeyPress(event->text().at(0).unicode());
}

void frmSondrix::PreviewKeyUp(QKeyEvent *event) {
    Form_KeyUp(event->key() == Qt::Key_Shift ? modSondrix::kVkShift : event->key());
}

}  // namespace sondrix
