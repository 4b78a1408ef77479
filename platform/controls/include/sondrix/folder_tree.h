// The browser's folder tree: the file system's folders, read as they are expanded.
#pragma once

#include <QString>
#include <QTreeView>

class QFileSystemModel;

namespace sondrix::platform {

// A tree of every folder from "/" down, hidden folders included, each level read only when it
// is first expanded. The selected folder is the tree's value.
class FolderTree : public QTreeView {
    Q_OBJECT
public:
    explicit FolderTree(QWidget *parent = nullptr);

    // The selected folder's absolute path. Before anything is selected, or when the folder asked
    // for could not be selected, the folder last asked for with setPath ("" when none).
    QString path() const;

    // Selects the folder `path`, opening the levels above it. Returns false, and selects nothing,
    // when `path` is not an existing folder. Selecting another folder raises TreeDataChanged.
    bool setPath(const QString &path);

    QFileSystemModel *fileSystemModel() const { return m_model; }

signals:
    // The selected folder changed, by the user or by setPath.
    void TreeDataChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QFileSystemModel *m_model;
    QString m_asked;
    bool m_keepInView = false;  // until the user moves the view
};

}  // namespace sondrix::platform
