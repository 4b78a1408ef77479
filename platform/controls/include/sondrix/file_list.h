// The browser's file list: the names of the files of one folder that match a pattern.
#pragma once

#include <QHash>
#include <QListView>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>

class QSocketNotifier;
class QStringListModel;

namespace sondrix::platform {

// A list of file names, without their folder, sorted by name. Listing reads the folder's entries
// only (no size or tag of any file), so that folders of tens of thousands of files list at once.
// Every name is listed, also one whose bytes are not UTF-8 (PathText keeps them). The list
// follows its folder on disk: files added, removed or renamed there show within a moment, the
// selected file stays selected (under its new name when it was renamed), and no Click is raised.
// On a share (NFS, SMB, FUSE), where the kernel does not see what other machines change, the
// list also reads its folder again every 2 s while it is shown.
class FileList : public QListView {
    Q_OBJECT
public:
    explicit FileList(QWidget *parent = nullptr);
    ~FileList() override;

    // The folder listed, absolute and without a trailing "/" (except the root "/"); "" before the
    // first successful setPath.
    QString path() const { return m_path; }

    // Lists the folder `path` (relative paths are taken from the current folder) and selects no
    // file. Returns true when listed. When the folder cannot be read returns false, sets `reason`
    // to the system's reason, and leaves the list, its folder and its selection as they were.
    // Setting the same folder again lists it afresh.
    bool setPath(const QString &path, QString *reason = nullptr);

    // The selected file's name without folder, "" when none is selected.
    QString fileName() const;

    // Patterns separated by ";" ("*.wav" by default), matched regardless of case. Takes effect on
    // the next setPath.
    QString pattern() const { return m_pattern; }
    void setPattern(const QString &pattern) { m_pattern = pattern; }

    // The names listed now, in their order.
    QStringList names() const;

    // Whether the folder is read again at intervals while the list is shown, besides the
    // kernel's watch: true on a share.
    bool polls() const { return m_polls; }

signals:
    // The user chose a file: a mouse click on a name, or a move of the selection by key.
    void Click();
    // A double click on a name, or Enter on the selected name.
    void DblClick();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void watch(const QString &folder);
    void readChanges();
    void relist();
    void showNames(const QStringList &names);

    QStringListModel *m_model;
    QString m_path;
    QString m_pattern = QStringLiteral("*.wav");
    // The folder's changes, from the kernel: -1 when they cannot be followed.
    int m_changes = -1;
    int m_watch = -1;
    QSocketNotifier *m_changesReady = nullptr;
    // Gathers a burst of changes (a copy of many files) into one listing.
    QTimer m_relist;
    // Names moved away, by the kernel's cookie, and renames seen since the last listing.
    QHash<std::uint32_t, QString> m_movedFrom;
    QHash<QString, QString> m_renamed;
    // Reads a shared folder again while the list is shown.
    bool m_polls = false;
    QTimer m_poll;
};

}  // namespace sondrix::platform
