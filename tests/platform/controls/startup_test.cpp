// RunProgram leaves the toolkit's own command-line options to the program: started for real with
// an argument that the toolkit would act on, each program still opens its window on our display.
// The browser's --help and --version print and exit; the editor takes them as its path.
#include "qt_support.h"
#include "wave_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <chrono>

#include <gtest/gtest.h>

namespace sondrix::platform {
namespace {

using namespace std::chrono_literals;

struct OptionRow : test::NamedRow {
    const char *program;
    QStringList arguments;
};

class ToolkitOptions : public testing::TestWithParam<OptionRow> {};

// True when a window of `program` is mapped on the display within `timeout`. Asked again
// and again: one search fails outright when another test's window goes away during it.
bool WindowOfProcessAppears(QProcess &program, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--pid"), QString::number(program.processId())});
        if (search.waitForFinished(5000) && search.exitCode() == 0
            && !search.readAllStandardOutput().trimmed().isEmpty())
            return true;
        // A program that has ended shows nothing any more.
        if (program.waitForFinished(100))
            return false;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

TEST_P(ToolkitOptions, AreLeftToTheProgramAsItsPath) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under scripts/test-env";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    test::TempDir dir;
    QProcess program;
    program.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Music and home point into the folder, so the browser lists nothing of this machine.
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(dir.path().string()));
    program.setProcessEnvironment(environment);
    program.start(QDir(QCoreApplication::applicationDirPath()).filePath(GetParam().program),
                  GetParam().arguments);
    ASSERT_TRUE(program.waitForStarted(5000));
    const bool shown = WindowOfProcessAppears(program, 15s);
    const bool ended = program.state() == QProcess::NotRunning;
    program.kill();
    program.waitForFinished(5000);
    EXPECT_FALSE(ended) << "the program ended: " << program.readAllStandardError().toStdString();
    EXPECT_TRUE(shown) << "no window of the program on this display";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ToolkitOptions,
    testing::Values(
        // Taken by the toolkit, either would end the program before any window.
        OptionRow{"EditorDisplay", "sondrix", {"-display", ":4711"}},
        OptionRow{"EditorPlatform", "sondrix", {"-platform", "none"}},
        OptionRow{"BrowserDisplay", "sondscope", {"-display", ":4711"}},
        OptionRow{"BrowserPlatform", "sondscope", {"-platform", "none"}},
        // The browser's own options, left to the editor, whose whole command tail is a path.
        OptionRow{"EditorHelp", "sondrix", {"--help"}},
        OptionRow{"EditorVersion", "sondrix", {"--version"}},
        // A folder named like an option, given with its folder.
        OptionRow{"BrowserFolderNamedHelp", "sondscope", {"./--help"}}),
    test::RowName());

struct InfoRow : test::NamedRow {
    const char *program;
    QStringList arguments;
    QString output;  // how standard output begins
};

class InfoOptions : public testing::TestWithParam<InfoRow> {};

TEST_P(InfoOptions, PrintAndExitWithoutAWindow) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No display to open a window on: one would end the program with an error instead.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(environment);
    program.start(QDir(QCoreApplication::applicationDirPath()).filePath(GetParam().program),
                  GetParam().arguments);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const QString output = QString::fromUtf8(program.readAllStandardOutput());
    EXPECT_TRUE(output.startsWith(GetParam().output)) << output.toStdString();
    EXPECT_TRUE(output.endsWith(u'\n'));
    EXPECT_EQ(QString::fromUtf8(program.readAllStandardError()), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Programs, InfoOptions,
    testing::Values(InfoRow{"BrowserHelp", "sondscope", {"--help"}, "Usage: sondscope [FOLDER]\n"},
                    InfoRow{"BrowserVersion",
                            "sondscope",
                            {"--version"},
                            "sondscope " SONDRIX_TEST_VERSION "\n"},
                    InfoRow{"BrowserHelpBeforeAFolder",
                            "sondscope",
                            {"--help", "/music"},
                            "Usage: sondscope [FOLDER]\n"}),
    test::RowName());

}  // namespace
}  // namespace sondrix::platform
