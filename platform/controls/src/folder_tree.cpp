// The browser's folder tree: the file system's folders, read by their bytes as they are expanded.
#include <sondrix/folder_tree.h>

#include "folder_names.h"

#include <sondrix/store_bridge.h>

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QStandardItemModel>

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace sondrix::platform {
namespace {

constexpr int kPathRole = Qt::UserRole + 1;    // the folder's path, the file system's bytes
constexpr int kNameRole = Qt::UserRole + 2;    // its name's bytes
constexpr int kLoadedRole = Qt::UserRole + 3;  // whether its sub folders have been read

QStandardItem *MakeItem(const QByteArray &path, const QByteArray &name) {
    auto *item = new QStandardItem(FolderIcon(), PathText(name));
    item->setData(path, kPathRole);
    item->setData(name, kNameRole);
    item->setData(false, kLoadedRole);
    item->setEditable(false);
    return item;
}

// A folder not yet read may have sub folders: the view offers to open it, and opening it reads
// it.
class FolderModel : public QStandardItemModel {
public:
    FolderModel(std::function<void(QStandardItem *)> load, QObject *parent)
        : QStandardItemModel(parent), m_load(std::move(load)) {}

    bool hasChildren(const QModelIndex &parent) const override {
        return canFetchMore(parent) || QStandardItemModel::hasChildren(parent);
    }
    bool canFetchMore(const QModelIndex &parent) const override {
        return parent.isValid() && !parent.data(kLoadedRole).toBool();
    }
    void fetchMore(const QModelIndex &parent) override {
        if (QStandardItem *item = itemFromIndex(parent))
            m_load(item);
    }

private:
    std::function<void(QStandardItem *)> m_load;
};

}  // namespace

FolderTree::FolderTree(QWidget *parent)
    : QTreeView(parent),
      m_model(new FolderModel([this](QStandardItem *item) { load(item); }, this)) {
    m_model->appendRow(MakeItem(QByteArrayLiteral("/"), QByteArrayLiteral("/")));
    // The header is hidden, yet a screen reader meets it.
    m_model->setHorizontalHeaderLabels({QStringLiteral("Folders")});
    setModel(m_model);
    header()->hide();
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current, const QModelIndex &previous) {
                if (current != previous)
                    emit TreeDataChanged();
            });
    // A folder is read each time it is opened: folders made or removed since show.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        if (QStandardItem *item = m_model->itemFromIndex(index))
            load(item);
    });
}

void FolderTree::load(QStandardItem *item) {
    const QByteArray folder = item->data(kPathRole).toByteArray();
    // A folder that cannot be read shows no sub folders.
    std::vector<QByteArray> names;
    if (std::optional<FolderNames> listing = ListNames(folder, nullptr, true)) {
        for (QByteArray &name : listing->folders) {
            if (ShowsFolder(folder, name, m_shownHidden))
                names.push_back(std::move(name));
        }
    }
    item->setData(true, kLoadedRole);
    // Rows still there stay, with what is open below them; the others go or come in order.
    int row = 0;
    std::size_t next = 0;
    while (row < item->rowCount() || next < names.size()) {
        const QByteArray shown =
            row < item->rowCount() ? item->child(row)->data(kNameRole).toByteArray() : QByteArray();
        if (row < item->rowCount() && (next == names.size() || ListingOrder(shown, names[next]))) {
            item->removeRow(row);
        } else if (row == item->rowCount() || ListingOrder(names[next], shown)) {
            item->insertRow(row++, MakeItem(ChildPath(folder, names[next]), names[next]));
            ++next;
        } else {
            ++row;
            ++next;
        }
    }
}

QStandardItem *FolderTree::itemOf(const QByteArray &bytes) {
    if (!bytes.startsWith('/'))
        return nullptr;
    QStandardItem *item = m_model->item(0);
    for (const QByteArray &name : bytes.split('/')) {
        if (name.isEmpty())
            continue;
        QStandardItem *found = nullptr;
        // A level read before may have left out a dot-folder that is now on the way.
        for (int tries = 0; tries < 2 && !found; ++tries) {
            if (tries > 0 || !item->data(kLoadedRole).toBool())
                load(item);
            for (int row = 0; row < item->rowCount() && !found; ++row)
                if (item->child(row)->data(kNameRole).toByteArray() == name)
                    found = item->child(row);
        }
        if (!found)
            return nullptr;
        item = found;
    }
    return item;
}

QString FolderTree::path() const {
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return m_asked;
    return PathText(current.data(kPathRole).toByteArray());
}

bool FolderTree::setPath(const QString &path) {
    m_asked = path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QByteArray bytes = PathBytes(m_asked);
    struct stat st {};
    QStandardItem *item = nullptr;
    if (!bytes.isEmpty() && ::stat(bytes.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        m_shownHidden = bytes;
        item = itemOf(bytes);
    }
    if (item == nullptr) {
        setCurrentIndex(QModelIndex());
        return false;
    }
    // Opening a level reads it again, which may move the rows below it.
    const QPersistentModelIndex index = item->index();
    for (QPersistentModelIndex up = index.parent(); up.isValid(); up = up.parent())
        expand(up);
    if (!index.isValid()) {
        setCurrentIndex(QModelIndex());
        return false;
    }
    setCurrentIndex(index);
    scrollTo(index, QAbstractItemView::PositionAtCenter);
    return true;
}

QStringList FolderTree::childNames(const QString &path) {
    QStringList names;
    QStandardItem *item = itemOf(PathBytes(path));
    if (item == nullptr)
        return names;
    if (!item->data(kLoadedRole).toBool())
        load(item);
    for (int row = 0; row < item->rowCount(); ++row)
        names << item->child(row)->text();
    return names;
}

QModelIndex FolderTree::indexOf(const QString &path) {
    QStandardItem *item = itemOf(PathBytes(path));
    return item ? item->index() : QModelIndex();
}

}  // namespace sondrix::platform
