// The browser's file list: the names of the files of one folder that match a pattern.
#include <sondrix/file_list.h>

#include <sondrix/store_bridge.h>

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QStringListModel>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace sondrix::platform {
namespace {

std::vector<QRegularExpression> PatternMatchers(const QString &pattern) {
    std::vector<QRegularExpression> matchers;
    for (const QString &part : pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        matchers.push_back(QRegularExpression::fromWildcard(part.trimmed(), Qt::CaseInsensitive));
    return matchers;
}

bool Matches(const std::vector<QRegularExpression> &matchers, const QString &name) {
    return std::any_of(matchers.begin(), matchers.end(),
                       [&](const QRegularExpression &m) { return m.match(name).hasMatch(); });
}

// Whether the entry names a regular file, following symbolic links. readdir gives the type with
// the name on the usual file systems, so only links and entries of unknown type cost a stat.
bool IsRegularFile(int dirFd, const dirent &entry) {
    if (entry.d_type == DT_REG)
        return true;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
        return false;
    struct stat st {};
    return fstatat(dirFd, entry.d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

std::optional<QStringList> ListFolder(const QString &folder, const QString &pattern,
                                      QString *reason) {
    DIR *dir = opendir(PathBytes(folder).constData());
    if (dir == nullptr) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    const std::vector<QRegularExpression> matchers = PatternMatchers(pattern);
    QStringList names;
    for (;;) {
        errno = 0;
        const dirent *entry = readdir(dir);
        if (entry == nullptr)
            break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const QString name = PathText(entry->d_name);
        if (Matches(matchers, name) && IsRegularFile(dirfd(dir), *entry))
            names.push_back(name);
    }
    const int readError = errno;
    closedir(dir);
    if (readError != 0) {
        *reason = QString::fromLocal8Bit(std::strerror(readError));
        return std::nullopt;
    }
    // By name regardless of case, as a desktop file list sorts; names that differ only in case
    // keep a fixed order.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int folded = QString::compare(a, b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    return names;
}

}  // namespace

FileList::FileList(QWidget *parent) : QListView(parent), m_model(new QStringListModel(this)) {
    setModel(m_model);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QAbstractItemView::clicked, this, &FileList::Click);
    connect(this, &QAbstractItemView::doubleClicked, this, &FileList::DblClick);
}

bool FileList::setPath(const QString &path, QString *reason) {
    QString why = QString::fromLocal8Bit(std::strerror(ENOENT));
    // An empty path would otherwise become the current folder.
    const QString folder =
        path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    std::optional<QStringList> names;
    if (!folder.isEmpty())
        names = ListFolder(folder, m_pattern, &why);
    if (!names) {
        if (reason != nullptr)
            *reason = why;
        return false;
    }
    m_path = folder;
    m_model->setStringList(*names);
    setCurrentIndex(QModelIndex());
    return true;
}

QString FileList::fileName() const {
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !selectionModel()->isSelected(current))
        return QString();
    return current.data().toString();
}

QStringList FileList::names() const {
    return m_model->stringList();
}

void FileList::keyPressEvent(QKeyEvent *event) {
    const QModelIndex before = currentIndex();
    QListView::keyPressEvent(event);
    if (currentIndex() != before && currentIndex().isValid())
        emit Click();
}

}  // namespace sondrix::platform
