// The browser's folder tree: the file system's folders, read as they are expanded.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTreeView>

class QStandardItem;
class QStandardItemModel;

namespace sondrix::platform {

// A tree of every folder from "/" down, each level read by its bytes (the store's folder
// listing) only when it is first expanded and again on each later expand, links to folders
// included. Every name is shown, also one whose bytes are not UTF-8 (PathText keeps them, as
// the file list does). Folders whose name begins with "." are left out, except those on the
// way to the folder last given to setPath, so that a real home folder's tree is not crowded
// with settings folders. The selected folder is the tree's value.
class FolderTree : public QTreeView {
    Q_OBJECT
public:
    explicit FolderTree(QWidget *parent = nullptr);

    // The selected folder's absolute path (PathText of its bytes). Before anything is selected,
    // or when the folder asked for could not be selected, the folder last asked for with setPath
    // ("" when none).
    QString path() const;

    // Selects the folder `path` (PathBytes of it names it), opening the levels above it. Returns
    // false, and selects nothing, when `path` is not an existing folder. Selecting another
    // folder raises TreeDataChanged.
    bool setPath(const QString &path);

    // The names shown below the folder `path` (it is read first when it has not been), in their
    // order; empty when the tree does not show `path`.
    QStringList childNames(const QString &path);

    // The row of the folder `path`; invalid when the tree does not show it.
    QModelIndex indexOf(const QString &path);

signals:
    // The selected folder changed, by the user or by setPath.
    void TreeDataChanged();

private:
    // Reads the sub folders of `item` afresh, keeping the rows (and what is open below them) of
    // those still there.
    void load(QStandardItem *item);
    // The item of the folder `bytes`, reading the levels above it; nullptr when not shown.
    QStandardItem *itemOf(const QByteArray &bytes);

    QStandardItemModel *m_model;
    QString m_asked;
    QByteArray m_shownHidden;  // the folder whose way down keeps its dot-folders
};

}  // namespace sondrix::platform
