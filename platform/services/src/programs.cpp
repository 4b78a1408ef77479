// Starting programs: argument vectors, never a shell; never waited for.
#include <sondrix/programs.h>

#include <sondrix/detached_start.h>
#include <sondrix/services.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace sondrix::platform {
namespace {

bool IsExecutableFile(const QString &path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

bool SameName(const QString &a, const char *b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// The command line the callers pass quotes a path for a program that takes switches before it;
// the quotes are command-line syntax, not part of the name.
QString Unquoted(const QString &text) {
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        return text.mid(1, text.size() - 2);
    return text;
}

std::optional<HostCommand> Found(const QString &hostName, const QString &path,
                                 QStringList arguments, QString *reason) {
    if (path.isEmpty()) {
        *reason = QStringLiteral("%1 was not found beside this program or on PATH").arg(hostName);
        return std::nullopt;
    }
    return HostCommand{path, std::move(arguments)};
}

std::optional<HostCommand> DesktopOpen(const QString &target, QString *reason) {
    const QString opener = FindOnPath(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        *reason = QStringLiteral("xdg-open was not found on PATH");
        return std::nullopt;
    }
    return HostCommand{opener, {target}};
}

std::optional<HostCommand> TextViewer(const QStringList &arguments, const QString &programDir,
                                      QString *reason) {
    if (arguments.isEmpty()) {
        *reason = QStringLiteral("no file to open was given");
        return std::nullopt;
    }
    QString target = Unquoted(arguments.front());
    if (target.compare(QLatin1String("Help.txt"), Qt::CaseInsensitive) == 0) {
        target = HelpFilePath(programDir);
        if (target.isEmpty()) {
            *reason = QStringLiteral(
                "Help.txt was not found beside this program or in "
                "../share/sondrix");
            return std::nullopt;
        }
    }
    return DesktopOpen(target, reason);
}

std::optional<HostCommand> SoundRecorder(const QStringList &arguments, const QString &programDir,
                                         QString *reason) {
    QStringList paths;
    bool play = false;
    for (const QString &argument : arguments) {
        if (argument.compare(QLatin1String("/play"), Qt::CaseInsensitive) == 0)
            play = true;
        else if (argument.compare(QLatin1String("/close"), Qt::CaseInsensitive) != 0)
            paths.append(Unquoted(argument));
    }
    if (paths.size() != 1) {
        *reason = QStringLiteral("exactly one sound file must be given");
        return std::nullopt;
    }
    if (play) {
        return Found(QStringLiteral("sondrix-play"),
                     FindBesideOrOnPath(QStringLiteral("sondrix-play"), programDir), paths, reason);
    }
    return DesktopOpen(paths.front(), reason);
}

}  // namespace

QString FindOnPath(const QString &name) {
    if (name.isEmpty() || name.contains(u'/'))
        return {};
    const QString path = qEnvironmentVariable("PATH");
    for (const QString &folder : path.split(u':', Qt::SkipEmptyParts)) {
        if (!QDir::isAbsolutePath(folder))
            continue;
        const QString candidate = QDir(folder).filePath(name);
        if (IsExecutableFile(candidate))
            return QDir::cleanPath(candidate);
    }
    return {};
}

QString ProgramDir() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
}

QString FindBesideOrOnPath(const QString &name, const QString &programDir) {
    QString beside = QDir(programDir).filePath(name);
    if (IsExecutableFile(beside))
        return beside;
    return FindOnPath(name);
}

QString HelpFilePath(const QString &programDir) {
    const QDir dir(programDir);
    for (const QString &candidate :
         {dir.filePath(QStringLiteral("Help.txt")),
          QDir::cleanPath(dir.filePath(QStringLiteral("../share/sondrix/Help.txt")))}) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

std::optional<HostCommand> MapToHost(const QString &program, const QStringList &arguments,
                                     int showWindow, const QString &programDir, QString *reason) {
    if (SameName(program, kEditorProgram)) {
        return Found(QStringLiteral("sondrix"),
                     FindBesideOrOnPath(QStringLiteral("sondrix"), programDir), arguments, reason);
    }
    if (SameName(program, kTextViewerProgram))
        return TextViewer(arguments, programDir, reason);
    if (SameName(program, kSoundRecorderProgram)) {
        // Hidden playing needs no window; a shown recorder is the desktop's audio application.
        (void)showWindow;
        return SoundRecorder(arguments, programDir, reason);
    }
    if (program.isEmpty()) {
        *reason = QStringLiteral("no program was named");
        return std::nullopt;
    }
    if (program.contains(u'/')) {
        if (!IsExecutableFile(program)) {
            *reason = QFileInfo::exists(program) ? QStringLiteral("it is not an executable file")
                                                 : QStringLiteral("no such file");
            return std::nullopt;
        }
        return HostCommand{program, arguments};
    }
    const QString found = FindOnPath(program);
    if (found.isEmpty()) {
        *reason = QStringLiteral("it was not found on PATH");
        return std::nullopt;
    }
    return HostCommand{found, arguments};
}

bool StartOnHost(const QString &program, const QStringList &arguments, int showWindow,
                 const QString &programDir) {
    QString reason;
    const std::optional<HostCommand> command =
        MapToHost(program, arguments, showWindow, programDir, &reason);
    if (command && StartDetached(command->program, command->arguments, &reason))
        return true;
    CurrentServices().showMessage(AppTitle(),
                                  QStringLiteral("Cannot start %1: %2.").arg(program, reason));
    return false;
}

bool StartProgramOnHost(const QString &program, const QStringList &arguments, int showWindow) {
    return StartOnHost(program, arguments, showWindow, ProgramDir());
}

}  // namespace sondrix::platform
