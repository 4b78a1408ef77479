// RunProgram leaves the toolkit's own command-line options to the program: started for real with
// an argument that the toolkit would act on, each program still opens its window on our display.
// The browser's --help and --version print and exit; the editor takes them as its path.
#include "qt_support.h"
#include "wave_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <chrono>
#include <filesystem>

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

// Each program as the desktop knows it: its desktop entry, named by the app id it gives on
// Wayland, and the window class it gives on X11, which the entry names as StartupWMClass.
struct IdentityRow : test::NamedRow {
    const char *program;
    const char *desktopEntry;  // in the source tree
    QString appId;
};

class DesktopIdentity : public testing::TestWithParam<IdentityRow> {};

QString EntryValue(const QString &entryFile, const QString &key) {
    QFile entry(entryFile);
    if (!entry.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : entry.readAll().split('\n'))
        if (line.startsWith(key.toUtf8() + '='))
            return QString::fromUtf8(line.mid(key.size() + 1)).trimmed();
    return {};
}

QProcessEnvironment ProgramEnvironment(const test::TempDir &dir) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(dir.path().string()));
    return environment;
}

TEST_P(DesktopIdentity, WaylandAppIdNamesTheDesktopEntry) {
    const IdentityRow &row = GetParam();
    if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty())
        GTEST_SKIP() << "weston is not installed (Debian package weston)";
    test::TempDir dir;
    const QString runtime = QString::fromStdString((dir / "runtime").string());
    std::filesystem::create_directory(dir / "runtime");
    std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
    QProcess compositor;
    QProcessEnvironment environment = ProgramEnvironment(dir);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    compositor.setProcessEnvironment(environment);
    compositor.setProcessChannelMode(QProcess::MergedChannels);
    compositor.start(QStringLiteral("weston"), {QStringLiteral("--backend=headless-backend.so"),
                                                QStringLiteral("--socket=wl-sondrix")});
    ASSERT_TRUE(compositor.waitForStarted(5000));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!QFile::exists(runtime + QStringLiteral("/wl-sondrix"))
           && std::chrono::steady_clock::now() < deadline)
        compositor.waitForFinished(50);
    ASSERT_TRUE(QFile::exists(runtime + QStringLiteral("/wl-sondrix")))
        << "weston did not start: " << compositor.readAll().toStdString();

    QProcess program;
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wl-sondrix"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("1"));
    environment.remove(QStringLiteral("DISPLAY"));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    program.start(QDir(QCoreApplication::applicationDirPath()).filePath(row.program));
    ASSERT_TRUE(program.waitForStarted(5000));
    // The protocol log names the app id the toplevel window is given.
    const QByteArray wanted = "set_app_id(\"" + row.appId.toUtf8() + "\")";
    QByteArray log;
    const auto shown = std::chrono::steady_clock::now() + 15s;
    while (!log.contains(wanted) && !log.contains("set_app_id(")
           && std::chrono::steady_clock::now() < shown && program.state() == QProcess::Running) {
        program.waitForReadyRead(100);
        log += program.readAllStandardError();
    }
    const bool running = program.state() == QProcess::Running;
    program.kill();
    program.waitForFinished(5000);
    compositor.kill();
    compositor.waitForFinished(5000);
    EXPECT_TRUE(running) << "the program ended on Wayland";
    EXPECT_TRUE(log.contains(wanted)) << "no window with app id " << row.appId.toStdString();
    EXPECT_TRUE(QFile::exists(QStringLiteral(SONDRIX_SOURCE_DIR "/") + row.desktopEntry));
    EXPECT_TRUE(QString::fromLatin1(row.desktopEntry).endsWith(row.appId + ".desktop"));
}

TEST_P(DesktopIdentity, X11WindowClassIsTheEntrysStartupWMClass) {
    const IdentityRow &row = GetParam();
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under scripts/test-env";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
        GTEST_SKIP() << "xdotool or xprop is not installed";
    test::TempDir dir;
    QProcess program;
    QProcessEnvironment environment = ProgramEnvironment(dir);
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    program.start(QDir(QCoreApplication::applicationDirPath()).filePath(row.program));
    ASSERT_TRUE(program.waitForStarted(5000));
    QString window;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (window.isEmpty() && std::chrono::steady_clock::now() < deadline
           && !program.waitForFinished(100)) {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--pid"), QString::number(program.processId())});
        if (search.waitForFinished(5000) && search.exitCode() == 0)
            window = QString::fromLatin1(search.readAllStandardOutput()).section(u'\n', 0, 0);
    }
    QProcess property;
    property.start(QStringLiteral("xprop"),
                   {QStringLiteral("-id"), window, QStringLiteral("WM_CLASS")});
    property.waitForFinished(5000);
    const QString wmClass = QString::fromLatin1(property.readAllStandardOutput()).trimmed();
    program.kill();
    program.waitForFinished(5000);
    ASSERT_FALSE(window.isEmpty()) << "no window of the program on this display";
    const QString entryClass = EntryValue(QStringLiteral(SONDRIX_SOURCE_DIR "/") + row.desktopEntry,
                                          QStringLiteral("StartupWMClass"));
    ASSERT_FALSE(entryClass.isEmpty());
    // WM_CLASS(STRING) = "instance", "class"
    EXPECT_TRUE(wmClass.endsWith(QStringLiteral(", \"%1\"").arg(entryClass)))
        << wmClass.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Programs, DesktopIdentity,
    testing::Values(IdentityRow{"Editor", "sondrix", "editor/org.sondrix.Sondrix.desktop",
                                "org.sondrix.Sondrix"},
                    IdentityRow{"Browser", "sondscope", "browser/org.sondrix.Sondscope.desktop",
                                "org.sondrix.Sondscope"}),
    test::RowName());

}  // namespace
}  // namespace sondrix::platform
