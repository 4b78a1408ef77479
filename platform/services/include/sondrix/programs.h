// How StartProgram finds programs and maps the suite's program names onto this host's.
#pragma once

#include <QByteArrayList>
#include <QString>

#include <optional>

namespace sondrix::platform {

// The program this host runs and the argument vector it gets.
struct HostCommand {
    QString program;           // an absolute path, or a path with a folder as the caller gave it
    QByteArrayList arguments;  // the file system's bytes
    // The hidden player: kept track of, so that a new hidden play ends it and a failed play is
    // reported; every other program is started and forgotten.
    bool hiddenPlayer = false;
    // The desktop's opener: kept track of too, and when it fails a message box says
    // `failureHead` (what cannot be opened, the file named) and why, in the words of
    // `openedKind` ("text files"). Empty for every other program.
    QString failureHead = {};
    QString openedKind = {};
};

// Whether `path` is a regular file (links followed) that may be executed.
bool IsExecutableFile(const QString &path);

// The executable `name` in the absolute folders of PATH, first match; "" when there is none.
// Empty and relative PATH entries are skipped: they would search the current folder.
QString FindOnPath(const QString &name);

// The folder of the running executable, where the suite's programs sit side by side.
QString ProgramDir();

// `name` in `programDir`, else on PATH; "" when in neither.
QString FindBesideOrOnPath(const QString &name, const QString &programDir);

// The installed help text: Help.txt in `programDir`, else ../share/sondrix/Help.txt relative
// to it; "" when neither exists.
QString HelpFilePath(const QString &programDir);

// The host command for `program` with `arguments`: the suite's own names map to this host's
// programs (found from `programDir`), any other name is looked up as given. nullopt when
// nothing can run, with `message`: what cannot be started, in the words of what the user has
// (the editor, the player, the help text, the desktop's audio application), why, and the Debian
// package a missing program comes with.
std::optional<HostCommand> MapToHost(const QString &program, const QByteArrayList &arguments,
                                     int showWindow, const QString &programDir, QString *message);

// Starts the host command for `program` and returns at once. The hidden player first ends the
// one this program started before, and when it ends unable to play its file, a message box
// says why; every other program is started detached. On failure shows a message box saying
// what cannot be started and why, and returns false.
bool StartOnHost(const QString &program, const QByteArrayList &arguments, int showWindow,
                 const QString &programDir);

// The real StartProgram service: StartOnHost from ProgramDir().
bool StartProgramOnHost(const QString &program, const QByteArrayList &arguments, int showWindow);

}  // namespace sondrix::platform
