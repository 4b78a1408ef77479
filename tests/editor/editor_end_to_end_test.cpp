// The real `sondrix` on a real X server, driven with real key and mouse events; the file's tag is
// then read with the real `sondrix-tag`.
#include "wave_fixture.h"

#include <sondrix/tagstore.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace sondrix::test {
namespace {

QString ToQString(const std::filesystem::path &path) {
    return QString::fromStdString(path.string());
}

struct Ran {
    bool ok;
    QString out;
};

Ran RunProgram(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    const bool finished = process.waitForFinished(10000);
    return {finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed()};
}

Ran XDo(const QStringList &arguments) {
    return RunProgram(QStringLiteral("xdotool"), arguments);
}

// The centre of a control of the editor's design (twips), in pixels at the X server's 96 dpi.
struct Centre {
    int left, top, width, height;
    QString x() const { return QString::number((left + width / 2) / 15); }
    QString y() const { return QString::number((top + height / 2) / 15); }
};
constexpr Centre kTag{1080, 1200, 1215, 375};

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server: run under scripts/test-env";
        for (const char *tool : {"xdotool", "xclip"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                GTEST_SKIP() << "needs " << tool;
        }
        m_bin = QCoreApplication::applicationDirPath();
        if (!QFileInfo(m_bin + QStringLiteral("/sondrix")).isExecutable())
            GTEST_SKIP() << "sondrix is not built";
    }

    void TearDown() override {
        if (m_editor.state() != QProcess::NotRunning) {
            m_editor.kill();
            m_editor.waitForFinished(5000);
        }
    }

    // Starts the editor with `arguments` and returns its shown window, "" when none appeared.
    QString Start(const QStringList &arguments, const QProcessEnvironment &extra = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        for (const QString &key : extra.keys())
            env.insert(key, extra.value(key));
        m_editor.setProcessEnvironment(env);
        m_editor.start(m_bin + QStringLiteral("/sondrix"), arguments);
        if (!m_editor.waitForStarted(5000))
            return {};
        QString id;
        (void)QTest::qWaitFor(
            [&] {
                const Ran found =
                    XDo({"search", "--onlyvisible", "--pid", QString::number(m_editor.processId()),
                         "--name", "^Sondrix$"});
                id = found.out.section(QLatin1Char('\n'), 0, 0);
                return found.ok && !id.isEmpty();
            },
            10000);
        if (!id.isEmpty())
            XDo({"windowfocus", "--sync", id});
        return id;
    }

    // The text of the tag field as a user copies it: Alt+G, select all, copy.
    QString CopyTagField() {
        XDo({"key", "--clearmodifiers", "alt+g", "ctrl+a", "ctrl+c"});
        QString text;
        (void)QTest::qWaitFor(
            [&] {
                text = RunProgram(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"}).out;
                return !text.isEmpty();
            },
            3000);
        return text;
    }

    bool Ended() {
        return m_editor.waitForFinished(5000) && m_editor.exitStatus() == QProcess::NormalExit
               && m_editor.exitCode() == 0;
    }

    QString m_bin;
    QProcess m_editor;
    TempDir m_dir;
};

TEST_F(EndToEnd, TypedTextIsTaggedIntoTheFile) {
    const std::filesystem::path file = m_dir / "first take.wav";
    WriteFileBytes(file, MakeWave());
    WriteTag(file.string(), "before");

    const QString window = Start({ToQString(file)});
    ASSERT_FALSE(window.isEmpty()) << "the editor's window did not appear";
    const Ran geometry = XDo({"getwindowgeometry", "--shell", window});
    EXPECT_TRUE(geometry.out.contains(QStringLiteral("WIDTH=346"))) << geometry.out.toStdString();
    EXPECT_TRUE(geometry.out.contains(QStringLiteral("HEIGHT=153"))) << geometry.out.toStdString();
    EXPECT_EQ(CopyTagField(), QStringLiteral("before")) << "start-up reads the tag";

    XDo({"type", "--delay", "20", "Gulls at dawn"});
    XDo({"mousemove", "--sync", "--window", window, kTag.x(), kTag.y()});
    XDo({"click", "1"});
    XDo({"key", "Escape"});
    EXPECT_TRUE(Ended()) << "Escape ends the editor";

    const QString tagTool = m_bin + QStringLiteral("/sondrix-tag");
    QJsonObject shown;
    if (QFileInfo(tagTool).isExecutable()) {
        const Ran show = RunProgram(tagTool, {"show", "--json", ToQString(file)});
        ASSERT_TRUE(show.ok) << show.out.toStdString();
        shown = QJsonDocument::fromJson(show.out.toUtf8()).object();
    } else {
        const Tag tag = ReadTag(file.string(), "");
        shown = {{"text", QString::fromStdString(tag.text)},
                 {"version", QString::fromStdString(tag.version)}};
    }
    EXPECT_EQ(shown.value("text").toString(), QStringLiteral("Gulls at dawn"));
    EXPECT_EQ(shown.value("version").toString(), QStringLiteral("1.00"));
}

TEST_F(EndToEnd, HelpOpensTheHelpTextBesideTheProgram) {
    // A stand-in desktop opener that notes what it was asked to open.
    const std::filesystem::path fakeBin = m_dir / "bin";
    std::filesystem::create_directory(fakeBin);
    const std::filesystem::path opened = m_dir / "opened.txt";
    const std::filesystem::path opener = fakeBin / "xdg-open";
    WriteFileBytes(
        opener, ToBytes("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + opened.string() + ".part' && mv '"
                        + opened.string() + ".part' '" + opened.string() + "'\n"));
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("PATH"),
                 ToQString(fakeBin) + QLatin1Char(':') + qEnvironmentVariable("PATH"));

    const QString window = Start({}, extra);
    ASSERT_FALSE(window.isEmpty()) << "the editor's window did not appear";
    XDo({"key", "--clearmodifiers", "alt+h"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(opened); }, 5000));

    const Bytes text = ReadFileBytes(opened);
    EXPECT_EQ(QString::fromUtf8(reinterpret_cast<const char *>(text.data()),
                                static_cast<qsizetype>(text.size()))
                  .trimmed(),
              m_bin + QStringLiteral("/Help.txt"));
    EXPECT_EQ(m_editor.state(), QProcess::Running) << "the editor does not wait for the viewer";
    XDo({"key", "Escape"});
    EXPECT_TRUE(Ended());
}

}  // namespace
}  // namespace sondrix::test

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
