// The browser's folder tree: the file system's folders, read as they are expanded.
#include <sondrix/folder_tree.h>

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScrollBar>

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
    // The levels above a folder selected by setPath are read in the background, and each one
    // that arrives pushes the rows below it down: keep the folder in view until the user takes
    // the view over, so that it never jumps away from where the user put it.
    // The rows of a loaded level arrive, and are sorted, after directoryLoaded, so the folder
    // is put back in view on each of those changes too.
    const auto keepInView = [this] {
        if (m_keepInView && currentIndex().isValid())
            scrollTo(currentIndex(), QAbstractItemView::PositionAtCenter);
    };
    connect(m_model, &QFileSystemModel::directoryLoaded, this, keepInView);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, keepInView);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, keepInView);
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this] { m_keepInView = false; });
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
    scrollTo(index, QAbstractItemView::PositionAtCenter);
    m_keepInView = true;
    return true;
}

void FolderTree::mousePressEvent(QMouseEvent *event) {
    m_keepInView = false;
    QTreeView::mousePressEvent(event);
}

void FolderTree::wheelEvent(QWheelEvent *event) {
    m_keepInView = false;
    QTreeView::wheelEvent(event);
}

void FolderTree::keyPressEvent(QKeyEvent *event) {
    m_keepInView = false;
    QTreeView::keyPressEvent(event);
}

}  // namespace sondrix::platform
