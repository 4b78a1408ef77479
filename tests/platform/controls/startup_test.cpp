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
#include <QThread>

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

// Under a window manager the window's frame, title bar included, is what stands centred. A
// private X server: the manager would frame the windows of every test on the shared one.
class FrameCentred : public testing::TestWithParam<IdentityRow> {};

// The output of `program` with `arguments` and DISPLAY `display`.
QString Output(const QString &program, const QStringList &arguments, const QString &display) {
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    tool.waitForFinished(5000);
    return QString::fromLatin1(tool.readAllStandardOutput());
}

int Field(const QString &text, const QString &label) {
    const qsizetype at = text.indexOf(label);
    return at < 0 ? -1 : text.mid(at + label.size()).section(u'\n', 0, 0).trimmed().toInt();
}

TEST_P(FrameCentred, UnderAWindowManager) {
    for (const char *tool : {"Xvfb", "openbox", "xdotool", "xprop", "xwininfo"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    test::TempDir dir;
    QProcess server;
    server.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp")});
    ASSERT_TRUE(server.waitForReadyRead(10000));
    const QString display = u':' + QString::fromLatin1(server.readAllStandardOutput()).trimmed();
    QProcessEnvironment environment = ProgramEnvironment(dir);
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess manager;
    manager.setProcessEnvironment(environment);
    manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    ASSERT_TRUE(manager.waitForStarted(5000));
    // The manager has taken the screen once it names itself on the root window.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!Output(QStringLiteral("xprop"),
                   {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}, display)
                .contains(QStringLiteral("window id"))
           && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(50);

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(test::ToQString(dir.path()));
    program.start(QDir(QCoreApplication::applicationDirPath()).filePath(GetParam().program));
    ASSERT_TRUE(program.waitForStarted(5000));
    QString window;
    int extentsTop = -1;
    QString extents;
    while (std::chrono::steady_clock::now() < deadline + 10s && extentsTop < 0) {
        window = Output(QStringLiteral("xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--pid"), QString::number(program.processId())},
                        display)
                     .section(u'\n', 0, 0);
        if (!window.isEmpty()) {
            extents = Output(QStringLiteral("xprop"),
                             {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")},
                             display);
            if (extents.contains(u'='))
                extentsTop = 0;
        }
        QThread::msleep(100);
    }
    // Let the program place itself again once it knows its frame.
    QThread::msleep(500);
    const QString info =
        Output(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}, display);
    program.kill();
    program.waitForFinished(5000);
    manager.kill();
    manager.waitForFinished(5000);
    server.kill();
    server.waitForFinished(5000);
    ASSERT_GE(extentsTop, 0) << "no framed window";
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const QStringList sides = extents.section(u'=', 1).split(u',');
    ASSERT_EQ(sides.size(), 4) << extents.toStdString();
    const int left = sides[0].trimmed().toInt(), right = sides[1].trimmed().toInt();
    const int top = sides[2].trimmed().toInt(), bottom = sides[3].trimmed().toInt();
    const int x = Field(info, QStringLiteral("Absolute upper-left X:"));
    const int y = Field(info, QStringLiteral("Absolute upper-left Y:"));
    const int width = Field(info, QStringLiteral("Width:"));
    const int height = Field(info, QStringLiteral("Height:"));
    const int frameCentreX = (x - left) + (left + width + right) / 2;
    const int frameCentreY = (y - top) + (top + height + bottom) / 2;
    EXPECT_LE(std::abs(frameCentreX - 640), 1) << info.toStdString();
    EXPECT_LE(std::abs(frameCentreY - 512), 1) << info.toStdString() << extents.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Programs, FrameCentred,
                         testing::Values(IdentityRow{"Editor", "sondrix", "", ""},
                                         IdentityRow{"Browser", "sondscope", "", ""}),
                         test::RowName());

}  // namespace
}  // namespace sondrix::platform
