// One folder's names as the windows list them: read by their bytes with the store's listing.
#include "folder_names.h"

#include <sondrix/folder_list.h>
#include <sondrix/store_bridge.h>

#include <QFileIconProvider>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

namespace sondrix::platform {
namespace {

// A regular expression matches no text that holds a lone surrogate, which is how a name keeps
// bytes that are not UTF-8: those match as any other character.
QString Matchable(const QString &name) {
    if (name.isValidUtf16())
        return name;
    QString text = name;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const bool pair =
            at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate();
        if (pair)
            ++at;
        else if (text[at].isSurrogate())
            text[at] = QChar::ReplacementCharacter;
    }
    return text;
}

}  // namespace

bool ListingOrder(const QByteArray &a, const QByteArray &b) {
    return FolderNameLess(a.toStdString(), b.toStdString());
}

NamePattern::NamePattern(const QString &patterns) {
    for (const QString &part : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        m_matchers.push_back(QRegularExpression::fromWildcard(part.trimmed(), Qt::CaseInsensitive));
}

bool NamePattern::matches(const QByteArray &name) const {
    const QString subject = Matchable(PathText(name));
    return std::any_of(m_matchers.begin(), m_matchers.end(),
                       [&](const QRegularExpression &m) { return m.match(subject).hasMatch(); });
}

std::optional<FolderNames> ListNames(const QByteArray &folder, const NamePattern *files,
                                     bool withFolders, QString *reason) {
    const int dir = open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        if (reason != nullptr)
            *reason = ErrorText(ErrorFromErrno(errno, {}));
        return std::nullopt;
    }
    const Result<FolderListing> listing =
        ListFolder(dir, folder.toStdString(), withFolders, [&](std::string_view name) {
            return files != nullptr
                   && files->matches(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
        });
    close(dir);
    if (!listing) {
        if (reason != nullptr)
            *reason = ErrorText(listing.error());
        return std::nullopt;
    }
    FolderNames names;
    for (const FolderEntry &entry : listing->waveFiles) {
        if (entry.kind == EntryKind::kFile)
            names.files.push_back(QByteArray::fromStdString(entry.name));
    }
    for (const std::vector<std::string> *kind : {&listing->folders, &listing->linkedFolders})
        for (const std::string &name : *kind)
            names.folders.push_back(QByteArray::fromStdString(name));
    std::sort(names.folders.begin(), names.folders.end(), ListingOrder);
    return names;
}

QByteArray ChildPath(const QByteArray &folder, const QByteArray &name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

bool ShowsFolder(const QByteArray &folder, const QByteArray &name, const QByteArray &keptHidden) {
    if (!name.startsWith('.'))
        return true;
    const QByteArray path = ChildPath(folder, name);
    return keptHidden == path || keptHidden.startsWith(path + '/');
}

const QIcon &FolderIcon() {
    static const QIcon icon = QFileIconProvider().icon(QAbstractFileIconProvider::Folder);
    return icon;
}

const QIcon &FileIcon() {
    static const QIcon icon = QFileIconProvider().icon(QAbstractFileIconProvider::File);
    return icon;
}

}  // namespace sondrix::platform
