// Both windows as a screen reader meets them, read through AT-SPI from the real programs: the
// roles, names and states of every control, against a table.
#include "qt_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <filesystem>

namespace sondrix::platform {
namespace {

constexpr const char *kPython = "/usr/bin/python3";
constexpr const char *kBusLauncher = "/usr/libexec/at-spi-bus-launcher";

// One accessible object: "role\tname\tstate,state".
struct Accessible {
    int depth;
    QString role, name;
    QStringList states;
};

// What the program shows through AT-SPI; empty with `why` when it cannot be read here.
std::vector<Accessible> AccessibleTree(const QString &app, const QStringList &program,
                                       const test::TempDir &dir, QString *why) {
    // A runtime folder of its own: the accessibility bus is named in it after the display, which
    // the tests running beside share.
    std::filesystem::create_directory(dir / "runtime");
    std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), test::ToQString(dir / "runtime"));
    QProcess reader;
    reader.setProcessEnvironment(environment);
    reader.start(QStringLiteral("dbus-run-session"),
                 QStringList{QStringLiteral("--"), QString::fromLatin1(kPython),
                             QStringLiteral(SONDRIX_ATSPI_TREE), app}
                     + program);
    std::vector<Accessible> tree;
    if (!reader.waitForFinished(60000) || reader.exitCode() != 0) {
        *why = QStringLiteral("no accessible tree: ")
               + QString::fromUtf8(reader.readAllStandardError());
        return tree;
    }
    for (const QByteArray &line : reader.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 4)
            continue;
        tree.push_back({fields[0].toInt(), QString::fromUtf8(fields[1]),
                        QString::fromUtf8(fields[2]),
                        QString::fromUtf8(fields[3]).split(u',', Qt::SkipEmptyParts)});
    }
    return tree;
}

struct Expected {
    const char *role;
    const char *name;
    QStringList states;   // each one held
    QStringList without;  // none of these held
};

struct TreeRow : test::NamedRow {
    const char *program;
    QStringList arguments;
    std::vector<Expected> expected;
    int controls;  // objects below the window and its frames
};

class AccessibleWindows : public testing::TestWithParam<TreeRow> {};

TEST_P(AccessibleWindows, NameEveryControlAsItIs) {
    const TreeRow &row = GetParam();
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under scripts/test-env";
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty()
        || !QFile::exists(QString::fromLatin1(kBusLauncher)))
        GTEST_SKIP() << "no D-Bus session or AT-SPI bus (Debian packages dbus, at-spi2-core)";
    if (QProcess::execute(QString::fromLatin1(kPython),
                          {QStringLiteral("-c"), QStringLiteral("import pyatspi")})
        != 0)
        GTEST_SKIP() << "pyatspi is missing (Debian package python3-pyatspi)";
    test::TempDir dir;
    test::WriteFileBytes(dir / "a.wav", test::MakeWave());
    test::ScopedEnv home("HOME", test::ToQByteArray(dir.path()));
    QStringList arguments = row.arguments;
    arguments.replaceInStrings(QStringLiteral("<dir>"), test::ToQString(dir.path()));
    const QString program =
        QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(row.program));

    QString why;
    const std::vector<Accessible> tree = AccessibleTree(
        QString::fromLatin1(row.program), QStringList{program} + arguments, dir, &why);
    ASSERT_FALSE(tree.empty()) << why.toStdString();

    for (const Expected &expected : row.expected) {
        const auto found = std::find_if(tree.begin(), tree.end(), [&](const Accessible &a) {
            return a.role == QLatin1String(expected.role)
                   && a.name == QString::fromUtf8(expected.name);
        });
        ASSERT_NE(found, tree.end()) << expected.role << " \"" << expected.name << "\"";
        for (const QString &state : expected.states)
            EXPECT_TRUE(found->states.contains(state))
                << expected.name << " is not " << state.toStdString();
        for (const QString &state : expected.without)
            EXPECT_FALSE(found->states.contains(state))
                << expected.name << " is " << state.toStdString();
    }
    int controls = 0;
    for (const Accessible &a : tree) {
        EXPECT_FALSE(a.name.contains(u'&')) << a.name.toStdString();
        if (a.depth < 2)
            continue;
        ++controls;
        // Nothing unnamed: the decorative lines are not there at all.
        EXPECT_FALSE(a.name.isEmpty()) << "an unnamed " << a.role.toStdString();
        // Every button can be reached by keyboard.
        if (a.role == QLatin1String("push button")) {
            EXPECT_TRUE(a.states.contains(QStringLiteral("focusable"))) << a.name.toStdString();
        }
    }
    EXPECT_EQ(controls, row.controls);
}

const QStringList kEditable{"editable", "focusable"};
const QStringList kReadOnly{"read only", "focusable"};
const QStringList kButton{"focusable", "enabled"};

INSTANTIATE_TEST_SUITE_P(Programs, AccessibleWindows,
                         testing::Values(TreeRow{"Editor",
                                                 "sondrix",
                                                 {"<dir>/a.wav"},
                                                 {{"filler", "Sondrix", {}, {}},
                                                  {"label", "Wave File:", {}, {}},
                                                  {"text", "Wave File:", kEditable, {"read only"}},
                                                  {"label", "Tag Text:", {}, {}},
                                                  {"text", "Tag Text:", kEditable, {"read only"}},
                                                  {"push button", "Browse", kButton, {}},
                                                  {"push button", "Tag", kButton, {}},
                                                  {"push button", "About", kButton, {}},
                                                  {"push button", "Tag Info", kButton, {}},
                                                  {"push button", "Read", kButton, {}},
                                                  {"push button", "Help", kButton, {}},
                                                  {"push button", "Exit", kButton, {}},
                                                  {"image", "Sondrix icon", {}, {}}},
                                                 12},
                                         TreeRow{"Browser",
                                                 "sondscope",
                                                 {"<dir>"},
                                                 {{"filler", "Sondrix Browser", {}, {}},
                                                  {"tree", "Folders", {"focusable"}, {}},
                                                  {"list", "Wave files", {"focusable"}, {}},
                                                  {"panel", "Wave File Details", {}, {}},
                                                  {"text", "Filename:", kReadOnly, {"editable"}},
                                                  {"text", "File Size:", kReadOnly, {"editable"}},
                                                  {"text", "Tag Text:", kReadOnly, {"editable"}},
                                                  {"text", "Version:", kReadOnly, {"editable"}},
                                                  {"panel", "Sondrix Browser Commands", {}, {}},
                                                  {"push button", "Sondrix", kButton, {}},
                                                  {"push button", "Open File", kButton, {}},
                                                  {"push button", "About", kButton, {}},
                                                  {"push button", "Exit", kButton, {}}},
                                                 16}),
                         test::RowName());

}  // namespace
}  // namespace sondrix::platform
