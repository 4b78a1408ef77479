// The browser's file list: the names of the files of one folder that match a pattern.
#include <sondrix/file_list.h>

#include "folder_names.h"

#include <sondrix/shared_folder.h>
#include <sondrix/store_bridge.h>

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QStringListModel>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace sondrix::platform {
namespace {

// The order of a listing, on the names' own bytes.
bool NameOrder(const QString &a, const QString &b) {
    return ListingOrder(PathBytes(a), PathBytes(b));
}

// The folder's regular files (links followed) whose names match, in the order every program
// lists a folder (the tag store's listing).
std::optional<QStringList> ListFolder(const QString &folder, const QString &pattern,
                                      QString *reason) {
    const NamePattern files(pattern);
    const std::optional<FolderNames> listing = ListNames(PathBytes(folder), &files, false, reason);
    if (!listing)
        return std::nullopt;
    QStringList names;
    names.reserve(static_cast<qsizetype>(listing->files.size()));
    for (const QByteArray &name : listing->files)
        names.push_back(PathText(name));
    return names;
}

}  // namespace

// What changes the names a folder lists: entries made, removed or renamed, and the folder itself
// going. A change inside a file (a tag written) changes no name.
constexpr std::uint32_t kNameChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO
                                       | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Long enough to take a copy of many files in a few listings, short enough to look immediate.
constexpr int kRelistDelayMs = 100;
// How often a shared folder is read again: a change another machine makes shows within it.
constexpr int kPollMs = 2000;

FileList::FileList(QWidget *parent) : QListView(parent), m_model(new QStringListModel(this)) {
    setModel(m_model);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QAbstractItemView::clicked, this, &FileList::Click);
    connect(this, &QAbstractItemView::doubleClicked, this, &FileList::DblClick);

    // The kernel's own watch, given the folder's bytes: QFileSystemWatcher would take the folder
    // as text and lose a name that is not UTF-8. Without it the list still lists, it only does
    // not follow.
    m_changes = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_changes >= 0) {
        m_changesReady = new QSocketNotifier(m_changes, QSocketNotifier::Read, this);
        connect(m_changesReady, &QSocketNotifier::activated, this, &FileList::readChanges);
    }
    m_relist.setSingleShot(true);
    m_relist.setInterval(kRelistDelayMs);
    connect(&m_relist, &QTimer::timeout, this, &FileList::relist);
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &FileList::relist);
}

FileList::~FileList() {
    // The notifier goes first: it must never watch a closed descriptor.
    delete m_changesReady;
    if (m_changes >= 0)
        ::close(m_changes);
}

bool FileList::setPath(const QString &path, QString *reason) {
    QString why = ErrorText(ErrorFromErrno(ENOENT, {}));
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
    watch(folder);
    // A share's own changes come through the watch too; those of other machines only by reading
    // the folder again.
    m_polls = ChangedBehindTheWatch(PathBytes(folder));
    if (m_polls && isVisible())
        m_poll.start();
    else
        m_poll.stop();
    return true;
}

void FileList::watch(const QString &folder) {
    if (m_changes < 0)
        return;
    if (m_watch >= 0)
        inotify_rm_watch(m_changes, m_watch);
    m_watch = inotify_add_watch(m_changes, PathBytes(folder).constData(), kNameChanges);
    m_movedFrom.clear();
    m_renamed.clear();
    m_relist.stop();
}

void FileList::showEvent(QShowEvent *event) {
    QListView::showEvent(event);
    if (m_polls) {
        // What changed while the list was hidden shows at once.
        relist();
        m_poll.start();
    }
}

void FileList::hideEvent(QHideEvent *event) {
    QListView::hideEvent(event);
    m_poll.stop();
}

void FileList::readChanges() {
    // Events are read whole, each a header and a NUL-padded name; the buffer is aligned for the
    // header as the kernel writes it.
    alignas(inotify_event) char buffer[16 * 1024];
    bool changed = false;
    for (;;) {
        const ssize_t got = read(m_changes, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // Changes were lost: the listing is read again all the same.
            if (event->mask & IN_Q_OVERFLOW) {
                changed = true;
                continue;
            }
            // Events of a folder listed before still arrive after its watch was removed.
            if (event->wd != m_watch)
                continue;
            if (event->mask & IN_IGNORED) {
                m_watch = -1;
                changed = true;
                continue;
            }
            const QString name = event->len > 0 ? PathText(QByteArray(event->name)) : QString();
            if (event->mask & IN_MOVED_FROM)
                m_movedFrom.insert(event->cookie, name);
            if (event->mask & IN_MOVED_TO) {
                if (const auto from = m_movedFrom.constFind(event->cookie);
                    from != m_movedFrom.constEnd())
                    m_renamed.insert(*from, name);
            }
            changed = true;
        }
    }
    if (changed && !m_relist.isActive())
        m_relist.start();
}

void FileList::relist() {
    const QString selected = fileName();
    QString ignored;
    // A folder that is gone lists no files.
    showNames(ListFolder(m_path, m_pattern, &ignored).value_or(QStringList()));
    if (!selected.isEmpty() && !names().contains(selected)) {
        // The view selects the next row in place of a removed one, which would leave Open File
        // on another file than the details show. A renamed file, perhaps renamed more than once,
        // stays selected under its last name; a file that has gone leaves nothing selected.
        QString name = selected;
        for (qsizetype hops = 0; hops < m_renamed.size() && m_renamed.contains(name); ++hops)
            name = m_renamed.value(name);
        const qsizetype row = names().indexOf(name);
        if (row >= 0)
            setCurrentIndex(m_model->index(static_cast<int>(row)));
        else
            selectionModel()->clearSelection();
    }
    m_movedFrom.clear();
    m_renamed.clear();
}

// Changes the rows to `names` (sorted as a listing is) by removing and inserting only the rows
// that differ, so that the selection, the focus row and the scroll position stay with their
// names.
void FileList::showNames(const QStringList &names) {
    const QStringList old = m_model->stringList();
    int row = 0;
    qsizetype was = 0, now = 0;
    const auto oldFirst = [&](qsizetype o, qsizetype n) {
        return n == names.size() || (o < old.size() && NameOrder(old[o], names[n]));
    };
    const auto newFirst = [&](qsizetype o, qsizetype n) {
        return o == old.size() || (n < names.size() && NameOrder(names[n], old[o]));
    };
    while (was < old.size() || now < names.size()) {
        if (oldFirst(was, now)) {
            qsizetype end = was;
            while (end < old.size() && oldFirst(end, now))
                ++end;
            m_model->removeRows(row, static_cast<int>(end - was));
            was = end;
        } else if (newFirst(was, now)) {
            qsizetype end = now;
            while (end < names.size() && newFirst(was, end))
                ++end;
            m_model->insertRows(row, static_cast<int>(end - now));
            for (; now < end; ++now)
                m_model->setData(m_model->index(row++), names[now]);
        } else {
            ++was;
            ++now;
            ++row;
        }
    }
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
    // Enter opens the selected file, as a double click on it does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !fileName().isEmpty()) {
        event->accept();
        emit DblClick();
        return;
    }
    const QModelIndex before = currentIndex();
    QListView::keyPressEvent(event);
    if (currentIndex() != before && currentIndex().isValid())
        emit Click();
}

}  // namespace sondrix::platform
