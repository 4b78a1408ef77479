// Start-up, Read, Tag, the Tag Info enabling, the Shift flag, Escape and Exit on the real window.
#include "editor_fixture.h"

#include <sondrix/tagstore.h>

#include <QClipboard>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QUrl>

namespace sondrix::test {
namespace {

// A path as the store takes it.
std::string Native(const QString &path) {
    return ToPath(path).string();
}

// How the command line is made from the test file's path.
enum class Tail { None, Path, QuotedPath, SplitAtBlank };

struct StartRow : NamedRow {
    const char *fileName;   // created in the test folder; "" for none
    const char *storedTag;  // written before start-up; nullptr for an untagged file
    Tail tail;
    bool fileExists;
    const char *expectedText;
    const char *expectedVersion;
};

// 255 characters outside the Basic Multilingual Plane: 510 UTF-16 units, the longest text a
// read can give.
const std::string kEmoji255 = [] {
    std::string text;
    for (int i = 0; i < 255; ++i)
        text += "\xF0\x9F\x8E\xB5";  // U+1F3B5 MUSICAL NOTE
    return text;
}();

class StartUp : public EditorTest, public ::testing::WithParamInterface<StartRow> {};

TEST_P(StartUp, FillsFieldsFromCommandLine) {
    const StartRow &row = GetParam();
    const QString path = ToQString(m_dir / row.fileName);
    if (row.fileExists)
        MakeWaveFile(row.fileName);
    if (row.storedTag != nullptr)
        WriteTag(Native(path), row.storedTag);

    QStringList arguments;
    QString expectedField;
    switch (row.tail) {
        case Tail::None:
            break;
        case Tail::Path:
            arguments = {path};
            expectedField = path;
            break;
        case Tail::QuotedPath:
            expectedField = QLatin1Char('"') + path + QLatin1Char('"');
            arguments = {expectedField};
            break;
        case Tail::SplitAtBlank:
            arguments = path.split(QLatin1Char(' '));
            expectedField = path;
            break;
    }
    frmSondrix &w = Open(arguments);

    EXPECT_EQ(w.txtFile->text(), expectedField);
    EXPECT_EQ(w.txtText->text(), QString::fromUtf8(row.expectedText));
    EXPECT_EQ(modSondrix::TagVersion, QString::fromUtf8(row.expectedVersion));
    EXPECT_EQ(w.cmdInfo->isEnabled(), row.tail != Tail::None);
    EXPECT_EQ(modSondrix::NewLine, QStringLiteral("\n\r"));
    EXPECT_TRUE(m_services->messages.empty());
    EXPECT_EQ(m_services->beeps, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Editor, StartUp,
    ::testing::Values(
        StartRow{"NoArguments", "sound.wav", "kept", Tail::None, true, "", ""},
        StartRow{"UntaggedFile", "sound.wav", nullptr, Tail::Path, true, "No Tag Found",
                 "No Tag Found"},
        StartRow{"TaggedFile", "sound.wav", "Rain on a tin roof", Tail::Path, true,
                 "Rain on a tin roof", "1.00"},
        StartRow{"BlanksInPath", "my rain sound.wav", "blank", Tail::Path, true, "blank", "1.00"},
        // A shell that splits an unquoted path still hands the editor the whole file name.
        StartRow{"PathSplitIntoArguments", "my rain sound.wav", "joined", Tail::SplitAtBlank, true,
                 "joined", "1.00"},
        // The quotes become part of the name, which then names no file.
        StartRow{"QuotedPathKeepsQuotes", "sound.wav", "hidden", Tail::QuotedPath, true,
                 "No Tag Found", "No Tag Found"},
        StartRow{"MissingFile", "absent.wav", nullptr, Tail::Path, false, "No Tag Found",
                 "No Tag Found"},
        StartRow{"NonAsciiTag", "sound.wav", "Grüße – 雨", Tail::Path, true, "Grüße – 雨", "1.00"},
        // A Latin-1 name from an old disk: the field shows it and the read finds its file.
        StartRow{"NameNotUtf8", "Gr\xFCn.wav", "Grün", Tail::Path, true, "Grün", "1.00"},
        // A read never gives more than the field takes.
        StartRow{"EmojiTagAtTheLimit", "sound.wav", kEmoji255.c_str(), Tail::Path, true,
                 kEmoji255.c_str(), "1.00"}),
    RowName());

TEST_F(EditorTest, TagInfoFollowsEmptinessOfFileField) {
    frmSondrix &w = Open();
    EXPECT_FALSE(w.cmdInfo->isEnabled());

    w.txtFile->setFocus();
    QTest::keyClick(w.txtFile, 'a');
    EXPECT_TRUE(w.cmdInfo->isEnabled()) << "typing a character";
    QTest::keyClick(w.txtFile, Qt::Key_Backspace);
    EXPECT_FALSE(w.cmdInfo->isEnabled()) << "clearing the field";

    w.txtFile->setText(QStringLiteral("x"));
    EXPECT_TRUE(w.cmdInfo->isEnabled()) << "text set by the program";
    w.cmdInfo->setEnabled(false);
    w.txtFile->setText(QStringLiteral("x"));
    EXPECT_FALSE(w.cmdInfo->isEnabled()) << "setting the same text is no change";
    w.txtFile->setText(QStringLiteral("xy"));
    EXPECT_TRUE(w.cmdInfo->isEnabled()) << "any change enables it again";
}

TEST_F(EditorTest, FileDroppedOnFileFieldLandsAsPlainPath) {
    const QString path = MakeWaveFile("dropped take.wav");
    frmSondrix &w = Open();
    w.txtFile->setText(QStringLiteral("old"));
    w.cmdInfo->setEnabled(false);

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at = w.txtFile->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.txtFile, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.txtFile, &drop);

    EXPECT_EQ(w.txtFile->text(), path);
    EXPECT_TRUE(w.cmdInfo->isEnabled()) << "a drop is a change of the field";
    EXPECT_EQ(w.txtText->text(), QString()) << "a drop does not read the tag";
}

// Texts typed, tagged and read back: what was shown is what is stored.
struct RoundTripRow : NamedRow {
    QString entered;  // as a paste puts it into the field
    QString stored;   // what the file holds afterwards, read with the default ""
    QString shownAfterRead;
};

class TagRoundTrip : public EditorTest, public ::testing::WithParamInterface<RoundTripRow> {};

TEST_P(TagRoundTrip, TagThenReadShowsWhatWasStored) {
    const RoundTripRow &row = GetParam();
    const QString path = MakeWaveFile();
    frmSondrix &w = Open({path});

    w.txtText->setFocus();
    w.txtText->selectAll();
    w.txtText->insert(row.entered);
    QTest::mouseClick(w.cmdTag, Qt::LeftButton);
    w.txtText->setText(QStringLiteral("scratch"));

    EXPECT_EQ(QString::fromStdString(ReadTag(Native(path), "").text), row.stored);
    EXPECT_EQ(QString::fromStdString(ReadTag(Native(path), "").version), QStringLiteral("1.00"));
    QTest::mouseClick(w.cmdRead, Qt::LeftButton);
    EXPECT_EQ(w.txtText->text(), row.shownAfterRead);
    EXPECT_EQ(modSondrix::TagVersion, QStringLiteral("1.00"));
    EXPECT_EQ(m_services->beeps, 0);
    EXPECT_TRUE(m_services->messages.empty());
}

const QString kLong300 = QString(300, QLatin1Char('x'));
const QString kLong255 = QString(255, QLatin1Char('x'));
const QString kUmlaut255 = QString(255, QChar(0x00FC));
const QString kNote = QString::fromUtf8("\xF0\x9F\x8E\xB5");  // one character, two UTF-16 units
const QString kNotes255 = kNote.repeated(255);

INSTANTIATE_TEST_SUITE_P(
    Editor, TagRoundTrip,
    ::testing::Values(
        RoundTripRow{"PlainText", QStringLiteral("Thunder, far off"),
                     QStringLiteral("Thunder, far off"), QStringLiteral("Thunder, far off")},
        // An empty tag is stored, and reads back as the default.
        RoundTripRow{"EmptyText", QString(), QString(), QStringLiteral("No Tag Found")},
        RoundTripRow{"ProfileSyntaxInText", QStringLiteral("a=b [Sondrix] ;c"),
                     QStringLiteral("a=b [Sondrix] ;c"), QStringLiteral("a=b [Sondrix] ;c")},
        // The field stops at what a read can give back, so nothing typed is lost.
        RoundTripRow{"PastingPastTheLimit", kLong300, kLong255, kLong255},
        RoundTripRow{"NonAsciiAtTheLimit", kUmlaut255, kUmlaut255, kUmlaut255},
        // The limit counts characters, as the store does, not UTF-16 units.
        RoundTripRow{"EmojiAtTheLimit", kNotes255, kNotes255, kNotes255},
        RoundTripRow{"EmojiPastTheLimit", kNote.repeated(300), kNotes255, kNotes255},
        // The 255th character would be cut between the two halves of its pair by a unit count.
        RoundTripRow{"PairAcrossTheUnitLimit", QString(254, QLatin1Char('x')) + kNote + kNote,
                     QString(254, QLatin1Char('x')) + kNote,
                     QString(254, QLatin1Char('x')) + kNote}),
    RowName());

// Read, then Tag without editing: the file gets back what the field shows.
struct ReadTagRow : NamedRow {
    const char *storedTag;  // nullptr: untagged
    std::string expected;
};

class ReadThenTag : public EditorTest, public ::testing::WithParamInterface<ReadTagRow> {};

TEST_P(ReadThenTag, StoresWhatTheFieldShows) {
    const ReadTagRow &row = GetParam();
    const QString path = MakeWaveFile();
    if (row.storedTag != nullptr)
        WriteTag(Native(path), row.storedTag);
    frmSondrix &w = Open({path});
    ASSERT_EQ(w.txtText->text(), QString::fromStdString(row.expected));

    QTest::mouseClick(w.cmdTag, Qt::LeftButton);

    const Tag tag = ReadTag(Native(path), "");
    EXPECT_EQ(tag.text, row.expected);
    EXPECT_EQ(tag.version, "1.00");
    EXPECT_EQ(m_services->beeps, 0);
}

INSTANTIATE_TEST_SUITE_P(Editor, ReadThenTag,
                         ::testing::Values(ReadTagRow{"NoTagFound", nullptr, "No Tag Found"},
                                           ReadTagRow{"EmojiAtTheLimit", kEmoji255.c_str(),
                                                      kEmoji255}),
                         RowName());

TEST_F(EditorTest, TagOnMissingFileBeepsOncePerKeyAndShowsNothing) {
    const QString path = ToQString(m_dir / "absent.wav");
    frmSondrix &w = Open({path});
    w.txtText->setText(QStringLiteral("lost"));

    QTest::mouseClick(w.cmdTag, Qt::LeftButton);

    EXPECT_EQ(m_services->beeps, 2);
    EXPECT_TRUE(m_services->messages.empty());
    EXPECT_FALSE(std::filesystem::exists(m_dir / "absent.wav"));
    EXPECT_EQ(w.txtText->text(), QStringLiteral("lost")) << "the typed text stays for a retry";
}

// A lock another program holds (a writer's against Read, a reader's against Tag) is answered
// within the window's short wait, as a failed read or write: the default text, a beep per key.
struct LockRow : NamedRow {
    bool exclusive;
    bool tag;  // Tag, else Read
    const char *text;
    int beeps;
};

class LockHeld : public EditorTest, public ::testing::WithParamInterface<LockRow> {};

TEST_P(LockHeld, IsAnsweredAtOnceAsAFailure) {
    const LockRow &row = GetParam();
    const QString path = MakeWaveFile();
    WriteTag(Native(path), "old");
    const Bytes before = ReadFileBytes(m_dir / "sound.wav");
    frmSondrix &w = Open({path});
    w.txtText->setText(QStringLiteral("new"));
    const LockHeldElsewhere lock(m_dir / "sound.wav", row.exclusive);
    ASSERT_TRUE(lock.locked()) << "python3 could not hold the lock";

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(row.tag ? w.cmdTag : w.cmdRead, Qt::LeftButton);
    const qint64 waited = clock.elapsed();

    EXPECT_LT(waited, 600) << "the window froze on the lock";
    EXPECT_EQ(w.txtText->text(), QString::fromUtf8(row.text));
    EXPECT_EQ(m_services->beeps, row.beeps);
    EXPECT_TRUE(m_services->messages.empty());
    EXPECT_EQ(ReadFileBytes(m_dir / "sound.wav"), before);
}

INSTANTIATE_TEST_SUITE_P(Editor, LockHeld,
                         ::testing::Values(LockRow{"ReadMeetsAWriter", true, false, "No Tag Found",
                                                   0},
                                           LockRow{"TagMeetsAReader", false, true, "new", 2}),
                         RowName());

TEST_F(EditorTest, ReadTakesTheTagFromTheFileEachTime) {
    const QString path = MakeWaveFile();
    WriteTag(Native(path), "first");
    frmSondrix &w = Open({path});
    ASSERT_EQ(w.txtText->text(), QStringLiteral("first"));

    WriteTag(Native(path), "second");
    const Bytes tagged = ReadFileBytes(m_dir / "sound.wav");
    QTest::mouseClick(w.cmdRead, Qt::LeftButton);

    EXPECT_EQ(w.txtText->text(), QStringLiteral("second"));
    EXPECT_EQ(w.txtFile->text(), path);
    EXPECT_EQ(ReadFileBytes(m_dir / "sound.wav"), tagged) << "a read never writes";
}

TEST_F(EditorTest, TypingStopsAtTheTagLimit) {
    frmSondrix &w = Open();
    w.txtText->setFocus();
    QTest::keyClicks(w.txtText, QString(260, QLatin1Char('k')));
    EXPECT_EQ(w.txtText->text(), QString(255, QLatin1Char('k')));
}

TEST_F(EditorTest, PastedLinesAreTaggedAsTheOneLineShown) {
    const QString path = MakeWaveFile();
    frmSondrix &w = Open({path});
    w.txtText->setFocus();
    w.txtText->clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("line one\r\nline two\n"));
    QTest::keyClick(w.txtText, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(w.txtText->text(), QStringLiteral("line one line two "));

    QTest::mouseClick(w.cmdTag, Qt::LeftButton);

    EXPECT_EQ(m_services->beeps, 0);
    EXPECT_EQ(ReadTag(Native(path), "").text, "line one line two ");
}

// Key events seen by the window, and the Shift flag after each sequence.
enum class Act { Press, Release };
struct KeyStep {
    Act act;
    Qt::Key key;
};
struct ShiftRow : NamedRow {
    const char *focus;  // the control that receives the keys
    std::vector<KeyStep> steps;
    std::int16_t expected;
};

class ShiftFlag : public EditorTest, public ::testing::WithParamInterface<ShiftRow> {};

TEST_P(ShiftFlag, FollowsKeyDownAndAnyKeyUp) {
    const ShiftRow &row = GetParam();
    frmSondrix &w = Open({MakeWaveFile()});
    auto *target = w.findChild<QWidget *>(QString::fromLatin1(row.focus));
    ASSERT_NE(target, nullptr);
    target->setFocus();

    bool shiftHeld = false;
    for (const KeyStep &step : row.steps) {
        const Qt::KeyboardModifiers modifiers = shiftHeld ? Qt::ShiftModifier : Qt::NoModifier;
        if (step.act == Act::Press)
            QTest::keyPress(target, step.key, modifiers);
        else
            QTest::keyRelease(target, step.key, modifiers);
        if (step.key == Qt::Key_Shift)
            shiftHeld = step.act == Act::Press;
    }
    EXPECT_EQ(modSondrix::ShiftDown, row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Editor, ShiftFlag,
    ::testing::Values(
        ShiftRow{"ShiftDownInFileField", "txtFile", {{Act::Press, Qt::Key_Shift}}, -1},
        ShiftRow{"ShiftDownOnButton", "cmdInfo", {{Act::Press, Qt::Key_Shift}}, -1},
        ShiftRow{
            "ShiftUp", "txtText", {{Act::Press, Qt::Key_Shift}, {Act::Release, Qt::Key_Shift}}, 0},
        // Any key-up clears the flag, although Shift is still held.
        ShiftRow{"OtherKeyUpWhileShiftHeld",
                 "txtText",
                 {{Act::Press, Qt::Key_Shift}, {Act::Press, Qt::Key_A}, {Act::Release, Qt::Key_A}},
                 0},
        ShiftRow{"OtherKeyDownWhileShiftHeld",
                 "cmdTag",
                 {{Act::Press, Qt::Key_Shift}, {Act::Press, Qt::Key_A}},
                 -1},
        ShiftRow{"OtherKeyAlone", "txtFile", {{Act::Press, Qt::Key_Control}}, 0}),
    RowName());

class EscapeKey : public EditorTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(EscapeKey, EndsTheProgramFromAnyControl) {
    frmSondrix &w = Open({MakeWaveFile()});
    auto *target = w.findChild<QWidget *>(QString::fromLatin1(GetParam()));
    ASSERT_NE(target, nullptr);
    target->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), target);

    // Keys of other character codes (Enter would press a focused button).
    QTest::keyClick(target, Qt::Key_Q);
    QTest::keyClick(target, Qt::Key_Backspace);
    EXPECT_EQ(m_services->ends, 0) << "other keys do not end it";
    QTest::keyClick(target, Qt::Key_Escape);
    EXPECT_EQ(m_services->ends, 1);
    EXPECT_TRUE(m_services->messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Editor, EscapeKey,
                         ::testing::Values("txtFile", "cmdBrowse", "txtText", "cmdTag", "cmdAbout",
                                           "cmdInfo", "cmdRead", "cmdHelp", "cmdExit"),
                         [](const ::testing::TestParamInfo<const char *> &row) {
                             return std::string(row.param);
                         });

TEST_F(EditorTest, ExitButtonEndsTheProgram) {
    frmSondrix &w = Open();
    QTest::mouseClick(w.cmdExit, Qt::LeftButton);
    EXPECT_EQ(m_services->ends, 1);
}

}  // namespace
}  // namespace sondrix::test
