// The file list: which names a folder lists, in which order, and how selection and failures
// behave.
#include "qt_support.h"

#include <sondrix/file_list.h>

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace sondrix::platform {
namespace {

using test::MakeEntries;
using test::TempDir;
using test::ToQString;
namespace fs = std::filesystem;
// Kept at namespace scope so that the capture-free lambda in the FollowsTheFolder table can use it
// as well as the rows themselves.
const QString kLatin1Name = test::Latin1Name();

// A fresh folder holding `entries`, listed on screen so that clicks and keys reach the list.
struct ShownList {
    // Declared before the list, so it is built first and destroyed last: the list is gone before
    // the object that stands for its folder.
    TempDir dir;
    FileList list;

    explicit ShownList(const QStringList &entries) {
        MakeEntries(dir.path(), entries);
        list.setPath(ToQString(dir.path()));
        list.show();
    }
    // The constructor drops the result of setPath(), so a refused folder shows up here, where
    // path() would differ from the one asked for. Tests assert this before they click, because
    // rowCentre() needs rows that are laid out on screen.
    bool exposed() {
        return list.path() == ToQString(dir.path()) && QTest::qWaitForWindowExposed(&list);
    }
    // visualRect() answers in viewport coordinates, which is why clicks go to list.viewport() and
    // not to the list itself.
    QPoint rowCentre(int row) const {
        return list.visualRect(list.model()->index(row, 0)).center();
    }
    void clickRow(int row) {
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rowCentre(row));
    }
};

// The first string of each table row initialises the NamedRow base; the fields below follow in
// their declared order.
struct ListingRow : test::NamedRow {
    QStringList entries;
    QString pattern;
    // Compared as a list, so the order counts as much as the names do.
    QStringList expected;
};

class Listing : public testing::TestWithParam<ListingRow> {};

TEST_P(Listing, ListsMatchingFilesByName) {
    const ListingRow &row = GetParam();
    TempDir dir;
    MakeEntries(dir.path(), row.entries);

    FileList list;
    // Set before the folder is listed, so that the single setPath() below must already apply it.
    list.setPattern(row.pattern);
    QString reason;
    ASSERT_TRUE(list.setPath(ToQString(dir.path()), &reason)) << reason.toStdString();
    EXPECT_EQ(list.names(), row.expected);
    // Listing a folder selects nothing. Qt treats a null and an empty QString as equal, so either
    // one passes.
    EXPECT_EQ(list.fileName(), QString());
}

// The pattern has to match the whole name: "e.wave", "f.wav.bak" and "wav" all fail "*.wav", while
// ".wav" passes because the star may stand for nothing. Case is ignored first in sorting, so
// "C.wav" comes after "b.wav"; names that differ in case alone still have a fixed order, "A.wav"
// before "a.wav". A link counts as what it points to: the one to a file is listed, those to a
// folder or to nothing are not.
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
            "SeveralPatterns", {"a.wav", "b.aif", "c.mp3"}, "*.wav;*.AIF", {"a.wav", "b.aif"}},
        ListingRow{"NameNotUtf8", {kLatin1Name, "a.wav"}, "*.wav", {"a.wav", kLatin1Name}}),
    test::RowName());

struct BadFolderRow : test::NamedRow {
    const char *badPath;  // in the test folder; "" for an empty path
    // Compared word for word with the reason setPath() gives; the two texts used are those of the
    // C library on Linux for ENOENT and ENOTDIR.
    const char *reason;
};

class BadFolder : public testing::TestWithParam<BadFolderRow> {};

TEST_P(BadFolder, KeepsTheListItsFolderAndItsSelection) {
    TempDir dir;
    MakeEntries(dir.path(), {"a.wav", "b.wav"});
    FileList list;
    list.show();
    ASSERT_TRUE(list.setPath(ToQString(dir.path())));
    // The second row is chosen, so a selection that was cleared or put back to the first row would
    // be noticed.
    list.setCurrentIndex(list.model()->index(1, 0));

    const std::string badPath = GetParam().badPath;
    // An empty path needs its own branch: joining "" to the folder would still name the folder
    // itself, and setPath() would rightly accept it.
    const QString bad = badPath.empty() ? QString() : ToQString(dir / badPath);
    QString why;
    EXPECT_FALSE(list.setPath(bad, &why));
    EXPECT_EQ(why, QString::fromUtf8(GetParam().reason));
    EXPECT_EQ(list.path(), ToQString(dir.path()));
    EXPECT_EQ(list.names(), (QStringList{"a.wav", "b.wav"}));
    EXPECT_EQ(list.fileName(), QStringLiteral("b.wav"));
}

INSTANTIATE_TEST_SUITE_P(Folders, BadFolder,
                         // The tag store's words, which the command line gives for the same causes.
                         testing::Values(BadFolderRow{"MissingFolder", "missing", "no such file"},
                                         BadFolderRow{"AFileNotAFolder", "a.wav", "no such file"},
                                         BadFolderRow{"EmptyPath", "", "no such file"}),
                         test::RowName());

TEST(FileList, PathIsAbsoluteWithoutTrailingSlash) {
    TempDir dir;
    MakeEntries(dir.path(), {"dir:sub", "sub/x.wav"});
    FileList list;
    ASSERT_TRUE(list.setPath(ToQString(dir.path()) + "/sub/"));
    EXPECT_EQ(list.path(), ToQString(dir.path() / "sub"));
    ASSERT_TRUE(list.setPath(ToQString(dir.path()) + "/sub/.."));
    EXPECT_EQ(list.path(), ToQString(dir.path()));
    // The root is the exception to the rule about the trailing slash, since nothing would be left
    // without it.
    ASSERT_TRUE(list.setPath(QStringLiteral("/")));
    EXPECT_EQ(list.path(), QStringLiteral("/"));

    ASSERT_TRUE(QDir::setCurrent(ToQString(dir.path())));
    // EXPECT and not ASSERT, so that a failure does not skip the next line and leave the whole
    // process in the test folder.
    EXPECT_TRUE(list.setPath(QStringLiteral("sub")));
    // Moving away before path() is asked shows that "sub" was made absolute when it was set;
    // resolved only now, it would give "/sub".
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
    // Setting the same path again is a fresh listing, so the selection goes although "a.wav" is
    // still there; changes that the list follows by itself keep it, as FollowsTheFolder checks.
    // Nothing is waited for afterwards, so the folder must have been read by the time setPath()
    // returns.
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
    // Created after the first row is made current, so whatever that call signals is not counted.
    QSignalSpy clicks(&shown.list, &FileList::Click);

    QTest::keyClick(&shown.list, Qt::Key_Down);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(shown.list.fileName(), QStringLiteral("b.wav"));
    // At the end of the list the selection does not move, so nothing is chosen anew.
    QTest::keyClick(&shown.list, Qt::Key_Down);
    EXPECT_EQ(clicks.count(), 1);
}

struct OpenRow : test::NamedRow {
    std::function<void(ShownList &)> act;
    // How many DblClick signals the whole of act must raise; the selected name is checked inside
    // act.
    int opens;
};

class OpenGesture : public testing::TestWithParam<OpenRow> {};

TEST_P(OpenGesture, SignalsDblClickOnTheSelectedName) {
    ShownList shown({"a.wav", "b.wav"});
    ASSERT_TRUE(shown.exposed());
    QSignalSpy doubleClicks(&shown.list, &FileList::DblClick);
    GetParam().act(shown);
    EXPECT_EQ(doubleClicks.count(), GetParam().opens);
}

// The click comes first because Enter opens the selected name and does nothing without one, as the
// EnterWithNothingSelected row shows. The expected count of 1 also proves that the single click
// does not open the file.
void PressOnFirst(ShownList &shown, Qt::Key key) {
    shown.clickRow(0);
    QTest::keyClick(&shown.list, key);
    EXPECT_EQ(shown.list.fileName(), QStringLiteral("a.wav"));
}

// Qt tells the main Enter key (Key_Return) from the one on the keypad (Key_Enter), so each has a
// row.
INSTANTIATE_TEST_SUITE_P(
    Gestures, OpenGesture,
    testing::Values(
        // A real double click is a click followed by the double-click event.
        OpenRow{"DoubleClick",
                [](ShownList &shown) {
                    shown.clickRow(0);
                    QTest::mouseDClick(shown.list.viewport(), Qt::LeftButton, {},
                                       shown.rowCentre(0));
                    EXPECT_EQ(shown.list.fileName(), QStringLiteral("a.wav"));
                },
                1},
        OpenRow{"Enter", [](ShownList &shown) { PressOnFirst(shown, Qt::Key_Return); }, 1},
        OpenRow{"KeypadEnter", [](ShownList &shown) { PressOnFirst(shown, Qt::Key_Enter); }, 1},
        OpenRow{"EnterWithNothingSelected",
                [](ShownList &shown) { QTest::keyClick(&shown.list, Qt::Key_Return); }, 0}),
    test::RowName());

// What happens in the listed folder while it is listed, with "a.wav" selected.
struct FollowRow : test::NamedRow {
    // Must contain "a.wav", which the test looks up and clicks before the change.
    QStringList entries;
    std::function<void(const fs::path &folder)> change;
    QStringList names;
    // The fileName() expected after the change; "" when the selected file has left the list.
    QString selected;
};

class FollowsTheFolder : public testing::TestWithParam<FollowRow> {};

TEST_P(FollowsTheFolder, ListsWhatIsOnDiskAndKeepsTheSelection) {
    const FollowRow &row = GetParam();
    ShownList shown(row.entries);
    ASSERT_TRUE(shown.exposed());
    // The row is looked up because "a.wav" is not always first: with "0.wav" in the folder it is
    // row 1.
    shown.clickRow(static_cast<int>(shown.list.names().indexOf("a.wav")));
    ASSERT_EQ(shown.list.fileName(), QStringLiteral("a.wav"));
    // Created after the click above, so that the count starts at zero for the change on disk.
    QSignalSpy clicks(&shown.list, &FileList::Click);

    row.change(shown.dir.path());
    // Waiting runs the event loop, through which news of the folder can reach the list, and ends
    // as soon as the names match. The selection gets no wait of its own, so it has to be right by
    // the time the names are.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.list.names() == row.names; }, 5000))
        << shown.list.names().join(u',').toStdString();
    EXPECT_EQ(shown.list.fileName(), row.selected);
    EXPECT_EQ(clicks.count(), 0) << "only the user's click shows a file's details";
}

void Rename(const fs::path &folder, const char *from, const char *to) {
    fs::rename(folder / from, folder / to);
}

// The selection follows the file and not the row: when "a.wav" beside "b.wav" becomes "c.wav", it
// moves from row 0 to row 1. It is dropped when the file is removed or its new name no longer
// matches the pattern, and no neighbour is selected instead.
INSTANTIATE_TEST_SUITE_P(
    Folders, FollowsTheFolder,
    testing::Values(
        FollowRow{"FileAdded",
                  {"a.wav", "c.wav"},
                  [](const fs::path &d) { test::MakeEntries(d, {"b.wav"}); },
                  {"a.wav", "b.wav", "c.wav"},
                  "a.wav"},
        FollowRow{"NameNotUtf8Added",
                  {"a.wav"},
                  [](const fs::path &d) { test::MakeEntries(d, {kLatin1Name}); },
                  {"a.wav", kLatin1Name},
                  "a.wav"},
        FollowRow{"OtherFileRemoved",
                  {"0.wav", "a.wav"},
                  [](const fs::path &d) { fs::remove(d / "0.wav"); },
                  {"a.wav"},
                  "a.wav"},
        FollowRow{"SelectedFileRemoved",
                  {"a.wav", "b.wav"},
                  [](const fs::path &d) { fs::remove(d / "a.wav"); },
                  {"b.wav"},
                  ""},
        FollowRow{"SelectedFileRenamed",
                  {"a.wav", "b.wav"},
                  [](const fs::path &d) { Rename(d, "a.wav", "c.wav"); },
                  {"b.wav", "c.wav"},
                  "c.wav"},
        FollowRow{"SelectedFileRenamedTwice",
                  {"a.wav", "b.wav"},
                  [](const fs::path &d) {
                      // Both renames are done before the test starts to wait, so "x.wav" may be
                      // gone before the list reacts; the selection must still be carried from
                      // "a.wav" to "d.wav".
                      Rename(d, "a.wav", "x.wav");
                      Rename(d, "x.wav", "d.wav");
                  },
                  {"b.wav", "d.wav"},
                  "d.wav"},
        FollowRow{"SelectedFileRenamedPastThePattern",
                  {"a.wav", "b.wav"},
                  [](const fs::path &d) { Rename(d, "a.wav", "a.txt"); },
                  {"b.wav"},
                  ""},
        FollowRow{"FileMovedIn",
                  {"a.wav", "dir:elsewhere", "elsewhere/b.wav"},
                  [](const fs::path &d) { Rename(d, "elsewhere/b.wav", "b.wav"); },
                  {"a.wav", "b.wav"},
                  "a.wav"},
        FollowRow{
            "FolderRemoved", {"a.wav"}, [](const fs::path &d) { fs::remove_all(d); }, {}, ""}),
    test::RowName());

TEST(FileList, FollowsOnlyTheFolderItLists) {
    TempDir first, second;
    MakeEntries(first.path(), {"a.wav"});
    MakeEntries(second.path(), {"b.wav"});
    FileList list;
    ASSERT_TRUE(list.setPath(ToQString(first.path())));
    // From here on the first folder must no longer affect the list.
    ASSERT_TRUE(list.setPath(ToQString(second.path())));

    // Changed before the second folder, so its news has had its chance by the time "c.wav" shows
    // up. The list is not shown in this test: following does not depend on being visible.
    MakeEntries(first.path(), {"late.wav"});
    MakeEntries(second.path(), {"c.wav"});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return list.names() == QStringList{"b.wav", "c.wav"};
        },
        5000));
    // That something does not happen cannot be waited for, so a late notice from the first folder
    // gets 300 ms to do its harm before the names are compared again.
    QTest::qWait(300);
    EXPECT_EQ(list.names(), (QStringList{"b.wav", "c.wav"}));
}

}  // namespace
}  // namespace sondrix::platform
