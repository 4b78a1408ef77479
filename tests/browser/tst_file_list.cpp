// The file list: which names a folder lists, in which order, and how selection and failures
// behave.
#include "folder_fixture.h"

#include <sondrix/file_list.h>

#include <QSignalSpy>
#include <QtTest>

using sondrix::platform::FileList;
using sondrix::test::MakeEntries;
using sondrix::test::TempDir;
using sondrix::test::ToQString;

namespace {

// A fresh folder holding `entries`, listed on screen so that clicks and keys reach the list.
struct ShownList {
    // Declared before the list so that the list, destroyed first, never outlives its folder
    // object.
    TempDir dir;
    FileList list;

    explicit ShownList(const QStringList &entries) {
        MakeEntries(dir.path(), entries);
        list.setPath(ToQString(dir.path()));
        list.show();
    }
    // A failed QVERIFY in the constructor would not end the calling test, so the result of setPath
    // is judged here through the path. Tests call this first; clicks need the window to be on
    // screen.
    bool exposed() {
        return list.path() == ToQString(dir.path()) && QTest::qWaitForWindowExposed(&list);
    }
    // visualRect is in viewport coordinates, which is why clicks go to list.viewport() and not to
    // the list itself.
    QPoint rowCentre(int row) const {
        return list.visualRect(list.model()->index(row, 0)).center();
    }
    void clickRow(int row) {
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rowCentre(row));
    }
};

}  // namespace

class tst_FileList : public QObject {
    Q_OBJECT

private slots:
    void listsMatchingFilesByName_data();
    void listsMatchingFilesByName();
    void failedFolderKeepsList_data();
    void failedFolderKeepsList();
    void pathIsAbsoluteWithoutTrailingSlash();
    void relistingShowsNewFilesAndClearsSelection();
    void clickSelectsAndSignals();
    void keyMoveSignalsClick();
    void doubleClickSignals();
};

void tst_FileList::listsMatchingFilesByName_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("expected");

    const QString wav = QStringLiteral("*.wav");
    QTest::newRow("empty folder") << QStringList{} << wav << QStringList{};
    // The pattern has to cover the whole name: "e.wave" and "f.wav.bak" go on after .wav, and
    // plain "wav" has no dot.
    QTest::newRow("extension in any case")
        << QStringList{"a.wav", "B.WAV", "c.Wav", "d.txt", "e.wave", "f.wav.bak", "wav"} << wav
        << QStringList{"a.wav", "B.WAV", "c.Wav"};
    // ".wav" is listed because the star also matches nothing at all. It sorts after ".hidden.wav"
    // since h comes before w.
    QTest::newRow("hidden files listed") << QStringList{".hidden.wav", "visible.wav", ".wav"} << wav
                                         << QStringList{".hidden.wav", ".wav", "visible.wav"};
    // Names equal but for case still need a fixed order: "A.wav" comes before "a.wav" although it
    // was created later. "a.wav" precedes "ab.wav" because the dot sorts before b.
    QTest::newRow("sorted by name regardless of case")
        << QStringList{"b.wav", "a.wav", "C.wav", "A.wav", "ab.wav"} << wav
        << QStringList{"A.wav", "a.wav", "ab.wav", "b.wav", "C.wav"};
    // A link counts as what it points to: ok.wav leads to a regular file and is listed, dead.wav
    // leads nowhere and dirlink.wav to a folder. The folder and the pipe are dropped despite their
    // matching names.
    QTest::newRow("only regular files, links followed") << QStringList{
        "real.wav",
        "dir:folder.wav",
        "fifo:pipe.wav",
        "link:ok.wav>real.wav",
        "link:dead.wav>missing.wav",
        "link:dirlink.wav>folder.wav"} << wav << QStringList{"ok.wav", "real.wav"};
    QTest::newRow("blanks, quotes, dashes, non-ASCII")
        << QStringList{"my song.wav", "say \"hi\".wav", "-dash.wav", "it's.wav", "Ünïcødé.wav"}
        << wav
        << QStringList{"-dash.wav", "it's.wav", "my song.wav", "say \"hi\".wav", "Ünïcødé.wav"};
    // Patterns are separated by semicolons, and case is ignored in the pattern too: *.AIF finds
    // b.aif.
    QTest::newRow("several patterns")
        << QStringList{"a.wav", "b.aif", "c.mp3"} << QStringLiteral("*.wav;*.AIF")
        << QStringList{"a.wav", "b.aif"};
}

void tst_FileList::listsMatchingFilesByName() {
    QFETCH(QStringList, entries);
    QFETCH(QString, pattern);
    QFETCH(QStringList, expected);
    TempDir dir;
    MakeEntries(dir.path(), entries);

    FileList list;
    // Set before the path, so the folder is read with this pattern from the start.
    list.setPattern(pattern);
    QString reason;
    QVERIFY(list.setPath(ToQString(dir.path()), &reason));
    QCOMPARE(list.names(), expected);
    QCOMPARE(list.fileName(), QString());
}

void tst_FileList::failedFolderKeepsList_data() {
    QTest::addColumn<QString>("badPath");
    QTest::addColumn<QString>("reason");
    // The reasons are the system's texts for ENOENT and ENOTDIR, so they depend on the C library
    // and its locale.
    QTest::newRow("missing folder") << QStringLiteral("missing") << "No such file or directory";
    QTest::newRow("a file, not a folder") << QStringLiteral("a.wav") << "Not a directory";
    QTest::newRow("empty path") << QString() << "No such file or directory";
}

void tst_FileList::failedFolderKeepsList() {
    QFETCH(QString, badPath);
    QFETCH(QString, reason);
    TempDir dir;
    MakeEntries(dir.path(), {"a.wav", "b.wav"});
    FileList list;
    list.show();
    QVERIFY(list.setPath(ToQString(dir.path())));
    // The second row is chosen so that a selection reset to the first row would not pass for a
    // kept one.
    list.setCurrentIndex(list.model()->index(1, 0));

    // An empty path must be passed as it is: joined to the folder it would name the folder itself,
    // and setPath would succeed.
    const QString bad = badPath.isEmpty() ? QString() : ToQString(dir / badPath.toStdString());
    QString why;
    QVERIFY(!list.setPath(bad, &why));
    QCOMPARE(why, reason);
    QCOMPARE(list.path(), ToQString(dir.path()));
    QCOMPARE(list.names(), (QStringList{"a.wav", "b.wav"}));
    QCOMPARE(list.fileName(), QStringLiteral("b.wav"));
}

void tst_FileList::pathIsAbsoluteWithoutTrailingSlash() {
    TempDir dir;
    MakeEntries(dir.path(), {"dir:sub", "sub/x.wav"});
    FileList list;
    QVERIFY(list.setPath(ToQString(dir.path()) + "/sub/"));
    QCOMPARE(list.path(), ToQString(dir.path() / "sub"));
    // The ".." is resolved, so the folder is shown as the parent and not as "sub/..". The root,
    // next, is the one path that keeps its slash.
    QVERIFY(list.setPath(ToQString(dir.path()) + "/sub/.."));
    QCOMPARE(list.path(), ToQString(dir.path()));
    QVERIFY(list.setPath(QStringLiteral("/")));
    QCOMPARE(list.path(), QStringLiteral("/"));

    // A relative path is taken from the process's working folder, which is shared by all the
    // tests; the last line moves it off this folder again.
    QVERIFY(QDir::setCurrent(ToQString(dir.path())));
    QVERIFY(list.setPath(QStringLiteral("sub")));
    QCOMPARE(list.path(), ToQString(dir.path() / "sub"));
    QCOMPARE(list.names(), QStringList{"x.wav"});
    QDir::setCurrent(QDir::rootPath());
}

void tst_FileList::relistingShowsNewFilesAndClearsSelection() {
    TempDir dir;
    MakeEntries(dir.path(), {"a.wav"});
    FileList list;
    list.show();
    QVERIFY(list.setPath(ToQString(dir.path())));
    list.setCurrentIndex(list.model()->index(0, 0));
    QCOMPARE(list.fileName(), QStringLiteral("a.wav"));

    MakeEntries(dir.path(), {"b.wav"});
    // Setting the path already shown must read the folder again, not return early as if nothing
    // had changed.
    QVERIFY(list.setPath(ToQString(dir.path())));
    QCOMPARE(list.names(), (QStringList{"a.wav", "b.wav"}));
    // The selection is dropped although a.wav is still listed, so no file counts as chosen until
    // the next click.
    QCOMPARE(list.fileName(), QString());
}

void tst_FileList::clickSelectsAndSignals() {
    ShownList shown({"a.wav", "b.wav", "c.wav"});
    QVERIFY(shown.exposed());
    QSignalSpy clicks(&shown.list, &FileList::Click);

    shown.clickRow(1);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(shown.list.fileName(), QStringLiteral("b.wav"));

    // The same name again is a new click: the details are read afresh.
    shown.clickRow(1);
    QCOMPARE(clicks.count(), 2);
    QCOMPARE(shown.list.fileName(), QStringLiteral("b.wav"));
}

void tst_FileList::keyMoveSignalsClick() {
    ShownList shown({"a.wav", "b.wav"});
    QVERIFY(shown.exposed());
    // Selected before the spy exists, so this move is not counted and the Down key has one row
    // left to go.
    shown.list.setCurrentIndex(shown.list.model()->index(0, 0));
    QSignalSpy clicks(&shown.list, &FileList::Click);

    QTest::keyClick(&shown.list, Qt::Key_Down);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(shown.list.fileName(), QStringLiteral("b.wav"));
    // At the end of the list the selection does not move, so nothing is chosen anew.
    QTest::keyClick(&shown.list, Qt::Key_Down);
    QCOMPARE(clicks.count(), 1);
}

void tst_FileList::doubleClickSignals() {
    ShownList shown({"a.wav", "b.wav"});
    QVERIFY(shown.exposed());
    QSignalSpy doubleClicks(&shown.list, &FileList::DblClick);

    // A real double click is a click followed by the double-click event.
    shown.clickRow(0);
    QTest::mouseDClick(shown.list.viewport(), Qt::LeftButton, {}, shown.rowCentre(0));
    // Exactly one: the single click before it must not raise DblClick.
    QCOMPARE(doubleClicks.count(), 1);
    QCOMPARE(shown.list.fileName(), QStringLiteral("a.wav"));
}

QTEST_MAIN(tst_FileList)
#include "tst_file_list.moc"
