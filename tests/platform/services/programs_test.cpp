// Starting programs: real child processes, PATH lookup, the host mapping of the suite's names.
#include <sondrix/programs.h>
#include "qt_support.h"
#include "services_recorder.h"
#include "wave_fixture.h"

#include <sondrix/services.h>
#include <sondrix/store_bridge.h>

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

namespace sondrix::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::ToQString;

using Shown = test::ServicesRecorder;
// Starts real child processes and checks the argument list each one receives, and separately
// checks how suite names turn into host commands. The starting tests share one path: build a
// temporary folder, put a recorder in it, point PATH there, make the call, then wait for the
// record the child leaves behind. PATH has to be set before the call, because the lookup depends
// on it. The services recorder collects messages, so a successful start must leave it empty and a
// failed one must leave exactly one entry. HostMapping only inspects the command that MapToHost
// returns and starts nothing itself.
constexpr auto kRealPrograms = test::ServicesRecorder::Programs::kReal;

// The same list is passed in and expected back, so a row needs no separate expected value.
struct ArgumentsRow : test::NamedRow {
    QStringList arguments;
};

class StartProgramArguments : public testing::TestWithParam<ArgumentsRow> {};

TEST_P(StartProgramArguments, ReachTheProgramExactly) {
    test::TempDir dir;
    fs::create_directory(dir / "bin");
    test::WriteRecorder(dir / "bin" / "sondrix-recorder", dir / "record");
    test::ScopedEnv path("PATH",
                         (ToQString(dir / "bin") + QStringLiteral(":/usr/bin:/bin")).toUtf8());
    Shown shown(kRealPrograms);

    ASSERT_TRUE(StartProgram(QStringLiteral("sondrix-recorder"), PathBytes(GetParam().arguments),
                             SW_SHOWNORMAL));
    const std::optional<QStringList> received = test::ReadRecord(dir / "record", 10s);
    ASSERT_TRUE(received.has_value()) << "the program did not run";
    EXPECT_EQ(*received, GetParam().arguments);
    EXPECT_TRUE(shown.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, StartProgramArguments,
    testing::Values(ArgumentsRow{"None", {}},
                    ArgumentsRow{"Blanks", {"a b", "  two  blanks  ", "/music/My Song.wav"}},
                    ArgumentsRow{"Quotes", {"\"quoted\"", "it's", "\"", "a\"b"}},
                    ArgumentsRow{"LeadingDash", {"-x", "--help", "-", "-reverse"}},
                    ArgumentsRow{"Empty", {"", "after empty"}},
                    ArgumentsRow{"ShellSyntax", {"$(touch pwned)", "`id`", "; exit 1", "*", "a|b"}},
                    ArgumentsRow{"NonAscii", {"Grüße.wav", "日本語"}},
                    ArgumentsRow{"NotUtf8", {test::Latin1Name(), "/music/" + test::Latin1Name()}}),
    test::RowName());

// The recorder lies in the current folder and in no absolute folder on PATH. Three things must
// hold together: the start fails, the recorder leaves no record, and one message names the
// program.
TEST(StartProgram, NameWithoutFolderIsNotLookedUpInTheCurrentFolder) {
    test::TempDir dir;
    test::WriteRecorder(dir / "sondrix-here", dir / "record");
    // The current folder belongs to the whole process, so it is kept here to be put back for the
    // tests that follow.
    const QString before = QDir::currentPath();
    // If this change failed, the program would be out of reach anyway and the refusal below would
    // prove nothing.
    ASSERT_TRUE(QDir::setCurrent(ToQString(dir.path())));
    // Empty, "." and relative entries all mean the current folder to a shell.
    test::ScopedEnv path("PATH", QByteArray("/usr/bin::.:bin:/bin:"));
    Shown shown(kRealPrograms);

    EXPECT_FALSE(StartProgram(QStringLiteral("sondrix-here"), {}, SW_SHOWNORMAL));
    // Put back straight after the call, ahead of the ASSERT below, which could leave the test
    // early.
    QDir::setCurrent(before);
    // A short wait gives a recorder that was started by mistake time to leave its record; checking
    // at once could miss it.
    EXPECT_FALSE(test::ReadRecord(dir / "record", 300ms).has_value());
    // ASSERT guards the front() call below, which must not be made on an empty list.
    ASSERT_EQ(shown.messages.size(), 1u);
    EXPECT_TRUE(shown.messages.front().text.contains(QStringLiteral("sondrix-here")));
}

// One way for a start to fail. The thing to start is made by a function because the temporary
// folder does not exist yet when the rows are built.
struct FailureRow : test::NamedRow {
    // Makes the thing to start inside `dir`; returns the program name to pass.
    std::function<QString(const test::TempDir &dir)> make;
    // How the message begins; "%1" stands for the program. The rest is the system's reason.
    QString message;
};

class StartProgramFailure : public testing::TestWithParam<FailureRow> {};

TEST_P(StartProgramFailure, ShowsABoxNamingTheProgramAndReturnsFalse) {
    test::TempDir dir;
    const QString program = GetParam().make(dir);
    test::ScopedEnv path("PATH",
                         (ToQString(dir.path()) + QStringLiteral(":/usr/bin:/bin")).toUtf8());
    SetAppTitle(QStringLiteral("Sondrix Browser"));
    Shown shown(kRealPrograms);

    EXPECT_FALSE(StartProgram(program, {QByteArray("x.wav")}, SW_SHOWNORMAL));
    ASSERT_EQ(shown.messages.size(), 1u);
    EXPECT_EQ(shown.messages.front().title, QStringLiteral("Sondrix Browser"));
    EXPECT_TRUE(shown.messages.front().text.startsWith(QString(GetParam().message).arg(program)))
        << shown.messages.front().text.toStdString();
}

// A bare name and a name with a folder fail with different messages: the first speaks of PATH, the
// second of a missing file. The rows below them cover things that exist but cannot be run.
INSTANTIATE_TEST_SUITE_P(
    Programs, StartProgramFailure,
    testing::Values(FailureRow{"NotOnPath",
                               [](const test::TempDir &) { return QStringLiteral("sondrix-none"); },
                               "%1 cannot be started: it is not on PATH."},
                    FailureRow{
                        "MissingWithFolder",
                        [](const test::TempDir &d) { return ToQString(d / "gone" / "program"); },
                        "%1 cannot be started: there is no such file."},
                    FailureRow{"NotExecutable",
                               [](const test::TempDir &d) {
                                   // The content would do as a script. Unlike the
                                   // BrokenInterpreter row, nothing here grants permission to
                                   // execute, and that is what the message must report.
                                   test::WriteFileBytes(d / "plain", test::ToBytes("#!/bin/sh\n"));
                                   return ToQString(d / "plain");
                               },
                               "%1 cannot be started: it is not an executable file."},
                    FailureRow{"Folder",
                               [](const test::TempDir &d) {
                                   // A folder normally carries the execute bits too, where they
                                   // mean permission to enter it. A check of permissions alone
                                   // would take it for a program.
                                   fs::create_directory(d / "folder");
                                   return ToQString(d / "folder");
                               },
                               "%1 cannot be started: it is not an executable file."},
                    FailureRow{"BrokenInterpreter",
                               [](const test::TempDir &d) {
                                   // The file exists and may be executed, so checks made on the
                                   // file itself pass. The failure comes only when the system
                                   // tries to run it and finds no interpreter.
                                   test::WriteFileBytes(d / "broken",
                                                        test::ToBytes("#!/no/such/shell\n"));
                                   // Without the execute permission this row would end in the
                                   // NotExecutable case and never reach the real start.
                                   fs::permissions(d / "broken", fs::perms::owner_all);
                                   return QStringLiteral("broken");
                               },
                               "%1 cannot be started: "},
                    FailureRow{"EmptyName", [](const test::TempDir &) { return QString(); },
                               "No program was named to be started."}),
    test::RowName());

// Host mapping. Rows name paths with "$BIN" (the program folder), "$ROOT" (its parent) and
// "$PATH" (a folder on PATH that holds a fake sondrix and xdg-open).
struct MappingRow : test::NamedRow {
    QString program;
    QStringList arguments;
    // For SndRec32.exe this decides the target: the SW_HIDE rows expect sondrix-play, the
    // SW_SHOWNORMAL rows xdg-open.
    int showWindow;
    QStringList filesInRoot;  // made before mapping; "bin/sondrix" is made executable
    QString expectedProgram;  // "" when the mapping must fail
    // Compared after the "$" names are filled in; not looked at when the mapping must fail.
    QStringList expectedArguments;
    QString message;             // the whole message when the mapping fails
    bool noFakesOnPath = false;  // PATH holds no fake sondrix and xdg-open
};

class HostMapping : public testing::TestWithParam<MappingRow> {};

TEST_P(HostMapping, MapsTheSuiteNamesToThisHost) {
    const MappingRow &row = GetParam();
    test::TempDir dir;
    fs::create_directories(dir / "root" / "bin");
    fs::create_directories(dir / "path");
    for (const char *fake : {"sondrix", "xdg-open"})
        if (!row.noFakesOnPath)
            test::WriteScript(dir / "path" / fake, "exit 0\n");
    for (const QString &file : row.filesInRoot) {
        const fs::path made = dir / "root" / file.toStdString();
        fs::create_directories(made.parent_path());
        test::WriteScript(made, "exit 0\n");
    }
    // PATH holds the fakes alone: an installed suite on the machine would otherwise be found.
    test::ScopedEnv path("PATH", ToQString(dir / "path").toUtf8());
    const auto expand = [&](QString text) {
        return text.replace(QStringLiteral("$BIN"), ToQString(dir / "root" / "bin"))
            .replace(QStringLiteral("$ROOT"), ToQString(dir / "root"))
            .replace(QStringLiteral("$PATH"), ToQString(dir / "path"));
    };
    QStringList expectedArguments;
    for (const QString &argument : row.expectedArguments)
        expectedArguments << expand(argument);

    QString message;
    const auto command = MapToHost(row.program, PathBytes(row.arguments), row.showWindow,
                                   ToQString(dir / "root" / "bin"), &message);
    if (row.expectedProgram.isEmpty()) {
        EXPECT_FALSE(command.has_value());
        EXPECT_EQ(message, row.message);
        return;
    }
    ASSERT_TRUE(command.has_value()) << message.toStdString();
    EXPECT_EQ(QDir::cleanPath(command->program), QDir::cleanPath(expand(row.expectedProgram)));
    EXPECT_EQ(command->arguments, PathBytes(expectedArguments));
}

// Joins blanks, double quotes and an inner " -" in one name, so the editor rows show that a path
// survives as a single argument.
const QString kSong = QStringLiteral("/music/My \"Best\" -Song.wav");
const QString kNoPlayer = QStringLiteral(
    "The player sondrix-play cannot be started: it is neither beside this program nor on PATH (it "
    "comes with the Debian package sondrix).");
// Begins with a colon because it is the common end of two messages, one about the desktop's audio
// application and one about the help text.
const QString kNoOpener = QStringLiteral(
    ": xdg-open, which hands it to the desktop, is not on PATH (it comes with the Debian package "
    "xdg-utils).");

// Pairs of rows show the order of the lookup. In EditorBesideFirst a sondrix exists both beside
// the program and on PATH, and the near one wins; without it the one on PATH is taken.
// HelpBesideProgram and HelpInstalled do the same for the two places of the help file. The rows
// for a missing editor or opener need noFakesOnPath, but HiddenPlayWithoutPlayer does not, as the
// fakes include no sondrix-play. In HiddenPlayQuoted the switches and the outer quotes disappear
// and "--" is put in front.
INSTANTIATE_TEST_SUITE_P(
    Names, HostMapping,
    testing::Values(
        MappingRow{"EditorBesideFirst",
                   "Sondrix.exe",
                   {kSong},
                   SW_SHOWNORMAL,
                   {"bin/sondrix"},
                   "$BIN/sondrix",
                   {kSong},
                   {}},
        MappingRow{"EditorThenOnPath",
                   "Sondrix.exe",
                   {kSong},
                   SW_SHOWNORMAL,
                   {},
                   "$PATH/sondrix",
                   {kSong},
                   {}},
        MappingRow{"EditorNameAnyCase",
                   "SONDRIX.EXE",
                   {"a b"},
                   SW_SHOWNORMAL,
                   {"bin/sondrix"},
                   "$BIN/sondrix",
                   {"a b"},
                   {}},
        MappingRow{"EditorMissing",
                   "Sondrix.exe",
                   {kSong},
                   SW_SHOWNORMAL,
                   {},
                   "",
                   {},
                   "The editor sondrix cannot be started: it is neither beside this program nor on "
                   "PATH (it comes with the Debian package sondrix).",
                   true},
        // "--" before the path: a name that begins with "-" is no option of the player's.
        MappingRow{"HiddenPlayQuoted",
                   "SndRec32.exe",
                   {"/play", "/close", "\"/m/a b.wav\""},
                   SW_HIDE,
                   {"bin/sondrix-play"},
                   "$BIN/sondrix-play",
                   {"--", "/m/a b.wav"},
                   {}},
        MappingRow{"HiddenPlayUnquoted",
                   "SndRec32.exe",
                   {"/play", "/close", "/m/a b.wav"},
                   SW_HIDE,
                   {"bin/sondrix-play"},
                   "$BIN/sondrix-play",
                   {"--", "/m/a b.wav"},
                   {}},
        MappingRow{"HiddenPlayWithoutPlayer",
                   "SndRec32.exe",
                   {"/play", "/close", "/m/a.wav"},
                   SW_HIDE,
                   {},
                   "",
                   {},
                   kNoPlayer},
        MappingRow{"ShownRecorderOpensDesktopApp",
                   "SndRec32.exe",
                   {"\"/m/a b.wav\""},
                   SW_SHOWNORMAL,
                   {},
                   "$PATH/xdg-open",
                   {"/m/a b.wav"},
                   {}},
        MappingRow{"ShownRecorderWithoutOpener",
                   "SndRec32.exe",
                   {"\"/m/a b.wav\""},
                   SW_SHOWNORMAL,
                   {},
                   "",
                   {},
                   "The file cannot be opened in the desktop's audio application" + kNoOpener,
                   true},
        MappingRow{"RecorderWithoutFile",
                   "SndRec32.exe",
                   {"/play", "/close"},
                   SW_HIDE,
                   {},
                   "",
                   {},
                   "The player sondrix-play cannot be started: exactly one sound file must be "
                   "given."},
        MappingRow{"HelpBesideProgram",
                   "Notepad.exe",
                   {"Help.txt"},
                   SW_SHOWMAXIMIZED,
                   {"bin/Help.txt", "share/sondrix/Help.txt"},
                   "$PATH/xdg-open",
                   {"$BIN/Help.txt"},
                   {}},
        MappingRow{"HelpInstalled",
                   "Notepad.exe",
                   {"Help.txt"},
                   SW_SHOWMAXIMIZED,
                   {"share/sondrix/Help.txt"},
                   "$PATH/xdg-open",
                   {"$ROOT/share/sondrix/Help.txt"},
                   {}},
        MappingRow{"HelpMissing",
                   "Notepad.exe",
                   {"Help.txt"},
                   SW_SHOWMAXIMIZED,
                   {},
                   "",
                   {},
                   "The help text cannot be opened: Help.txt is neither beside this program nor "
                   "in ../share/sondrix (it comes with the Debian package sondrix)."},
        MappingRow{"HelpWithoutOpener",
                   "Notepad.exe",
                   {"Help.txt"},
                   SW_SHOWMAXIMIZED,
                   {"share/sondrix/Help.txt"},
                   "",
                   {},
                   "The help text cannot be opened" + kNoOpener,
                   true},
        MappingRow{"TextViewerOtherFile",
                   "Notepad.exe",
                   {"/doc/read me.txt"},
                   SW_SHOWNORMAL,
                   {},
                   "$PATH/xdg-open",
                   {"/doc/read me.txt"},
                   {}},
        // The opener would take a leading "-" as an option of its own.
        MappingRow{"TextViewerDashFile",
                   "Notepad.exe",
                   {"-read me.txt"},
                   SW_SHOWNORMAL,
                   {},
                   "$PATH/xdg-open",
                   {"./-read me.txt"},
                   {}},
        MappingRow{
            "OtherNameOnPath", "xdg-open", {"x"}, SW_SHOWNORMAL, {}, "$PATH/xdg-open", {"x"}, {}}),
    test::RowName());

// The suite's commands started for real, each host program a recorder: "$BIN" is the program
// folder, "$FAKE" a folder on PATH.
struct HostStartRow : test::NamedRow {
    QString program;
    QStringList arguments;
    int showWindow;
    QString recorder;  // the host program that must run
    // What the recorder must report, once the "$" names are filled in.
    QStringList received;
};

class SuiteCommands : public testing::TestWithParam<HostStartRow> {};

// The programs' folder bin/ and the help text in share/sondrix/ as installed, and a folder fake/
// for stand-ins on PATH.
void MakeInstall(const test::TempDir &dir) {
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "share" / "sondrix");
    fs::create_directories(dir / "fake");
    test::WriteFileBytes(dir / "share" / "sondrix" / "Help.txt", test::ToBytes("help\n"));
}

TEST_P(SuiteCommands, StartTheHostProgramWithTheArguments) {
    const HostStartRow &row = GetParam();
    test::TempDir dir;
    MakeInstall(dir);
    const auto expand = [&](QString text) {
        return text.replace(QStringLiteral("$BIN"), ToQString(dir / "bin"))
            .replace(QStringLiteral("$ROOT"), ToQString(dir.path()))
            .replace(QStringLiteral("$FAKE"), ToQString(dir / "fake"));
    };
    test::WriteRecorder(expand(row.recorder).toStdString(), dir / "record");
    test::ScopedEnv path("PATH",
                         (ToQString(dir / "fake") + QStringLiteral(":/usr/bin:/bin")).toUtf8());
    Shown shown(kRealPrograms);

    ASSERT_TRUE(
        StartOnHost(row.program, PathBytes(row.arguments), row.showWindow, ToQString(dir / "bin")));
    const std::optional<QStringList> received = test::ReadRecord(dir / "record", 10s);
    ASSERT_TRUE(received.has_value()) << row.recorder.toStdString() << " was not started";
    QStringList expected;
    for (const QString &argument : row.received)
        expected << expand(argument);
    EXPECT_EQ(*received, expected);
    EXPECT_TRUE(shown.messages.empty());
}

// Joins a leading dash, a double blank and quotes in one name. The rows expect it unchanged for
// the editor, after "--" for the player and with "./" in front for the opener, so each program
// takes it as a file and not as an option.
const QString kOddName = QStringLiteral("-a  \"b\" c.wav");

INSTANTIATE_TEST_SUITE_P(
    Commands, SuiteCommands,
    testing::Values(HostStartRow{"HelpInTheDesktopViewer",
                                 "Notepad.exe",
                                 {"Help.txt"},
                                 SW_SHOWMAXIMIZED,
                                 "$FAKE/xdg-open",
                                 {"$ROOT/share/sondrix/Help.txt"}},
                    HostStartRow{"EditorGetsThePathWhole",
                                 "Sondrix.exe",
                                 {kOddName},
                                 SW_SHOWNORMAL,
                                 "$BIN/sondrix",
                                 {kOddName}},
                    HostStartRow{"HiddenRecorderIsThePlayer",
                                 "SndRec32.exe",
                                 {"/play", "/close", kOddName},
                                 SW_HIDE,
                                 "$BIN/sondrix-play",
                                 {"--", kOddName}},
                    // The opener takes a name that begins with "-" as an option.
                    HostStartRow{"ShownRecorderOpensTheFile",
                                 "SndRec32.exe",
                                 {kOddName},
                                 SW_SHOWNORMAL,
                                 "$FAKE/xdg-open",
                                 {"./" + kOddName}}),
    test::RowName());

// The desktop's opener is watched: when it fails (a stand-in first on PATH that exits as xdg-open
// does), the window says what could not be opened, and why.
struct OpenerRow : test::NamedRow {
    QString program;
    QStringList arguments;  // "$ROOT" is the test folder
    int exitCode;
    QString message;  // "" for none
};

class OpenerFailure : public testing::TestWithParam<OpenerRow> {};

TEST_P(OpenerFailure, IsReportedNamingTheFile) {
    const OpenerRow &row = GetParam();
    test::TempDir dir;
    MakeInstall(dir);
    test::WriteScript(dir / "fake" / "xdg-open", "echo 'xdg-open: no method available' >&2; exit "
                                                     + QByteArray::number(row.exitCode) + "\n");
    test::ScopedEnv path("PATH",
                         (ToQString(dir / "fake") + QStringLiteral(":/usr/bin:/bin")).toUtf8());
    SetAppTitle(QStringLiteral("Sondrix"));
    Shown shown(kRealPrograms);
    QStringList arguments = row.arguments;
    arguments.replaceInStrings(QStringLiteral("$ROOT"), ToQString(dir.path()));

    ASSERT_TRUE(
        StartOnHost(row.program, PathBytes(arguments), SW_SHOWNORMAL, ToQString(dir / "bin")));
    EXPECT_TRUE(shown.messages.empty()) << "the window waited for the opener";
    // The opener has ended once a message came, or after a while without one (a row that
    // wants none waits the while out).
    const bool came = QTest::qWaitFor([&] { return !shown.messages.empty(); },
                                      row.message.isEmpty() ? 1000 : 10000);
    EXPECT_EQ(came, !row.message.isEmpty());

    QString expected = row.message;
    expected.replace(QStringLiteral("$ROOT"), ToQString(dir.path()));
    EXPECT_EQ(shown.messageTexts(), expected.isEmpty() ? QStringList() : QStringList{expected});
}

INSTANTIATE_TEST_SUITE_P(
    Openers, OpenerFailure,
    testing::Values(
        OpenerRow{"HelpOpened", "Notepad.exe", {"Help.txt"}, 0, ""},
        OpenerRow{"HelpNoProgramForText",
                  "Notepad.exe",
                  {"Help.txt"},
                  3,
                  "The help text $ROOT/share/sondrix/Help.txt cannot be opened: no program is set "
                  "to open text files."},
        OpenerRow{"HelpProgramNeedsATerminal",
                  "Notepad.exe",
                  {"Help.txt"},
                  4,
                  "The help text $ROOT/share/sondrix/Help.txt cannot be opened: the program set "
                  "to open text files could not open it."},
        OpenerRow{"ShownRecorderNoProgramForWave",
                  "SndRec32.exe",
                  {"\"$ROOT/a b.wav\""},
                  3,
                  "The file $ROOT/a b.wav cannot be opened in the desktop's audio application: no "
                  "program is set to open wave files."},
        OpenerRow{"ShownRecorderOtherFailure",
                  "SndRec32.exe",
                  {"$ROOT/a.wav"},
                  1,
                  "The file $ROOT/a.wav cannot be opened in the desktop's audio application: the "
                  "opener xdg-open ended with exit status 1."}),
    test::RowName());

}  // namespace
}  // namespace sondrix::platform
