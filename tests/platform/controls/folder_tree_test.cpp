// The folder tree: selecting a folder at start, following the user's choice, lazy reading.
#include "qt_support.h"

#include <sondrix/folder_tree.h>

#include <QDir>
#include <QFileSystemModel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace sondrix::platform {
namespace {

using test::MakeEntries;
using test::TempDir;
using test::ToQString;

// Waits until the tree's model has read `folder`.
bool WaitLoaded(FolderTree &tree, const QString &folder) {
    QFileSystemModel *model = tree.fileSystemModel();
    const QModelIndex index = model->index(folder);
    if (model->canFetchMore(index))
        model->fetchMore(index);
    return QTest::qWaitFor([&] { return model->rowCount(index) > 0; }, 5000);
}

struct StartRow : test::NamedRow {
    const char *folder;  // in the test folder
};

class StartFolder : public testing::TestWithParam<StartRow> {};

TEST_P(StartFolder, IsSelectedWithTheLevelsAboveItOpen) {
    TempDir dir;
    const QString full = ToQString(dir.path()) + "/" + QString::fromUtf8(GetParam().folder);
    ASSERT_TRUE(QDir().mkpath(full));

    FolderTree tree;
    QSignalSpy changes(&tree, &FolderTree::TreeDataChanged);
    ASSERT_TRUE(tree.setPath(full + "/"));
    EXPECT_EQ(tree.path(), full);
    EXPECT_EQ(changes.count(), 1);
    // The levels above it are opened so that the selection can be seen.
    for (QModelIndex up = tree.currentIndex().parent(); up.isValid(); up = up.parent())
        EXPECT_TRUE(tree.isExpanded(up)) << tree.fileSystemModel()->filePath(up).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Folders, StartFolder,
                         testing::Values(StartRow{"Nested", "a/b"}, StartRow{"Hidden", ".secret"},
                                         StartRow{"BlanksAndQuotes", "my \"music\" folder"}),
                         test::RowName());

struct RefusedRow : test::NamedRow {
    const char *entry;
};

class NoFolder : public testing::TestWithParam<RefusedRow> {};

TEST_P(NoFolder, IsRefusedAndSelectsNothing) {
    TempDir dir;
    MakeEntries(dir.path(), {"a.wav", "dir:ok"});
    FolderTree tree;
    ASSERT_TRUE(tree.setPath(ToQString(dir.path() / "ok")));

    const QString bad = ToQString(dir.path()) + "/" + QString::fromUtf8(GetParam().entry);
    EXPECT_FALSE(tree.setPath(bad));
    EXPECT_FALSE(tree.currentIndex().isValid());
    // The path still says what was asked for, so that the list reports it.
    EXPECT_EQ(tree.path(), bad);
}

INSTANTIATE_TEST_SUITE_P(Entries, NoFolder,
                         testing::Values(RefusedRow{"Missing", "missing"},
                                         RefusedRow{"AFile", "a.wav"}),
                         test::RowName());

TEST(FolderTree, UserChoiceRaisesTreeDataChanged) {
    TempDir dir;
    MakeEntries(dir.path(), {"dir:one", "dir:two"});
    const QString top = ToQString(dir.path());
    FolderTree tree;
    tree.resize(400, 600);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    ASSERT_TRUE(tree.setPath(top));
    tree.expand(tree.currentIndex());
    ASSERT_TRUE(WaitLoaded(tree, top));

    const QModelIndex two = tree.fileSystemModel()->index(top + "/two");
    tree.scrollTo(two);
    QSignalSpy changes(&tree, &FolderTree::TreeDataChanged);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(two).center());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(tree.path(), top + "/two");

    QTest::keyClick(&tree, Qt::Key_Up);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(tree.path(), top + "/one");
}

TEST(FolderTree, ListsOnlyFoldersAndReadsThemWhenExpanded) {
    TempDir dir;
    MakeEntries(dir.path(), {"a.wav", "dir:sub", "sub/b.wav", "dir:sub/deep"});
    const QString top = ToQString(dir.path());
    FolderTree tree;
    ASSERT_TRUE(tree.setPath(top));
    ASSERT_TRUE(WaitLoaded(tree, top));
    QFileSystemModel *model = tree.fileSystemModel();
    const QModelIndex topIndex = model->index(top);
    EXPECT_EQ(model->rowCount(topIndex), 1);
    EXPECT_EQ(model->index(0, 0, topIndex).data().toString(), QStringLiteral("sub"));

    // "sub" is not read until someone opens it.
    const QModelIndex sub = model->index(top + "/sub");
    EXPECT_EQ(model->rowCount(sub), 0);
    EXPECT_TRUE(model->hasChildren(sub));
    tree.expand(sub);
    ASSERT_TRUE(WaitLoaded(tree, top + "/sub"));
    EXPECT_EQ(model->rowCount(sub), 1);
}

TEST(FolderTree, KeepsTheStartFolderInViewOnly) {
    TempDir dir;
    const QString top = ToQString(dir.path());
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(
            QDir().mkpath(top + QStringLiteral("/d%1/inner").arg(i, 2, 10, QLatin1Char('0'))));
    FolderTree tree;
    tree.resize(200, 200);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    QSignalSpy loaded(tree.fileSystemModel(), &QFileSystemModel::directoryLoaded);
    ASSERT_TRUE(tree.setPath(top + "/d55"));
    const auto inView = [&] {
        return tree.viewport()->rect().contains(tree.visualRect(tree.currentIndex()));
    };
    // Every level above arrives, and each arrival pushes the rows below it down.
    EXPECT_TRUE(QTest::qWaitFor([&] { return loaded.contains(QVariantList{top}); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor(inView, 5000));
    // ... and is still there once the rows of every level have arrived and been sorted.
    QTest::qWait(500);
    EXPECT_TRUE(inView());

    // Once the user has moved the view, folders arriving later leave it where the user put it.
    tree.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    tree.expand(tree.fileSystemModel()->index(top + "/d00"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return loaded.contains(QVariantList{top + "/d00"}); }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(tree.verticalScrollBar()->value(), 0);
}

}  // namespace
}  // namespace sondrix::platform
