// Operating-system services of the Sondrix programs, each behind one swappable table. Every path
// and argument crosses this seam as the file system's bytes (PathBytes of store_bridge.h), so a
// name that is not UTF-8 reaches the system unchanged.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace sondrix::platform {

// Show-window codes for started programs.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMAXIMIZED = 3;

// The suite's own program names; StartProgram maps them to this host's programs.
inline constexpr const char *kEditorProgram = "Sondrix.exe";
inline constexpr const char *kTextViewerProgram = "Notepad.exe";
inline constexpr const char *kSoundRecorderProgram = "SndRec32.exe";

// The line break every message is built with: "" until a window's start-up calls SetNewLine().
// One per program: the editor's and the browser's module both name this one.
extern QString NewLine;

// Sets NewLine to LF followed by CR (in this order, not CR LF), the programs' line break.
void SetNewLine();

// Starts `program` with `arguments` (each the file system's bytes) as its argument vector (never
// through a shell) and returns at once. A name without a folder is looked up on PATH, never in the
// current folder. Returns true when the program was started; otherwise shows a message box that
// says what cannot be started and why, and returns false. A hidden play ends the one started before
// it, and one that cannot play its file says why in a message box once its player has ended.
bool StartProgram(const QString &program, const QByteArrayList &arguments, int showWindow);

// A modal information box with AppTitle() as caption and one OK button. Each NewLine (LF CR)
// in `text` shows as one line break.
void ShowMessage(const QString &text);

// The desktop's warning sound.
void Beep();

// Makes `text` the desktop clipboard's text; reports a clipboard that cannot be set in a box.
void SetClipboardText(const QString &text);

// Starts playing the wave file at `path` (the file system's bytes) and returns at once; a new
// sound stops the one playing. Fails silently (unreadable file, no audio device).
void PlaySoundAsync(const QByteArray &path);

// The size in bytes of the file at `path` (the file system's bytes), or nullopt with `reason`
// set when it cannot be read.
std::optional<std::int64_t> FileLength(const QByteArray &path, QString *reason = nullptr);

// The program's arguments as one text, joined by single blanks, quotes and blanks unchanged;
// "" when there are none.
QString CommandTail();

// The program's arguments one by one, without the program's own name.
QStringList CommandArguments();

// Ends the program at once: closes its windows and handles no further event.
void EndProgram();

// The caption of every message box: "Sondrix" or "Sondrix Browser".
void SetAppTitle(const QString &title);
QString AppTitle();

// A failure in the programs' one message style: `what` (with its capital first word), `path`,
// "cannot be " `done`, ": ", `reason` in the programs' own lower-case words, and a final stop:
// "The file /music/a.wav cannot be read: no such file."
QString CannotBe(const QString &what, const QString &path, const QString &done,
                 const QString &reason);

// A number as plain decimal digits, "-" before a negative number, no blank.
QString NumberText(std::int64_t n);

// The About message: `heading`, two NewLines, `lines` separated by one NewLine each, two
// NewLines, `lastSentence`.
QString AboutText(const QString &heading, const QStringList &lines, const QString &lastSentence);

// The About command of both programs: puts `contactAddress` on the clipboard (replacing its
// text), then shows AboutText(heading, lines, lastSentence) with ShowMessage.
void ShowAbout(const QString &contactAddress, const QString &heading, const QStringList &lines,
               const QString &lastSentence);

// Connects this layer to the tag store: a failed write sounds Beep(), and a lock another program
// holds is waited for kWindowLockWait at most. Call once at start-up, after the QApplication
// exists.
void InstallServices();

// The table of real services. Tests replace entries through ScopedServices; each real entry is
// tested once against the real system.
struct Services {
    std::function<bool(const QString &program, const QByteArrayList &arguments, int showWindow)>
        startProgram;
    std::function<void(const QString &title, const QString &text)> showMessage;
    std::function<void()> beep;
    std::function<bool(const QString &text)> setClipboardText;
    std::function<void(const QByteArray &path)> playSoundAsync;
    std::function<std::optional<std::int64_t>(const QByteArray &path, QString *reason)> fileLength;
    std::function<QStringList()> arguments;  // argv without the program's own name
    std::function<void()> endProgram;
};

// The services the programs call now.
Services &CurrentServices();
// The real services of this host.
Services RealServices();

// Installs `services` for its lifetime and restores the previous table after.
class ScopedServices {
public:
    explicit ScopedServices(Services services);
    ~ScopedServices();
    ScopedServices(const ScopedServices &) = delete;
    ScopedServices &operator=(const ScopedServices &) = delete;

private:
    Services m_saved;
};

}  // namespace sondrix::platform
