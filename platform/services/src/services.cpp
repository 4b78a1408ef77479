// The real services of this host and the swappable table the programs call through.
#include <sondrix/services.h>

#include <sondrix/playback.h>
#include <sondrix/programs.h>
#include <sondrix/store_bridge.h>

#include <sondrix/tagstore.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMessageBox>
#include <QThread>

#include <filesystem>
#include <memory>
#include <system_error>

namespace sondrix::platform {

QString NewLine;

namespace {

const QString kLfCr = QStringLiteral("\n\r");

QString &Title() {
    static QString title = QStringLiteral("Sondrix");
    return title;
}

// The box breaks lines at LF; the CR of each NewLine would otherwise show as a second break or
// a stray glyph depending on the style.
QString DisplayText(const QString &text) {
    QString shown = text;
    shown.replace(kLfCr, QStringLiteral("\n"));
    return shown;
}

void RealShowMessage(const QString &title, const QString &text) {
    QMessageBox box(QMessageBox::Information, title, DisplayText(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    // A file name such as "<b>.wav" must show as typed, not as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void RealBeep() {
    if (!PlayThemeSound(AppTitle().toStdString()))
        QApplication::beep();
}

bool RealSetClipboardText(const QString &text) {
    if (!qGuiApp)
        return false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text, QClipboard::Clipboard);
    return clipboard->text(QClipboard::Clipboard) == text;
}

void RealPlaySoundAsync(const QByteArray &path) {
    ProcessPlayer().Play(path.toStdString());
}

std::optional<std::int64_t> RealFileLength(const QByteArray &path, QString *reason) {
    std::error_code error;
    const std::filesystem::path file(path.toStdString());
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) {
        if (reason)
            *reason = ErrorText(ErrorFromErrno(error.value(), {}));
        return std::nullopt;
    }
    return static_cast<std::int64_t>(size);
}

// The kernel's copy of argv: the toolkit removes options it knows (-style, -reverse ...) from
// its own copy, and a path that looks like one must still reach the program whole.
QStringList RealArguments() {
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    if (cmdline.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> parts = cmdline.readAll().split('\0');
        QStringList arguments;
        // The text ends with a NUL, which leaves one empty last part.
        for (qsizetype i = 1; i + 1 < parts.size(); ++i)
            arguments.append(PathText(parts[i]));
        if (!parts.isEmpty())
            return arguments;
    }
    return QCoreApplication::arguments().mid(1);
}

void RealEndProgram() {
    QApplication::closeAllWindows();
    QCoreApplication::exit(0);
    // Called before the event loop runs, exit() has no loop to leave; the queued quit ends the
    // loop as soon as it starts.
    if (QThread::currentThread()->loopLevel() == 0)
        QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection);
}

}  // namespace

Services RealServices() {
    Services services;
    services.startProgram = StartProgramOnHost;
    services.showMessage = RealShowMessage;
    services.beep = RealBeep;
    services.setClipboardText = RealSetClipboardText;
    services.playSoundAsync = RealPlaySoundAsync;
    services.fileLength = RealFileLength;
    services.arguments = RealArguments;
    services.endProgram = RealEndProgram;
    return services;
}

Services &CurrentServices() {
    static Services services = RealServices();
    return services;
}

ScopedServices::ScopedServices(Services services)
    : m_saved(std::exchange(CurrentServices(), std::move(services))) {}

ScopedServices::~ScopedServices() {
    CurrentServices() = std::move(m_saved);
}

void InstallServices() {
    sondrix::SetBeepHandler([] { Beep(); });
    sondrix::SetLockWait(kWindowLockWait);
}

bool StartProgram(const QString &program, const QByteArrayList &arguments, int showWindow) {
    const auto &start = CurrentServices().startProgram;
    return start && start(program, arguments, showWindow);
}

void ShowMessage(const QString &text) {
    if (const auto &show = CurrentServices().showMessage)
        show(AppTitle(), text);
}

void Beep() {
    if (const auto &beep = CurrentServices().beep)
        beep();
}

void SetClipboardText(const QString &text) {
    const auto &set = CurrentServices().setClipboardText;
    if (set && !set(text))
        ShowMessage(QStringLiteral("The text could not be placed on the clipboard."));
}

void PlaySoundAsync(const QByteArray &path) {
    if (const auto &play = CurrentServices().playSoundAsync)
        play(path);
}

std::optional<std::int64_t> FileLength(const QByteArray &path, QString *reason) {
    const auto &length = CurrentServices().fileLength;
    if (!length) {
        if (reason)
            *reason = QStringLiteral("file sizes cannot be read");
        return std::nullopt;
    }
    return length(path, reason);
}

QString CommandTail() {
    return CommandArguments().join(u' ');
}

QStringList CommandArguments() {
    const auto &arguments = CurrentServices().arguments;
    return arguments ? arguments() : QStringList();
}

void EndProgram() {
    if (const auto &end = CurrentServices().endProgram)
        end();
}

void SetNewLine() {
    NewLine = kLfCr;
}

void SetAppTitle(const QString &title) {
    Title() = title;
}

QString AppTitle() {
    return Title();
}

QString CannotBe(const QString &what, const QString &path, const QString &done,
                 const QString &reason) {
    QString sentence = what + u' ' + path + QStringLiteral(" cannot be ") + done;
    if (!reason.isEmpty())
        sentence += QStringLiteral(": ") + reason;
    return sentence + u'.';
}

QString NumberText(std::int64_t n) {
    return QString::number(n);
}

QString AboutText(const QString &heading, const QStringList &lines, const QString &lastSentence) {
    return heading + NewLine + NewLine + lines.join(NewLine) + NewLine + NewLine + lastSentence;
}

void ShowAbout(const QString &contactAddress, const QString &heading, const QStringList &lines,
               const QString &lastSentence) {
    SetClipboardText(contactAddress);
    ShowMessage(AboutText(heading, lines, lastSentence));
}

}  // namespace sondrix::platform
