// The file list: which names a folder lists, in which order, and how selection and failures
// behave.
#include "qt_support.h"

#include <sondrix/file_list.h>

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace sondrix::platform {
namespace {

using test::MakeEntries;
using test::TempDir;
using test::ToQString;

// A fresh folder holding `entries`, listed on screen so that clicks and keys reach the list.
struct ShownList {
    TempDir dir;
    FileList list;

    explicit ShownList(const QStringList &entries) {
        MakeEntries(dir.path(), entries);
        list.setPath(ToQString(dir.path()));
        list.show();
    }
    bool exposed() {
        return list.path() == ToQString(dir.path()) && QTest::qWaitForWindowExposed(&list);
    }
    QPoint rowCentre(int row) const {
        return list.visualRect(list.model()->index(row, 0)).center();
    }
    void clickRow(int row) {
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rowCentre(row));
    }
};

struct ListingRow : test::NamedRow {
    QStringList entries;
    QString pattern;
    QStringList expected;
};

class Listing : public testing::TestWithParam<ListingRow> {};

TEST_P(Listing, ListsMatchingFilesByName) {
    const ListingRow &row = GetParam();
    TempDir dir;
    MakeEntries(dir.path(), row.entries);

    FileList list;
    list.setPattern(row.pattern);
    QString reason;
    ASSERT_TRUE(list.setPath(ToQString(dir.path()), &reason)) << reason.toStdString();
    EXPECT_EQ(list.names(), row.expected);
    EXPECT_EQ(list.fileName(), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Folders, Listing,
    testing::Values(
        ListingRow{"EmptyFolder", {}, "*.wav", {}},
        ListingRow{"ExtensionInAnyCase",
                   {"a.wav", "B.WAV", "c.Wav", "d.txt", "e.wave", "f.wav.bak", "wav"},
                   "*.wav",
                   {"a.wav", "B.WAV", "c.Wav"}},
        ListingRow{"HiddenFilesListed",
                   {".hidden.wav", "visible.wav", ".wav"},
                   "*.wav",
                   {".hidden.wav", ".wav", "visible.wav"}},
        ListingRow{"SortedByNameRegardlessOfCase",
                   {"b.wav", "a.wav", "C.wav", "A.wav", "ab.wav"},
                   "*.wav",
                   {"A.wav", "a.wav", "ab.wav", "b.wav", "C.wav"}},
        ListingRow{"OnlyRegularFilesLinksFollowed",
                   {"real.wav", "dir:folder.wav", "fifo:pipe.wav", "link:ok.wav>real.wav",
                    "link:dead.wav>missing.wav", "link:dirlink.wav>folder.wav"},
                   "*.wav",
                   {"ok.wav", "real.wav"}},
        ListingRow{"BlanksQuotesDashesNonAscii",
                   {"my song.wav", "say \"hi\".wav", "-dash.wav", "it's.wav", "Ünïcødé.wav"},
                   "*.wav",
                   {"-dash.wav", "it's.wav", "my song.wav", "say \"hi\".wav", "Ünïcødé.wav"}},
        ListingRow{
            "SeveralPatterns", {"a.wav", "b.aif", "c.mp3"}, "*.wav;*.AIF", {"a.wav", "b.aif"}}),
    test::RowName());

struct BadFolderRow : test::NamedRow {
    const char *badPath;  // in the test folder; "" for an empty path
    const char *reason;
};

class BadFolder : public testing::TestWithParam<BadFolderRow> {};

TEST_P(BadFolder, KeepsTheListItsFolderAndItsSelection) {
    TempDir dir;
    MakeEntries(dir.path(), {"a.wav", "b.wav"});
    FileList list;
    list.show();
    ASSERT_TRUE(list.setPath(ToQString(dir.path())));
    list.setCurrentIndex(list.model()->index(1, 0));

    const std::string badPath = GetParam().badPath;
    const QString bad = badPath.empty() ? QString() : ToQString(dir / badPath);
    QString why;
    EXPECT_FALSE(list.setPath(bad, &why));
    EXPECT_EQ(why, QString::fromUtf8(GetParam().reason));
    EXPECT_EQ(list.path(), ToQString(dir.path()));
    EXPECT_EQ(list.names(), (QStringList{"a.wav", "b.wav"}));
    EXPECT_EQ(list.fileName(), QStringLiteral("b.wav"));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, BadFolder,
    testing::Values(BadFolderRow{"MissingFolder", "missing", "No such file or directory"},
                    BadFolderRow{"AFileNotAFolder", "a.wav", "Not a directory"},
                    BadFolderRow{"EmptyPath", "", "No such file or directory"}),
    test::RowName());

TEST(FileList, PathIsAbsoluteWithoutTrailingSlash) {
    TempDir dir;
    MakeEntries(dir.path(), {"dir:sub", "sub/x.wav"});
    FileList list;
    ASSERT_TRUE(list.setPath(ToQString(dir.path()) + "/sub/"));
    EXPECT_EQ(list.path(), ToQString(dir.path() / "sub"));
    ASSERT_TRUE(list.setPath(ToQString(dir.path()) + "/sub/.."));
    EXPECT_EQ(list.path(), ToQString(dir.path()));
    ASSERT_TRUE(list.setPath(QStringLiteral("/")));
    EXPECT_EQ(list.path(), QStringLiteral("/"));

    ASSERT_TRUE(QDir::setCurrent(ToQString(dir.path())));
    EXPECT_TRUE(list.setPath(QStringLiteral("sub")));
    QDir::setCurrent(QDir::rootPath());
    EXPECT_EQ(list.path(), ToQString(dir.path() / "sub"));
    EXPECT_EQ(list.names(), QStringList{"x.wav"});
}

TEST(FileList, RelistingShowsNewFilesAndClearsSelection) {
    TempDir dir;
    MakeEntries(dir.path(), {"a.wav"});
    FileList list;
    list.show();
    ASSERT_TRUE(list.setPath(ToQString(dir.path())));
    list.setCurrentIndex(list.model()->index(0, 0));
    ASSERT_EQ(list.fileName(), QStringLiteral("a.wav"));

    MakeEntries(dir.path(), {"b.wav"});
    ASSERT_TRUE(list.setPath(ToQString(dir.path())));
    EXPECT_EQ(list.names(), (QStringList{"a.wav", "b.wav"}));
    EXPECT_EQ(list.fileName(), QString());
}

TEST(FileList, ClickSelectsAndSignals) {
    ShownList shown({"a.wav", "b.wav", "c.wav"});
    ASSERT_TRUE(shown.exposed());
    QSignalSpy clicks(&shown.list, &FileList::Click);

    shown.clickRow(1);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(shown.list.fileName(), QStringLiteral("b.wav"));

    // The same name again is a new click: the details are read afresh.
    shown.clickRow(1);
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(shown.list.fileName(), QStringLiteral("b.wav"));
}

TEST(FileList, KeyMoveSignalsClick) {
    ShownList shown({"a.wav", "b.wav"});
    ASSERT_TRUE(shown.exposed());
    shown.list.setCurrentIndex(shown.list.model()->index(0, 0));
    QSignalSpy clicks(&shown.list, &FileList::Click);

    QTest::keyClick(&shown.list, Qt::Key_Down);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(shown.list.fileName(), QStringLiteral("b.wav"));
    // At the end of the list the selection does not move, so nothing is chosen anew.
    QTest::keyClick(&shown.list, Qt::Key_Down);
    EXPECT_EQ(clicks.count(), 1);
}

TEST(FileList, DoubleClickSignals) {
    ShownList shown({"a.wav", "b.wav"});
    ASSERT_TRUE(shown.exposed());
    QSignalSpy doubleClicks(&shown.list, &FileList::DblClick);

    // A real double click is a click followed by the double-click event.
    shown.clickRow(0);
    QTest::mouseDClick(shown.list.viewport(), Qt::LeftButton, {}, shown.rowCentre(0));
    EXPECT_EQ(doubleClicks.count(), 1);
    EXPECT_EQ(shown.list.fileName(), QStringLiteral("a.wav"));
}

}  // namespace
}  // namespace sondrix::platform
