// How StartProgram finds programs and maps the suite's program names onto this host's.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace sondrix::platform {

// The program this host runs and the argument vector it gets.
struct HostCommand {
    QString program;  // an absolute path, or a path with a folder as the caller gave it
    QStringList arguments;
};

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
// programs (found from `programDir`), any other name is looked up as given. nullopt with
// `reason` when nothing can run.
std::optional<HostCommand> MapToHost(const QString &program, const QStringList &arguments,
                                     int showWindow, const QString &programDir, QString *reason);

// Starts the host command for `program` detached. On failure shows a message box that names
// `program` and the reason, and returns false.
bool StartOnHost(const QString &program, const QStringList &arguments, int showWindow,
                 const QString &programDir);

// The real StartProgram service: StartOnHost from ProgramDir().
bool StartProgramOnHost(const QString &program, const QStringList &arguments, int showWindow);

}  // namespace sondrix::platform
