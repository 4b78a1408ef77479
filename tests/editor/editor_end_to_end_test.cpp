// The real `sondrix` on a real X server, driven with real key and mouse events; the file's tag is
// then read with the real `sondrix-tag`.
#include "frmSondrix.h"
#include "layout_check.h"
#include "qt_support.h"
#include "x_session.h"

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

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_UNLESS_X_SESSION();
        m_bin = QCoreApplication::applicationDirPath();
        if (!QFileInfo(m_bin + QStringLiteral("/sondrix")).isExecutable())
            GTEST_SKIP() << "sondrix is not built";
    }

    // Also runs after a skip or a failed assertion. The process must be gone before the members
    // are destroyed, since m_dir, declared last, goes first.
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
        QString id = WaitWindow(QStringLiteral("Sondrix"), m_editor.processId());
        if (!id.isEmpty())
            XDo({"windowfocus", "--sync", id});
        return id;
    }

    // The text of the tag field as a user copies it: Alt+G, select all, copy.
    QString CopyTagField() {
        // The field keeps the focus with all its text selected, so whatever is typed next replaces
        // it.
        XDo({"key", "--clearmodifiers", "alt+g", "ctrl+a", "ctrl+c"});
        return ReadClipboard(3000);
    }

    // True only for a normal exit with code 0 within five seconds. Call it once per run:
    // waitForFinished returns false for a process already known to have finished.
    bool Ended() {
        return m_editor.waitForFinished(5000) && m_editor.exitStatus() == QProcess::NormalExit
               && m_editor.exitCode() == 0;
    }

    QString m_bin;
    QProcess m_editor;
    TempDir m_dir;
};

TEST_F(EndToEnd, TypedTextIsTaggedIntoTheFile) {
    // The space in the name checks that the path stays one argument on its way to the editor.
    const std::filesystem::path file = m_dir / "first take.wav";
    WriteFileBytes(file, MakeWave());
    WriteTag(file.string(), "before");

    const QString window = Start({ToQString(file)});
    ASSERT_FALSE(window.isEmpty()) << "the editor's window did not appear";
    const Ran geometry = XDo({"getwindowgeometry", "--shell", window});
    EXPECT_TRUE(geometry.out.contains(QStringLiteral("WIDTH=346"))) << geometry.out.toStdString();
    EXPECT_TRUE(geometry.out.contains(QStringLiteral("HEIGHT=153"))) << geometry.out.toStdString();
    EXPECT_EQ(CopyTagField(), QStringLiteral("before")) << "start-up reads the tag";

    // Replaces "before", which CopyTagField left selected; without that call the typing would
    // depend on where the focus and cursor were.
    XDo({"type", "--delay", "20", "Gulls at dawn"});
    ClickAt(window, CentreTwips(frmSondrix::kDesign, "cmdTag"));
    XDo({"key", "Escape"});
    // The editor must have exited before the tag is read, so the result comes from the file alone.
    EXPECT_TRUE(Ended()) << "Escape ends the editor";

    const Ran show =
        RunTool(m_bin + QStringLiteral("/sondrix-tag"), {"show", "--json", ToQString(file)});
    ASSERT_TRUE(show.ok) << show.out.toStdString();
    const QJsonObject shown = QJsonDocument::fromJson(show.out.toUtf8()).object();
    EXPECT_EQ(shown.value("text").toString(), QStringLiteral("Gulls at dawn"));
    EXPECT_EQ(shown.value("version").toString(), QStringLiteral("1.00"));
}

TEST_F(EndToEnd, HelpOpensTheHelpTextBesideTheProgram) {
    // A stand-in desktop opener that notes what it was asked to open.
    const std::filesystem::path fakeBin = m_dir / "bin";
    std::filesystem::create_directory(fakeBin);
    const std::filesystem::path opened = m_dir / "opened";
    WriteRecorder(fakeBin / "xdg-open", opened);
    QProcessEnvironment extra;
    // The first match in PATH wins, so the recorder hides a real xdg-open, while the rest of PATH
    // stays usable.
    extra.insert(QStringLiteral("PATH"),
                 ToQString(fakeBin) + QLatin1Char(':') + qEnvironmentVariable("PATH"));

    const QString window = Start({}, extra);
    ASSERT_FALSE(window.isEmpty()) << "the editor's window did not appear";
    XDo({"key", "--clearmodifiers", "alt+h"});
    const std::optional<QStringList> arguments = ReadRecord(opened, std::chrono::seconds(5));
    ASSERT_TRUE(arguments.has_value()) << "the viewer was not started";
    // The window asks for plain "Help.txt"; what reaches the opener is the full path in the
    // program's own folder.
    EXPECT_EQ(*arguments, QStringList{m_bin + QStringLiteral("/Help.txt")});
    // Checked before Escape is sent, while the editor should still be open.
    EXPECT_EQ(m_editor.state(), QProcess::Running) << "the editor does not wait for the viewer";
    XDo({"key", "Escape"});
    EXPECT_TRUE(Ended());
}

}  // namespace
}  // namespace sondrix::test
