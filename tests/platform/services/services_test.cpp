// The real services against the real system: message box, clipboard, file size, command line,
// program end and warning sound; and the helpers built on the services seam.
#include "qt_support.h"
#include "sound_capture.h"
#include "wave_fixture.h"

#include <sondrix/detached_start.h>
#include <sondrix/services.h>
#include <sondrix/store_bridge.h>
#include <sondrix/tagstore.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLockFile>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

namespace sondrix::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::ToQString;

// Runs the services against the real toolkit and system where their effect can be observed, and
// swaps single services for recording ones where only the calls matter. A swapping test starts
// from RealServices(), replaces the members it needs and holds a ScopedServices while it makes its
// calls. NewLine is state shared by the tests, so those that depend on it set it themselves. Two
// groups check from outside this process: one reads the clipboard with xclip, the other starts a
// probe that records its command line. Both limit how long they wait, so a child that hangs
// becomes a failure.
struct MessageRow : test::NamedRow {
    QString text;
    // What the box must hold. Each "\n\r" pair counts as one break, so "a\n\r\n\rb" is shown as
    // "a\n\nb".
    QString shown;
};

class ShowMessageBox : public testing::TestWithParam<MessageRow> {};

// ShowMessage blocks while its box is open, so the work is split: the callback reads the box and
// closes it, and the expectations run afterwards.
TEST_P(ShowMessageBox, ShowsTextWithTitleIconAndOk) {
    SetAppTitle(QStringLiteral("Sondrix Browser"));
    // The values are copied out, so the checks do not depend on the box after it has closed. The
    // defaults for icon and format differ from the expected ones, so a field that was never filled
    // in cannot pass.
    struct Seen {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        Qt::TextFormat format = Qt::AutoText;
    } seen;
    bool opened = false;
    // The NewLine test empties this shared string. Setting it here keeps the result independent of
    // the order of the tests.
    SetNewLine();
    test::WithModal([&] { ShowMessage(GetParam().text); },
                    [&](QWidget *modal) {
                        auto *box = qobject_cast<QMessageBox *>(modal);
                        opened = box != nullptr;
                        // A modal window of another kind is closed too, so that it does not keep
                        // the call waiting; `opened` stays false and the test fails below.
                        if (!box) {
                            modal->close();
                            return;
                        }
                        seen = {box->windowTitle(), box->text(), box->icon(),
                                box->standardButtons(), box->textFormat()};
                        // Clicking Ok ends the box, which lets ShowMessage return.
                        box->button(QMessageBox::Ok)->click();
                    });

    ASSERT_TRUE(opened);
    EXPECT_EQ(seen.title, QStringLiteral("Sondrix Browser"));
    EXPECT_EQ(seen.text, GetParam().shown);
    EXPECT_EQ(seen.icon, QMessageBox::Information);
    EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // With Qt's automatic format, a file name such as "<b>bold</b>" could be taken for markup and
    // lose its tags. The MarkupShownAsTyped row depends on this.
    EXPECT_EQ(seen.format, Qt::PlainText);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ShowMessageBox,
    testing::Values(MessageRow{"OneLine", "Tag Text: x", "Tag Text: x"},
                    MessageRow{"NewLineIsOneBreak", "a\n\rb", "a\nb"},
                    MessageRow{"TwoNewLinesAreTwoBreaks", "a\n\r\n\rb", "a\n\nb"},
                    MessageRow{"TrailingNewLine", "a\n\r", "a\n"},
                    MessageRow{"MarkupShownAsTyped", "<b>bold</b> & <i>x</i>.wav",
                               "<b>bold</b> & <i>x</i>.wav"}),
    test::RowName());

// With NewLine empty, the three parts join to "haz", which shows that AboutText takes its breaks
// from that string. The test ends with NewLine set again.
TEST(NewLine, IsEmptyUntilStartUpThenLfCr) {
    NewLine.clear();
    EXPECT_EQ(AboutText(QStringLiteral("h"), {QStringLiteral("a")}, QStringLiteral("z")),
              QStringLiteral("haz"));
    SetNewLine();
    EXPECT_EQ(NewLine, QStringLiteral("\n\r"));
}

// Both services write to the same list, so the order is checked as well as the content: the text
// says that the address was copied, so the copy has to come first.
TEST(ShowAbout, PutsTheAddressOnTheClipboardThenShowsTheText) {
    SetNewLine();
    QStringList calls;
    Services services = RealServices();
    // Reports success, so no message about a failed clipboard joins the list.
    services.setClipboardText = [&](const QString &text) {
        calls << QStringLiteral("clipboard:") + text;
        return true;
    };
    services.showMessage = [&](const QString &, const QString &text) {
        calls << QStringLiteral("message:") + text;
    };
    ScopedServices scope(services);

    ShowAbout(QStringLiteral("tags@example.org"), QStringLiteral("About Sondrix..."),
              {QStringLiteral("Sondrix 1.00"), QStringLiteral("Tags wave files."),
               QStringLiteral("tags@example.org was copied to the clipboard.")},
              QStringLiteral("Thank you."));
    // One empty line, made of two breaks, follows the heading and another precedes the closing
    // words; the lines between them are parted by a single break.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("clipboard:tags@example.org"),
                                  QStringLiteral("message:About Sondrix...\n\r\n\rSondrix 1.00\n\r"
                                                 "Tags wave files.\n\rtags@example.org was copied "
                                                 "to the clipboard.\n\r\n\rThank you.")}));
}

// The file does not exist, so the tag cannot be written. Counting calls of the replaced beep
// service shows that InstallServices connects the tag store's failures to it.
TEST(InstallServices, AFailedTagWriteSoundsTheBeepService) {
    test::TempDir dir;
    int beeps = 0;
    Services services = RealServices();
    services.beep = [&] { ++beeps; };
    ScopedServices scope(services);
    InstallServices();

    sondrix::WriteTag((dir / "missing.wav").string(), "text");
    EXPECT_EQ(beeps, 2);  // once for each key
}

// A false from the service must turn into exactly one message that mentions the clipboard.
TEST(SetClipboardText, ReportsAClipboardThatCannotBeSet) {
    QStringList shown;
    Services services = RealServices();
    services.setClipboardText = [](const QString &) { return false; };
    services.showMessage = [&](const QString &, const QString &text) { shown << text; };
    ScopedServices scope(services);

    SetClipboardText(QStringLiteral("x"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.front().contains(QStringLiteral("clipboard")));
}

struct ClipboardRow : test::NamedRow {
    QString text;
};

class ClipboardForOtherPrograms : public testing::TestWithParam<ClipboardRow> {};

// Reads the clipboard from another process while this one keeps serving it.
std::optional<QString> ReadClipboardFromOutside() {
    QProcess xclip;
    QEventLoop loop;
    QObject::connect(&xclip, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&xclip, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(10000);
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    loop.exec();
    if (xclip.state() != QProcess::NotRunning || xclip.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

TEST_P(ClipboardForOtherPrograms, AnotherProgramReadsTheText) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "no X display: run under scripts/test-env";
    QStringList shown;
    Services services = RealServices();
    services.showMessage = [&](const QString &, const QString &text) { shown << text; };
    ScopedServices scope(services);

    // The X server is shared with other tests: the lock keeps this binary's clipboard tests
    // apart, and an attempt that meets another program's text is tried again (a new process's
    // X time can be older than the last owner's, and X then ignores its claim).
    QLockFile lock(QDir::temp().filePath(QStringLiteral("sondrix-platform-clipboard.lock")));
    // A lock file works between processes, which is needed when the tests of this binary run as
    // several processes at once.
    ASSERT_TRUE(lock.lock());
    std::optional<QString> outside;
    // The pause grows by 20 ms each round: none after the first attempt, 20 ms after the second,
    // 380 ms after the twentieth. All pauses together stay at 3.8 s.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Only messages from the last attempt count; a failure that a later attempt made good must
        // not fail the test.
        shown.clear();
        SetClipboardText(GetParam().text);
        outside = ReadClipboardFromOutside();
        // An empty optional equals no text, so a failed read is tried again just like a wrong one.
        if (outside == GetParam().text)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
    }
    ASSERT_TRUE(outside.has_value()) << "xclip could not read the clipboard";
    EXPECT_EQ(*outside, GetParam().text);
    EXPECT_TRUE(shown.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Texts, ClipboardForOtherPrograms,
                         testing::Values(ClipboardRow{"Address", "sondrix@example.org"},
                                         ClipboardRow{"Blanks", "  two  words  "},
                                         ClipboardRow{"NonAscii", "Grüße ✓ 日本"}),
                         test::RowName());

struct LengthRow : test::NamedRow {
    // Makes the file in `dir` and returns its path.
    std::function<fs::path(const test::TempDir &)> make;
    // No value means that FileLength must fail and give a reason.
    std::optional<std::int64_t> length;
};

class FileLengthOfFiles : public testing::TestWithParam<LengthRow> {};

// A sparse file of `size` bytes: big sizes without using the disk.
std::function<fs::path(const test::TempDir &)> Sized(std::int64_t size) {
    // The size is captured by value, because the function is called long after Sized has returned.
    return [size](const test::TempDir &dir) {
        fs::path path = dir / "sized.wav";
        QFile file(ToQString(path));
        if (file.open(QIODevice::WriteOnly))
            file.resize(size);
        return path;
    };
}

TEST_P(FileLengthOfFiles, GivesTheSizeOrAReason) {
    test::TempDir dir;
    const fs::path path = GetParam().make(dir);
    QString reason;
    const std::optional<std::int64_t> length = FileLength(test::ToQByteArray(path), &reason);
    EXPECT_EQ(length, GetParam().length);
    EXPECT_EQ(reason.isEmpty(), GetParam().length.has_value()) << reason.toStdString();
}

// The big sizes catch 32-bit arithmetic. 3,221,225,473 is 3 GiB plus one byte and would turn
// negative in a signed 32-bit number; 5,000,000,001 cut to 32 bits would give 705,032,705.
INSTANTIATE_TEST_SUITE_P(
    Files, FileLengthOfFiles,
    testing::Values(LengthRow{"Empty", Sized(0), 0}, LengthRow{"Small", Sized(1234), 1234},
                    LengthRow{"Above2GiB", Sized(3'221'225'473), 3'221'225'473},
                    LengthRow{"Above4GiB", Sized(5'000'000'001), 5'000'000'001},
                    LengthRow{"Missing", [](const test::TempDir &d) { return d / "missing.wav"; },
                              std::nullopt},
                    LengthRow{"Folder", [](const test::TempDir &d) { return d.path(); },
                              std::nullopt},
                    LengthRow{"BlankName", [](const test::TempDir &d) { return d / " a b .wav"; },
                              std::nullopt},
                    LengthRow{"NameNotUtf8",
                              [](const test::TempDir &d) {
                                  // The byte FC is not valid UTF-8 here, so the file is found only
                                  // if the name keeps that byte on its way through QString. The
                                  // length of 7 shows that this very file was reached.
                                  test::WriteFileBytes(d / "Gr\xFCn.wav", test::Bytes(7, 0));
                                  return d / "Gr\xFCn.wav";
                              },
                              7}),
    test::RowName());

struct NameRow : test::NamedRow {
    QByteArray bytes;
    QString text;
};

class PathNames : public testing::TestWithParam<NameRow> {};

// Checked in both directions, since a name that is read as text must lead back to the same file.
TEST_P(PathNames, TextKeepsEveryByteOfTheName) {
    EXPECT_EQ(PathText(GetParam().bytes), GetParam().text);
    EXPECT_EQ(PathBytes(GetParam().text), GetParam().bytes);
}

// A byte that is not UTF-8, as its text holds it.
QString Escaped(char16_t byte) {
    // FC becomes U+DCFC, a lone low surrogate. Valid UTF-8 never decodes to one, so an escaped
    // byte cannot be confused with a real character.
    return QString(QChar(static_cast<char16_t>(0xDC00 + byte)));
}

// Invalid sequences are escaped byte by byte: the cut E2 82 becomes two units. ED B3 BC would
// decode to U+DCFC, the very unit that stands for the byte FC, so it must be escaped too or it
// would come back as one byte. The literal in "Utf8" is split because the "e" after \x9F would be
// read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Names, PathNames,
    testing::Values(NameRow{"Ascii", "a b.wav", "a b.wav"},
                    NameRow{"Utf8",
                            "Gr\xC3\xBC\xC3\x9F"
                            "e.wav",
                            "Grüße.wav"},
                    NameRow{"Latin1", "Gr\xFCn.wav", "Gr" + Escaped(0xFC) + "n.wav"},
                    NameRow{"CutSequence", "\xE2\x82.wav", Escaped(0xE2) + Escaped(0x82) + ".wav"},
                    NameRow{"Overlong", "\xC0\xAF", Escaped(0xC0) + Escaped(0xAF)},
                    NameRow{"EncodedSurrogate", "\xED\xB3\xBC",
                            Escaped(0xED) + Escaped(0xB3) + Escaped(0xBC)},
                    // U+1F480's second half is U+DC80, which is never taken for an escaped byte.
                    NameRow{"PairThenStrayByte", "\xF0\x9F\x92\x80\xB5",
                            QString::fromUtf8("\xF0\x9F\x92\x80") + Escaped(0xB5)},
                    NameRow{"ReplacementCharacterIsText", "\xEF\xBF\xBD", QString(QChar(0xFFFD))}),
    test::RowName());

struct TailRow : test::NamedRow {
    QStringList arguments;
    QString tail;
};

class CommandTailOfAProgram : public testing::TestWithParam<TailRow> {};

// The probe is started as the programs start each other, so that what it sees is what an
// editor started by the browser sees.
TEST_P(CommandTailOfAProgram, JoinsTheArgumentsUnchanged) {
    test::TempDir dir;
    test::ScopedEnv platform("QT_QPA_PLATFORM", QByteArray("offscreen"));
    test::ScopedEnv record("SONDRIX_PROBE_RECORD", QFile::encodeName(ToQString(dir / "tail")));
    QString reason;
    ASSERT_TRUE(StartDetached(QDir(QCoreApplication::applicationDirPath())
                                  .filePath(QStringLiteral("platform_args_probe")),
                              PathBytes(GetParam().arguments), &reason))
        << reason.toStdString();
    const std::optional<QStringList> tail = test::ReadRecord(dir / "tail", 10s);
    ASSERT_TRUE(tail.has_value()) << "the probe did not run";
    EXPECT_EQ(*tail, QStringList{GetParam().tail});
}

// Joining loses the borders between arguments: "a", "b c" and "" give "a b c ", where the last
// blank is all that remains of the empty one.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandTailOfAProgram,
    testing::Values(
        TailRow{"None", {}, ""},
        TailRow{"OnePathWithBlanks", {"/music/My  Song.wav"}, "/music/My  Song.wav"},
        TailRow{"QuotesKept", {"\"/music/a b.wav\""}, "\"/music/a b.wav\""},
        TailRow{"SeveralJoinedByOneBlank", {"a", "b c", ""}, "a b c "},
        // Options the toolkit knows would vanish from its own copy of the command line.
        TailRow{"ToolkitOptionsKept", {"-reverse", "-style", "fusion"}, "-reverse -style fusion"},
        TailRow{"NonAscii", {"/m/Grüße.wav"}, "/m/Grüße.wav"},
        TailRow{
            "NameNotUtf8", {"/m/Gr" + Escaped(0xFC) + "n.wav"}, "/m/Gr" + Escaped(0xFC) + "n.wav"}),
    test::RowName());

// The timer of 0 ms calls EndProgram once the event loop is running. Both effects are checked: the
// loop returns 0 and the window is no longer visible.
TEST(EndProgram, ClosesTheWindowsAndLeavesTheEventLoop) {
    QWidget window;
    window.show();
    QTimer::singleShot(0, [] { EndProgram(); });
    // Keeps a failure from hanging the test: after five seconds the loop ends with 99, which
    // differs from the expected 0.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(window.isVisible());
}

// QCoreApplication::exit has no effect before exec() runs, so the request made here has to last
// until the loop starts.
TEST(EndProgram, BeforeTheEventLoopRunsEndsItAtOnce) {
    EndProgram();
    // The toolkit owns a single shot's slot and deletes it when it has run.
    // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
    QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST(Beep, SoundsTheDesktopWarning) {
#ifndef SONDRIX_TEST_HAVE_CANBERRA
    GTEST_SKIP() << "built without libcanberra: the beep is the toolkit's, not a sound";
#endif
    if (!test::HaveTestPulse())
        GTEST_SKIP() << "no private sound server: run under scripts/test-env";
    // Recording starts before the beep, so that the beginning of the sound is not missed.
    test::SinkRecording recording;
    ASSERT_TRUE(recording.ok());
    Beep();
    EXPECT_TRUE(recording.capture.WaitFor(
        [](const test::Samples &s) { return test::CountSound(s) > 1000; }, 5s))
        << "no warning sound reached the sound server";
}

}  // namespace
}  // namespace sondrix::platform
