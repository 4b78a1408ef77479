// How StartProgram finds programs and maps the suite's program names onto this host's.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace sondrix::platform::detail {

// The program this host runs and the argument vector it gets.
struct HostCommand {
    QString program;  // an absolute path, or a path with a folder as the caller gave it
    QStringList arguments;
};

// The executable `name` in the absolute folders of PATH, first match; "" when there is none.
// Empty and relative PATH entries are skipped: they would search the current folder.
QString FindOnPath(const QString &name);

// `name` in the running executable's folder, else on PATH; "" when in neither.
QString FindBesideOrOnPath(const QString &name);

// The installed help text: Help.txt beside the executable, else ../share/sondrix/Help.txt
// relative to it; "" when neither exists.
QString HelpFilePath();

// The host command for `program` with `arguments`: the suite's own names map to this host's
// programs, any other name is looked up as given. nullopt with `reason` when nothing can run.
std::optional<HostCommand> MapToHost(const QString &program, const QStringList &arguments,
                                     int showWindow, QString *reason);

// The real StartProgram service.
bool StartProgramOnHost(const QString &program, const QStringList &arguments, int showWindow);

}  // namespace sondrix::platform::detail
