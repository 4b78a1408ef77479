// The browser's folder tree: the file system's folders, read as they are expanded.
#include "sondrix/folder_tree.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>

namespace sondrix::platform {

FolderTree::FolderTree(QWidget *parent) : QTreeView(parent), m_model(new QFileSystemModel(this)) {
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    m_model->setReadOnly(true);
    m_model->setRootPath(QDir::rootPath());
    setModel(m_model);
    for (int column = 1; column < m_model->columnCount(); ++column)
        hideColumn(column);
    header()->hide();
    setUniformRowHeights(true);
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current, const QModelIndex &previous) {
                if (current != previous)
                    emit TreeDataChanged();
            });
    // The levels above a selected folder are read in the background; keep it in view once they
    // have arrived, but do not pull the view back when the user opens some other folder.
    connect(m_model, &QFileSystemModel::directoryLoaded, this, [this](const QString &loaded) {
        const QString above = loaded.endsWith(QLatin1Char('/')) ? loaded : loaded + u'/';
        if (currentIndex().isValid() && path().startsWith(above))
            scrollTo(currentIndex());
    });
}

QString FolderTree::path() const {
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return m_asked;
    return m_model->filePath(current);
}

bool FolderTree::setPath(const QString &path) {
    const QFileInfo info(path);
    m_asked = path.isEmpty() ? QString() : QDir::cleanPath(info.absoluteFilePath());
    const QModelIndex index =
        m_asked.isEmpty() || !info.isDir() ? QModelIndex() : m_model->index(m_asked);
    if (!index.isValid()) {
        setCurrentIndex(QModelIndex());
        return false;
    }
    setCurrentIndex(index);
    scrollTo(index);
    return true;
}

}  // namespace sondrix::platform
