// The folder tree: selecting a folder at start, following the user's choice, lazy reading.
#include "folder_fixture.h"

#include <sondrix/folder_tree.h>

#include <QFileSystemModel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

using sondrix::platform::FolderTree;
using sondrix::test::MakeEntries;
using sondrix::test::TempDir;
using sondrix::test::ToQString;

namespace {

// Waits until the tree's model has read `folder`.
bool WaitLoaded(FolderTree &tree, const QString &folder) {
    QFileSystemModel *model = tree.fileSystemModel();
    const QModelIndex index = model->index(folder);
    if (model->canFetchMore(index))
        model->fetchMore(index);
    return QTest::qWaitFor([&] { return model->rowCount(index) > 0; }, 5000);
}

}  // namespace

class tst_FolderTree : public QObject {
    Q_OBJECT

private slots:
    void selectsFolderAtStart_data();
    void selectsFolderAtStart();
    void refusesWhatIsNoFolder_data();
    void refusesWhatIsNoFolder();
    void userChoiceRaisesTreeDataChanged();
    void listsOnlyFoldersAndReadsThemWhenExpanded();
    void keepsTheStartFolderInViewOnly();
};

void tst_FolderTree::selectsFolderAtStart_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("nested") << QStringLiteral("a/b");
    QTest::newRow("hidden") << QStringLiteral(".secret");
    QTest::newRow("blanks and quotes") << QStringLiteral("my \"music\" folder");
}

void tst_FolderTree::selectsFolderAtStart() {
    QFETCH(QString, folder);
    TempDir dir;
    const QString full = ToQString(dir.path()) + "/" + folder;
    QVERIFY(QDir().mkpath(full));

    FolderTree tree;
    QSignalSpy changes(&tree, &FolderTree::TreeDataChanged);
    QVERIFY(tree.setPath(full + "/"));
    QCOMPARE(tree.path(), full);
    QCOMPARE(changes.count(), 1);
    // The levels above it are opened so that the selection can be seen.
    for (QModelIndex up = tree.currentIndex().parent(); up.isValid(); up = up.parent())
        QVERIFY2(tree.isExpanded(up), qPrintable(tree.fileSystemModel()->filePath(up)));
}

void tst_FolderTree::refusesWhatIsNoFolder_data() {
    QTest::addColumn<QString>("entry");
    QTest::newRow("missing") << QStringLiteral("missing");
    QTest::newRow("a file") << QStringLiteral("a.wav");
}

void tst_FolderTree::refusesWhatIsNoFolder() {
    QFETCH(QString, entry);
    TempDir dir;
    MakeEntries(dir.path(), {"a.wav", "dir:ok"});
    FolderTree tree;
    QVERIFY(tree.setPath(ToQString(dir.path() / "ok")));

    const QString bad = ToQString(dir.path()) + "/" + entry;
    QVERIFY(!tree.setPath(bad));
    QVERIFY(!tree.currentIndex().isValid());
    // The path still says what was asked for, so that the list reports it.
    QCOMPARE(tree.path(), bad);
}

void tst_FolderTree::userChoiceRaisesTreeDataChanged() {
    TempDir dir;
    MakeEntries(dir.path(), {"dir:one", "dir:two"});
    const QString top = ToQString(dir.path());
    FolderTree tree;
    tree.resize(400, 600);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    QVERIFY(tree.setPath(top));
    tree.expand(tree.currentIndex());
    QVERIFY(WaitLoaded(tree, top));

    const QModelIndex two = tree.fileSystemModel()->index(top + "/two");
    tree.scrollTo(two);
    QSignalSpy changes(&tree, &FolderTree::TreeDataChanged);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(two).center());
    QCOMPARE(changes.count(), 1);
    QCOMPARE(tree.path(), top + "/two");

    QTest::keyClick(&tree, Qt::Key_Up);
    QCOMPARE(changes.count(), 2);
    QCOMPARE(tree.path(), top + "/one");
}

void tst_FolderTree::listsOnlyFoldersAndReadsThemWhenExpanded() {
    TempDir dir;
    MakeEntries(dir.path(), {"a.wav", "dir:sub", "sub/b.wav", "dir:sub/deep"});
    const QString top = ToQString(dir.path());
    FolderTree tree;
    QVERIFY(tree.setPath(top));
    QVERIFY(WaitLoaded(tree, top));
    QFileSystemModel *model = tree.fileSystemModel();
    const QModelIndex topIndex = model->index(top);
    QCOMPARE(model->rowCount(topIndex), 1);
    QCOMPARE(model->index(0, 0, topIndex).data().toString(), QStringLiteral("sub"));

    // "sub" is not read until someone opens it.
    const QModelIndex sub = model->index(top + "/sub");
    QCOMPARE(model->rowCount(sub), 0);
    QVERIFY(model->hasChildren(sub));
    tree.expand(sub);
    QVERIFY(WaitLoaded(tree, top + "/sub"));
    QCOMPARE(model->rowCount(sub), 1);
}

void tst_FolderTree::keepsTheStartFolderInViewOnly() {
    TempDir dir;
    const QString top = ToQString(dir.path());
    for (int i = 0; i < 60; ++i)
        QVERIFY(QDir().mkpath(top + QStringLiteral("/d%1/inner").arg(i, 2, 10, QLatin1Char('0'))));
    FolderTree tree;
    tree.resize(200, 200);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    QSignalSpy loaded(tree.fileSystemModel(), &QFileSystemModel::directoryLoaded);
    QVERIFY(tree.setPath(top + "/d55"));
    // Every level above arrives, and each arrival pushes the rows below it down.
    QTRY_VERIFY_WITH_TIMEOUT(loaded.contains(QVariantList{top}), 5000);
    QTRY_VERIFY(tree.viewport()->rect().contains(tree.visualRect(tree.currentIndex())));
    // ... and is still there once the rows of every level have arrived and been sorted.
    QTest::qWait(500);
    QVERIFY(tree.viewport()->rect().contains(tree.visualRect(tree.currentIndex())));

    // Once the user has moved the view, folders arriving later leave it where the user put it.
    tree.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    tree.expand(tree.fileSystemModel()->index(top + "/d00"));
    QTRY_VERIFY_WITH_TIMEOUT(loaded.contains(QVariantList{top + "/d00"}), 5000);
    QTest::qWait(100);
    QCOMPARE(tree.verticalScrollBar()->value(), 0);
}

QTEST_MAIN(tst_FolderTree)
#include "tst_folder_tree.moc"
