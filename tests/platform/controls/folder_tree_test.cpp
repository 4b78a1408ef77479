// The folder tree: selecting a folder at start, following the user's choice, lazy reading, every
// name by its bytes, dot-folders left out.
#include "qt_support.h"

#include <sondrix/folder_tree.h>

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace sondrix::platform {
namespace {

using test::MakeEntries;
using test::TempDir;
using test::ToQString;

// A Latin-1 folder name, its bytes not UTF-8.
const QString kLatin1Folder = QStringLiteral("Ordner-") + QChar(0xDCE4) + QChar(0xDCF6);

struct StartRow : test::NamedRow {
    QStringList entries;  // made in the test folder
    QString folder;       // selected, in the test folder
};

class StartFolder : public testing::TestWithParam<StartRow> {};

TEST_P(StartFolder, IsSelectedWithTheLevelsAboveItOpen) {
    TempDir dir;
    MakeEntries(dir.path(), GetParam().entries);
    const QString full = ToQString(dir.path()) + "/" + GetParam().folder;

    FolderTree tree;
    QSignalSpy changes(&tree, &FolderTree::TreeDataChanged);
    ASSERT_TRUE(tree.setPath(full + "/"));
    EXPECT_EQ(tree.path(), full);
    EXPECT_EQ(test::ToPath(tree.path()), dir / test::ToPath(GetParam().folder));
    EXPECT_EQ(changes.count(), 1);
    // The levels above it are opened so that the selection can be seen.
    for (QModelIndex up = tree.currentIndex().parent(); up.isValid(); up = up.parent())
        EXPECT_TRUE(tree.isExpanded(up)) << up.data().toString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Folders, StartFolder,
    testing::Values(
        StartRow{"Nested", {"dir:a", "dir:a/b"}, "a/b"},
        StartRow{"Hidden", {"dir:.secret"}, ".secret"},
        StartRow{"InsideAHidden", {"dir:.local", "dir:.local/share"}, ".local/share"},
        StartRow{"BlanksAndQuotes", {"dir:my \"music\" folder"}, "my \"music\" folder"},
        StartRow{"NameNotUtf8", {"dir:" + kLatin1Folder}, kLatin1Folder},
        StartRow{"ThroughALink", {"dir:real", "dir:real/in", "link:music>real"}, "music/in"}),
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

// A tree shown on the screen, on `folder`.
bool ShowOn(FolderTree &tree, const QString &folder) {
    tree.resize(400, 600);
    tree.show();
    return QTest::qWaitForWindowExposed(&tree) && tree.setPath(folder);
}

TEST(FolderTree, UserChoiceRaisesTreeDataChanged) {
    TempDir dir;
    MakeEntries(dir.path(), {"dir:one", "dir:two"});
    const QString top = ToQString(dir.path());
    FolderTree tree;
    ASSERT_TRUE(ShowOn(tree, top));
    tree.expand(tree.currentIndex());

    const QModelIndex two = tree.indexOf(top + "/two");
    ASSERT_TRUE(two.isValid());
    tree.scrollTo(two);
    QSignalSpy changes(&tree, &FolderTree::TreeDataChanged);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(two).center());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(tree.path(), top + "/two");

    QTest::keyClick(&tree, Qt::Key_Up);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(tree.path(), top + "/one");
}

TEST(FolderTree, AFolderNotUtf8IsReachedByKeysWithItsBytes) {
    TempDir dir;
    MakeEntries(dir.path(), {"dir:" + kLatin1Folder});
    const QString top = ToQString(dir.path());
    FolderTree tree;
    ASSERT_TRUE(ShowOn(tree, top));
    tree.setFocus();

    QTest::keyClick(&tree, Qt::Key_Right);  // opens the folder
    QTest::keyClick(&tree, Qt::Key_Down);   // to its one sub folder

    EXPECT_EQ(test::ToPath(tree.path()), dir / "Ordner-\xE4\xF6");
    EXPECT_EQ(tree.currentIndex().data().toString(), kLatin1Folder);
}

TEST(FolderTree, ListsOnlyFoldersAndReadsThemWhenExpanded) {
    TempDir dir;
    MakeEntries(dir.path(), {"a.wav", "dir:sub", "sub/b.wav", "dir:sub/deep", "link:up>..",
                             "link:gone>nothing", "link:file>a.wav"});
    const QString top = ToQString(dir.path());
    FolderTree tree;
    ASSERT_TRUE(tree.setPath(top));
    // A link to a folder is a folder of the tree; links to files or to nothing are not.
    EXPECT_EQ(tree.childNames(top), (QStringList{"sub", "up"}));

    // "sub" is not read until someone opens it, and offers to be opened until then.
    const QModelIndex sub = tree.indexOf(top + "/sub");
    ASSERT_TRUE(sub.isValid());
    EXPECT_EQ(tree.model()->rowCount(sub), 0);
    EXPECT_TRUE(tree.model()->hasChildren(sub));
    tree.expand(sub);
    EXPECT_EQ(tree.model()->rowCount(sub), 1);
}

TEST(FolderTree, AFolderOpenedAgainIsReadAgain) {
    TempDir dir;
    MakeEntries(dir.path(), {"dir:a", "dir:b", "dir:b/inner"});
    const QString top = ToQString(dir.path());
    FolderTree tree;
    ASSERT_TRUE(tree.setPath(top + "/b/inner"));
    const QModelIndex topIndex = tree.indexOf(top);
    tree.collapse(topIndex);
    MakeEntries(dir.path(), {"dir:c"});
    std::filesystem::remove(dir / "a");

    tree.expand(topIndex);

    EXPECT_EQ(tree.childNames(top), (QStringList{"b", "c"}));
    EXPECT_TRUE(tree.isExpanded(tree.indexOf(top + "/b"))) << "what was open below stays open";
    EXPECT_EQ(tree.path(), top + "/b/inner");
}

// A home folder's settings folders crowd the tree; only those on the way to the folder the
// tree opens on are shown.
struct DotRow : test::NamedRow {
    QString start;  // in the test folder
    QStringList shown;
};

class DotFolders : public testing::TestWithParam<DotRow> {};

TEST_P(DotFolders, AreLeftOutUnlessOnTheWay) {
    TempDir dir;
    MakeEntries(dir.path(), {"dir:.cache", "dir:.config", "dir:.local", "dir:.local/share",
                             "dir:Music", "dir:.hidden.wav.d"});
    const QString top = ToQString(dir.path());
    FolderTree tree;
    ASSERT_TRUE(tree.setPath(top + "/" + GetParam().start));
    EXPECT_EQ(tree.childNames(top), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, DotFolders,
    testing::Values(DotRow{"Home", "", {"Music"}}, DotRow{"Music", "Music", {"Music"}},
                    DotRow{"InsideADotFolder", ".local/share", {".local", "Music"}},
                    DotRow{"TheDotFolderItself", ".config", {".config", "Music"}}),
    test::RowName());

}  // namespace
}  // namespace sondrix::platform
