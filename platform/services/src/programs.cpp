// Starting programs: argument vectors, never a shell; never waited for. The suite's program
// names map to this host's programs; the hidden player is kept track of.
#include <sondrix/programs.h>

#include "hidden_player.h"

#include <sondrix/detached_start.h>
#include <sondrix/services.h>
#include <sondrix/store_bridge.h>

#include <QFileInfo>

#include <utility>

namespace sondrix::platform {
namespace {

constexpr const char *kEditorHost = "sondrix";
// Where the suite's programs and the opener come from on Debian.
constexpr const char *kSuitePackage = "sondrix";
constexpr const char *kOpenerPackage = "xdg-utils";

bool SameName(const QString &a, const char *b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// The command line the callers pass quotes a path for a program that takes switches before it;
// the quotes are command-line syntax, not part of the name.
QByteArray Unquoted(const QByteArray &text) {
    if (text.size() >= 2 && text.startsWith('"') && text.endsWith('"'))
        return text.mid(1, text.size() - 2);
    return text;
}

bool IsSwitch(const QByteArray &argument, const char *name) {
    return argument.compare(name, Qt::CaseInsensitive) == 0;
}

bool IsHiddenPlay(const QByteArrayList &arguments) {
    for (const QByteArray &argument : arguments)
        if (IsSwitch(argument, "/play"))
            return true;
    return false;
}

// The start of the message that says a program cannot be started, in the words of what the
// user has: the editor, the player, the help text, the desktop's audio application.
QString CannotStart(const QString &program, const QByteArrayList &arguments) {
    if (SameName(program, kEditorProgram))
        return QStringLiteral("The editor %1 cannot be started").arg(QLatin1String(kEditorHost));
    if (SameName(program, kTextViewerProgram))
        return QStringLiteral("The help text cannot be opened");
    if (SameName(program, kSoundRecorderProgram)) {
        if (IsHiddenPlay(arguments))
            return QStringLiteral("The player %1 cannot be started")
                .arg(QLatin1String(kPlayerHost));
        return QStringLiteral("The file cannot be opened in the desktop's audio application");
    }
    return QStringLiteral("%1 cannot be started").arg(program);
}

QString Sentence(const QString &head, const QString &reason) {
    return head + QStringLiteral(": ") + reason + u'.';
}

QString ComesWith(const char *package) {
    return QStringLiteral(" (it comes with the Debian package %1)").arg(QLatin1String(package));
}

std::optional<HostCommand> SuiteProgram(const char *hostName, const QString &programDir,
                                        QByteArrayList arguments, const QString &head,
                                        QString *message) {
    const QString path = FindBesideOrOnPath(QLatin1String(hostName), programDir);
    if (path.isEmpty()) {
        *message = Sentence(head, QStringLiteral("it is neither beside this program nor on PATH")
                                      + ComesWith(kSuitePackage));
        return std::nullopt;
    }
    return HostCommand{path, std::move(arguments)};
}

// The opener on `target`; `failed` says what cannot be opened, with `%1` for the file, and
// `kind` what the file is to the desktop.
std::optional<HostCommand> DesktopOpen(const QByteArray &target, const QString &head,
                                       const QString &failed, const QString &kind,
                                       QString *message) {
    const QString opener = FindOnPath(QLatin1String(kOpenerHost));
    if (opener.isEmpty()) {
        *message =
            Sentence(head, QStringLiteral("%1, which hands it to the desktop, is not on PATH")
                                   .arg(QLatin1String(kOpenerHost))
                               + ComesWith(kOpenerPackage));
        return std::nullopt;
    }
    // The opener takes a leading "-" as one of its options.
    const QByteArray file = target.startsWith('-') ? "./" + target : target;
    HostCommand command{opener, {file}};
    command.failureHead = failed.arg(PathText(target));
    command.openedKind = kind;
    return command;
}

std::optional<HostCommand> TextViewer(const QByteArrayList &arguments, const QString &programDir,
                                      const QString &head, QString *message) {
    if (arguments.isEmpty()) {
        *message = Sentence(head, QStringLiteral("no file to open was given"));
        return std::nullopt;
    }
    QByteArray target = Unquoted(arguments.front());
    if (IsSwitch(target, "Help.txt")) {
        target = PathBytes(HelpFilePath(programDir));
        if (target.isEmpty()) {
            *message =
                Sentence(head, QStringLiteral("Help.txt is neither beside this program nor in "
                                              "../share/sondrix")
                                   + ComesWith(kSuitePackage));
            return std::nullopt;
        }
    }
    return DesktopOpen(target, head, QStringLiteral("The help text %1 cannot be opened"),
                       QStringLiteral("text files"), message);
}

std::optional<HostCommand> SoundRecorder(const QByteArrayList &arguments, const QString &programDir,
                                         const QString &head, QString *message) {
    QByteArrayList paths;
    for (const QByteArray &argument : arguments) {
        if (!IsSwitch(argument, "/play") && !IsSwitch(argument, "/close"))
            paths.append(Unquoted(argument));
    }
    if (paths.size() != 1) {
        *message = Sentence(head, QStringLiteral("exactly one sound file must be given"));
        return std::nullopt;
    }
    if (IsHiddenPlay(arguments)) {
        // "--": a file name that begins with "-" is no option of the player's.
        std::optional<HostCommand> player =
            SuiteProgram(kPlayerHost, programDir, {QByteArray("--"), paths.front()}, head, message);
        if (player)
            player->hiddenPlayer = true;
        return player;
    }
    return DesktopOpen(paths.front(), head,
                       QStringLiteral("The file %1 cannot be opened in the desktop's audio "
                                      "application"),
                       QStringLiteral("wave files"), message);
}

}  // namespace

std::optional<HostCommand> MapToHost(const QString &program, const QByteArrayList &arguments,
                                     int showWindow, const QString &programDir, QString *message) {
    const QString head = CannotStart(program, arguments);
    if (SameName(program, kEditorProgram))
        return SuiteProgram(kEditorHost, programDir, arguments, head, message);
    if (SameName(program, kTextViewerProgram))
        return TextViewer(arguments, programDir, head, message);
    if (SameName(program, kSoundRecorderProgram)) {
        // Hidden playing needs no window; a shown recorder is the desktop's audio application.
        (void)showWindow;
        return SoundRecorder(arguments, programDir, head, message);
    }
    if (program.isEmpty()) {
        *message = QStringLiteral("No program was named to be started.");
        return std::nullopt;
    }
    if (program.contains(u'/')) {
        if (!IsExecutableFile(program)) {
            *message = Sentence(head, QFileInfo::exists(program)
                                          ? QStringLiteral("it is not an executable file")
                                          : QStringLiteral("there is no such file"));
            return std::nullopt;
        }
        return HostCommand{program, arguments};
    }
    const QString found = FindOnPath(program);
    if (found.isEmpty()) {
        *message = Sentence(head, QStringLiteral("it is not on PATH"));
        return std::nullopt;
    }
    return HostCommand{found, arguments};
}

bool StartOnHost(const QString &program, const QByteArrayList &arguments, int showWindow,
                 const QString &programDir) {
    QString message;
    const std::optional<HostCommand> command =
        MapToHost(program, arguments, showWindow, programDir, &message);
    if (command) {
        QString error;
        const bool started = command->hiddenPlayer ? PlayHidden(*command, &error)
                             : !command->failureHead.isEmpty()
                                 ? OpenWatched(*command, &error)
                                 : StartDetached(command->program, command->arguments, &error);
        if (started)
            return true;
        message = Sentence(CannotStart(program, arguments), error);
    }
    CurrentServices().showMessage(AppTitle(), message);
    return false;
}

bool StartProgramOnHost(const QString &program, const QByteArrayList &arguments, int showWindow) {
    return StartOnHost(program, arguments, showWindow, ProgramDir());
}

}  // namespace sondrix::platform
