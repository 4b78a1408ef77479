// The browser's file details, folder following and start-up, over real files and real tags.
#include "browser_fixture.h"

#include <modBrowse.h>
#include <sondrix/tagstore.h>

#include <QtTest>

#include <filesystem>

using sondrix::test::BrowserFixture;
using sondrix::test::Bytes;
using sondrix::test::Details;

namespace {

// A wave file whose data chunk claims `dataSize` bytes, made that long without writing them.
void MakeSparseWave(const std::filesystem::path &path, std::uint32_t dataSize) {
    // With its samples cleared, MakeWave returns the header alone. That is 44 bytes, as the "over
    // 2 GB" row's 3000000044 for 3,000,000,000 data bytes shows.
    sondrix::test::WaveSpec empty;
    empty.pcm.clear();
    Bytes bytes = sondrix::test::MakeWave(empty);
    // Overwrites four bytes with v, lowest byte first, as the RIFF format stores its numbers. The
    // bytes must already exist, since nothing here grows the vector.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (std::size_t i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // The RIFF size at offset 4 leaves out its own first 8 bytes, hence 44 - 8 = 36 plus the data.
    // For 3,000,000,000 data bytes that is 3,000,000,036, which still fits in 32 unsigned bits;
    // dataSize must stay below 2^32 - 36 or the sum wraps.
    put32(4, 36 + dataSize);
    put32(40, dataSize);
    sondrix::test::WriteFileBytes(path, bytes);
    // Growing the file comes after the header is written, and the added range reads as zeros. The
    // length then agrees with both size fields, so the file is a well-formed wave of silence.
    std::filesystem::resize_file(path, bytes.size() + dataSize);
}

}  // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data is no test itself:
// it supplies the rows for the slot it is named after.
class tst_Details : public QObject {
    Q_OBJECT

private slots:
    void clickShowsDetails_data();
    void clickShowsDetails();
    void vanishedFileIsReportedAndBrowserGoesOn();
    void eachClickReadsTheTagAgain();
    void listFollowsTheTree();
    void failedFolderChangeKeepsTheList();
    void unlistableStartFolderIsReported();
};

void tst_Details::clickShowsDetails_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tag");        // null: never tagged
    QTest::addColumn<qint64>("sparseSize");  // 0: a small wave file
    QTest::addColumn<QStringList>("expected");

    // Taken from MakeWave rather than written as a number, so the untagged row stays right if the
    // default wave changes.
    const qint64 small = static_cast<qint64>(sondrix::test::MakeWave().size());
    QTest::newRow("untagged") << "a.wav" << QString() << qint64(0)
                              << QStringList{"a.wav", QString::number(small), "", ""};
    // An empty second entry in the expected list means the size is not known yet;
    // clickShowsDetails fills it in from the file on disk. Only untagged rows can state it here,
    // because tagging may change the length.
    QTest::newRow("tagged") << "a.wav"
                            << "Rain on a tin roof" << qint64(0)
                            << QStringList{"a.wav", "", "Rain on a tin roof", "1.00"};
    QTest::newRow("blanks and quotes in the name")
        << "my \"best\" take.WAV"
        << "take 3" << qint64(0) << QStringList{"my \"best\" take.WAV", "", "take 3", "1.00"};
    QTest::newRow("hidden file") << ".draft.wav"
                                 << "draft" << qint64(0)
                                 << QStringList{".draft.wav", "", "draft", "1.00"};
    QTest::newRow("non-ASCII tag")
        << "b.wav"
        << "Grüße, 音" << qint64(0) << QStringList{"b.wav", "", "Grüße, 音", "1.00"};
    // 3,000,000,000 is above 2,147,483,647, the largest signed 32-bit number, so a size held in an
    // int anywhere on the way to the window would show up wrong here.
    QTest::newRow("over 2 GB") << "big.wav" << QString() << qint64(3'000'000'000)
                               << QStringList{"big.wav", "3000000044", "", ""};
    QTest::newRow("over 2 GB, tagged")
        << "big.wav"
        << "long" << qint64(3'000'000'000) << QStringList{"big.wav", "", "long", "1.00"};
}

void tst_Details::clickShowsDetails() {
    QFETCH(QString, name);
    QFETCH(QString, tag);
    QFETCH(qint64, sparseSize);
    QFETCH(QStringList, expected);
    BrowserFixture browser;
    QVERIFY(browser.ready());
    const std::filesystem::path file = browser.dir / name.toStdString();
    if (sparseSize > 0)
        MakeSparseWave(file, static_cast<std::uint32_t>(sparseSize));
    else
        sondrix::test::WriteFileBytes(file, sondrix::test::MakeWave());
    // isNull, not isEmpty: a null tag leaves the file untouched, while an empty but non-null one
    // would still be written.
    if (!tag.isNull())
        sondrix::WriteTag(file.string(), tag.toStdString());
    // The size shown is the file's size after tagging, whatever the tag took.
    if (expected[1].isEmpty())
        expected[1] = QString::number(std::filesystem::file_size(file));
    // The file was made after the fixture, so the folder is set once more to have the list read it
    // before the click looks for the name.
    QVERIFY(browser.window->filBrowse->setPath(browser.folder()));
    QVERIFY(browser.clickFile(name));
    QCOMPARE(Details(*browser.window), expected);
    QCOMPARE(browser.services.messages, QStringList());
}

void tst_Details::vanishedFileIsReportedAndBrowserGoesOn() {
    // Both files exist when the folder is listed. gone.wav is deleted only afterwards, so its name
    // stays in the list and can still be clicked.
    BrowserFixture browser({"gone.wav", "here.wav"});
    QVERIFY(browser.ready());
    sondrix::WriteTag(browser.pathOf("here.wav").toStdString(), "still here");
    QVERIFY(std::filesystem::remove(browser.dir / "gone.wav"));

    QVERIFY(browser.clickFile("gone.wav"));
    QCOMPARE(browser.services.messages.size(), 1);
    const QString message = browser.services.messages[0];
    QVERIFY2(message.startsWith("The file " + browser.pathOf("gone.wav") + " cannot be read:"),
             qPrintable(message));
    // The system's own reason follows the colon. Only part of it is compared, which leaves room
    // for other wording around it.
    QVERIFY2(message.contains("No such file"), qPrintable(message));
    QCOMPARE(browser.services.messageTitles, QStringList{"Sondrix Browser"});
    // The name is shown even though the read failed, while size, tag text and version are blank
    // rather than left over from another file.
    QCOMPARE(Details(*browser.window), (QStringList{"gone.wav", "", "", ""}));

    QVERIFY(browser.clickFile("here.wav"));
    // Still one message: the click on a readable file adds none, and the earlier failure does not
    // keep the tag from being shown.
    QCOMPARE(browser.services.messages.size(), 1);
    QCOMPARE(browser.window->txtTagText->text(), QStringLiteral("still here"));
}

void tst_Details::eachClickReadsTheTagAgain() {
    BrowserFixture browser({"a.wav"});
    QVERIFY(browser.ready());
    const std::string path = browser.pathOf("a.wav").toStdString();
    sondrix::WriteTag(path, "first");
    QVERIFY(browser.clickFile("a.wav"));
    QCOMPARE(browser.window->txtTagText->text(), QStringLiteral("first"));

    // The tag changes on disk without the browser being told. The row is already selected, so the
    // second click must count although the selection does not move.
    sondrix::WriteTag(path, "second");
    QVERIFY(browser.clickFile("a.wav"));
    QCOMPARE(browser.window->txtTagText->text(), QStringLiteral("second"));
    QCOMPARE(browser.window->txtVersion->text(), QStringLiteral("1.00"));
}

void tst_Details::listFollowsTheTree() {
    BrowserFixture browser({"top.wav", "dir:sub", "sub/inner.wav", "sub/notes.txt", "dir:empty"});
    QVERIFY(browser.ready());
    QVERIFY(browser.clickFile("top.wav"));
    // Kept for comparison at the end, when the list has moved through two other folders without a
    // file being clicked.
    const QStringList shown = Details(*browser.window);

    QVERIFY(browser.window->extBrowse->setPath(browser.pathOf("sub")));
    QCOMPARE(browser.window->filBrowse->path(), browser.pathOf("sub"));
    // notes.txt sits in the same folder but is left out, so the list still applies its pattern
    // when the tree changes the folder.
    QCOMPARE(browser.window->filBrowse->names(), QStringList{"inner.wav"});

    // A folder without wave files shows an empty list; the details keep the last file's.
    QVERIFY(browser.window->extBrowse->setPath(browser.pathOf("empty")));
    QCOMPARE(browser.window->filBrowse->names(), QStringList());
    QCOMPARE(Details(*browser.window), shown);
}

void tst_Details::failedFolderChangeKeepsTheList() {
    BrowserFixture browser({"a.wav", "dir:doomed"});
    QVERIFY(browser.ready());
    QVERIFY(browser.window->extBrowse->setPath(browser.pathOf("doomed")));
    // std::filesystem::remove deletes a folder only when it is empty, so nothing may be added to
    // "doomed" above.
    QVERIFY(std::filesystem::remove(browser.dir / "doomed"));
    QVERIFY(browser.window->extBrowse->setPath(browser.folder()));
    QCOMPARE(browser.window->filBrowse->names(), QStringList{"a.wav"});

    // The tree reports a change to a folder that is no longer there.
    QVERIFY(!browser.window->extBrowse->setPath(browser.pathOf("doomed")));
    // The list stays on the last folder it could read instead of going blank, and the failure
    // raises no message box, unlike an unreadable folder at start-up.
    QCOMPARE(browser.window->filBrowse->path(), browser.folder());
    QCOMPARE(browser.window->filBrowse->names(), QStringList{"a.wav"});
    QCOMPARE(browser.services.messages, QStringList());
}

void tst_Details::unlistableStartFolderIsReported() {
    sondrix::test::TempDir dir;
    const QString missing = sondrix::test::ToQString(dir / "missing");
    // Must be installed before the window is built, because the message is raised during
    // construction. Being declared first, it also outlives the window.
    sondrix::test::ServicesRecorder services;
    sondrix::browser::frmBrowse window(missing);

    QCOMPARE(services.messages.size(), 1);
    QVERIFY2(services.messages[0].startsWith("The folder " + missing + " cannot be listed:"),
             qPrintable(services.messages[0]));
    QCOMPARE(window.filBrowse->names(), QStringList());
    QCOMPARE(sondrix::browser::NewLine, QStringLiteral("\n\r"));
}

QTEST_MAIN(tst_Details)
#include "tst_details.moc"
