// Builds small folders for the browser tests from one line per entry.
#include "folder_fixture.h"

#include <QFile>

#include <sys/stat.h>

#include <stdexcept>

namespace sondrix::test {

void MakeEntries(const std::filesystem::path &folder, const QStringList &entries) {
    // Entries are made in the order given, so a folder must come before its contents: "dir:sub",
    // then "sub/inner.wav".
    for (const QString &entry : entries) {
        const QString kind = entry.section(QLatin1Char(':'), 0, 0);
        // The rest keeps any further colons, so "dir:a:b" makes a folder named "a:b". A plain file
        // name cannot contain one, as it would be read as a kind.
        const QString rest = entry.section(QLatin1Char(':'), 1);
        if (!entry.contains(QLatin1Char(':'))) {
            WriteFileBytes(folder / ToPath(entry), MakeWave());
        } else if (kind == QLatin1String("dir")) {
            std::filesystem::create_directory(folder / ToPath(rest));
        } else if (kind == QLatin1String("fifo")) {
            if (mkfifo((folder / ToPath(rest)).c_str(), 0600) != 0)
                throw std::runtime_error("mkfifo failed");
        } else if (kind == QLatin1String("link")) {
            // For "link:a>b" this makes a link named "a" holding the text "b". The target need not
            // exist, so dangling links can be built.
            std::filesystem::create_symlink(ToPath(rest.section(QLatin1Char('>'), 1)),
                                            folder / ToPath(rest.section(QLatin1Char('>'), 0, 0)));
        } else {
            // A mistyped kind throws, so a test cannot run on a folder that lacks an entry.
            throw std::runtime_error("unknown entry kind");
        }
    }
}

QString ToQString(const std::filesystem::path &path) {
    return QFile::decodeName(path.c_str());
}

std::filesystem::path ToPath(const QString &path) {
    // Names pass through Qt's file name encoding in both directions, so this must stay the
    // counterpart of ToQString.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

}  // namespace sondrix::test
