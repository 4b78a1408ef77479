// Where the programs StartProgram runs are found: PATH, the programs' own folder, the help text.
#include <sondrix/programs.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace sondrix::platform {

bool IsExecutableFile(const QString &path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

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

}  // namespace sondrix::platform
