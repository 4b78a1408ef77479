// The browser's launch commands: the program, argument vector and show code each one starts.
#include "browser_fixture.h"

namespace sondrix::test {
namespace {

// One user action and the single program start it should cause. Programs are named as the browser
// asks for them, before any mapping to a real program.
struct LaunchRow : NamedRow {
    QString file;  // null: no file selected
    const char *command;
    bool shift;
    QString program;
    QStringList arguments;  // "<path>" stands for the selected file's path
    int showWindow;
};

class Launch : public BrowserTest, public ::testing::WithParamInterface<LaunchRow> {};

TEST_P(Launch, StartsTheMappedProgram) {
    const LaunchRow &row = GetParam();
    frmBrowse &w = Open({row.file.isNull() ? QStringLiteral("other.wav") : row.file});
    ASSERT_TRUE(Ready());
    if (!row.file.isNull()) {
        ASSERT_TRUE(ClickFile(row.file));
    }
    QWidget *keys = w.filBrowse;
    if (row.shift)
        QTest::keyPress(keys, Qt::Key_Shift);
    EXPECT_EQ(modBrowse::ShiftDown, row.shift ? kTrue : kFalse);

    const std::string command = row.command;
    if (command == "open")
        QTest::mouseClick(w.cmdOpen, Qt::LeftButton);
    else if (command == "sondrix")
        QTest::mouseClick(w.cmdSondrix, Qt::LeftButton);
    else if (command == "double click")
        EXPECT_TRUE(DoubleClickFile(row.file));
    else if (command == "enter")
        QTest::keyClick(keys, Qt::Key_Return);
    else if (command.starts_with("alt+"))
        QTest::keyClick(keys, command.back(), Qt::AltModifier);
    else if (command.starts_with("shift+alt+"))
        QTest::keyClick(keys, command.back(), Qt::ShiftModifier | Qt::AltModifier);
    else if (command.starts_with("enter on ") || command.starts_with("keypad enter on ")) {
        QPushButton *button = command.ends_with("open") ? w.cmdOpen : w.cmdSondrix;
        button->setFocus();
        const bool keypad = command.starts_with("keypad");
        QTest::keyClick(button, keypad ? Qt::Key_Enter : Qt::Key_Return,
                        keypad ? Qt::KeypadModifier : Qt::NoModifier);
    }
    if (row.shift)
        QTest::keyRelease(keys, Qt::Key_Shift);

    QStringList arguments = row.arguments;
    arguments.replaceInStrings(QStringLiteral("<path>"), Folder() + "/" + row.file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_services->started.empty(); }));
    ASSERT_EQ(m_services->started.size(), 1u);
    const Started &started = m_services->started[0];
    EXPECT_EQ(started.program, row.program);
    EXPECT_EQ(started.arguments, arguments);
    EXPECT_EQ(started.showWindow, row.showWindow);
}

const QString kRecorder = QStringLiteral("SndRec32.exe");
const QString kEditor = QStringLiteral("Sondrix.exe");
// Without Shift the recorder is told to play and close and is started with show code 0. With Shift
// it gets the path alone and show code 1.
const QStringList kPlay{"/play", "/close", "<path>"};
const QStringList kPath{"<path>"};

INSTANTIATE_TEST_SUITE_P(
    Browser, Launch,
    ::testing::Values(
        LaunchRow{"OpenPlaysHidden", "a.wav", "open", false, kRecorder, kPlay, 0},
        LaunchRow{"OpenWithShiftShowsTheRecorder", "a.wav", "open", true, kRecorder, kPath, 1},
        LaunchRow{"DoubleClickPlaysHidden", "a.wav", "double click", false, kRecorder, kPlay, 0},
        LaunchRow{"DoubleClickWithShiftShowsTheRecorder", "a.wav", "double click", true, kRecorder,
                  kPath, 1},
        LaunchRow{"SondrixStartsTheEditor", "a.wav", "sondrix", false, kEditor, kPath, 1},
        LaunchRow{"SondrixIgnoresShift", "a.wav", "sondrix", true, kEditor, kPath, 1},
        LaunchRow{"OpenNoFileSelected", QString(), "open", false, kRecorder, kPlay, 0},
        LaunchRow{"SondrixNoFileSelected", QString(), "sondrix", false, kEditor, kPath, 1},
        LaunchRow{"BlanksAndQuotesReachTheEditorWhole", "my \"best\" take.wav", "sondrix", false,
                  kEditor, kPath, 1},
        LaunchRow{"BlanksAndQuotesReachTheRecorderWhole", "it's \"x\" y.wav", "open", false,
                  kRecorder, kPlay, 0},
        LaunchRow{"LeadingDashEditor", "-x.wav", "sondrix", false, kEditor, kPath, 1},
        LaunchRow{"LeadingDashRecorder", "--play.wav", "open", false, kRecorder, kPlay, 0},
        LaunchRow{"EnterPlaysHidden", "a.wav", "enter", false, kRecorder, kPlay, 0},
        LaunchRow{"EnterWithShiftShowsTheRecorder", "a.wav", "enter", true, kRecorder, kPath, 1},
        LaunchRow{"NameNotUtf8ReachesTheEditor", Latin1Name(), "sondrix", false, kEditor, kPath, 1},
        LaunchRow{"NameNotUtf8ReachesTheRecorder", Latin1Name(), "double click", false, kRecorder,
                  kPlay, 0},
        LaunchRow{"AccessKeyO", "a.wav", "alt+o", false, kRecorder, kPlay, 0},
        LaunchRow{"AccessKeyS", "a.wav", "alt+s", false, kEditor, kPath, 1},
        LaunchRow{"EnterOnOpenPlaysHidden", "a.wav", "enter on open", false, kRecorder, kPlay, 0},
        LaunchRow{"KeypadEnterOnOpen", "a.wav", "keypad enter on open", false, kRecorder, kPlay, 0},
        LaunchRow{"ShiftEnterOnOpenShowsTheRecorder", "a.wav", "enter on open", true, kRecorder,
                  kPath, 1},
        LaunchRow{"EnterOnSondrix", "a.wav", "enter on sondrix", false, kEditor, kPath, 1},
        LaunchRow{"ShiftAltOShowsTheRecorder", "a.wav", "shift+alt+o", true, kRecorder, kPath, 1}),
    RowName());

// The real program start: with Shift held the recorder is the desktop's opener, here a stand-in
// first on PATH that writes down the arguments it was given.
TEST_F(BrowserTest, ShiftOpenHandsTheFileToTheDesktopOpener) {
    TempDir tools;
    WriteRecorder(tools / "xdg-open", tools / "arguments");
    ScopedEnv path("PATH", QFile::encodeName(ToQString(tools.path())) + ":" + qgetenv("PATH"));

    // The leading dash, blanks and quotes would show up an argument that had been split or taken
    // for an option.
    const QString name = QStringLiteral("-my \"best\" take.wav");
    frmBrowse &w = Open({name}, Programs::kReal);
    ASSERT_TRUE(Ready());
    ASSERT_TRUE(ClickFile(name));
    QTest::keyPress(w.filBrowse, Qt::Key_Shift);
    QTest::mouseClick(w.cmdOpen, Qt::LeftButton);
    QTest::keyRelease(w.filBrowse, Qt::Key_Shift);
    EXPECT_TRUE(m_services->messages.empty());

    // The opener runs as a separate process, so its record may appear some time after the click;
    // the wait gives up after ten seconds.
    const std::optional<QStringList> received =
        ReadRecord(tools / "arguments", std::chrono::seconds(10));
    ASSERT_TRUE(received.has_value()) << "the opener was not started";
    EXPECT_EQ(*received, QStringList{PathOf(name)});
}

}  // namespace
}  // namespace sondrix::test
