// One folder's names as the windows list them: read by their bytes with the store's listing.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QRegularExpression>
#include <QString>

#include <optional>
#include <vector>

namespace sondrix::platform {

// File-name patterns separated by ";" ("*.wav;*.wave"), each matched as a wildcard regardless of
// case. A byte of a name that is not UTF-8 matches as any other character does.
class NamePattern {
public:
    explicit NamePattern(const QString &patterns);
    bool matches(const QByteArray &name) const;

private:
    std::vector<QRegularExpression> m_matchers;
};

struct FolderNames {
    // The sub folders and the links to folders, together in the order of a listing.
    std::vector<QByteArray> folders;
    // The regular files (links followed) that the pattern matched, in the order of a listing.
    std::vector<QByteArray> files;
};

// Lists the folder `folder` (the file system's bytes): its files that `files` matches (none
// when it is null) and, when `withFolders`, its sub folders. Reads the folder's entries only,
// never opening a file. Returns nullopt, with `reason` (when given) set to the store's words for
// the system's reason, when the folder cannot be opened or read.
std::optional<FolderNames> ListNames(const QByteArray &folder, const NamePattern *files,
                                     bool withFolders, QString *reason = nullptr);

// The order of a listing (the store's FolderNameLess) on names' bytes.
bool ListingOrder(const QByteArray &a, const QByteArray &b);

// `name` inside `folder`, with one "/" between them.
QByteArray ChildPath(const QByteArray &folder, const QByteArray &name);

// Whether the sub folder `name` of `folder` is shown: a dot-folder (".cache") only when it is
// `keptHidden` or lies on the way down to it, so that a home folder is not crowded with settings
// folders while a folder asked for inside one still shows.
bool ShowsFolder(const QByteArray &folder, const QByteArray &name, const QByteArray &keptHidden);

// The desktop theme's icons of a folder and of a file.
const QIcon &FolderIcon();
const QIcon &FileIcon();

}  // namespace sondrix::platform
