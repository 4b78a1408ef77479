// Shared set-up of the editor's window tests.
#include "editor_fixture.h"

#include <QTimer>

namespace sondrix::test {

QString ToQString(const std::filesystem::path &path) {
    return QString::fromStdString(path.string());
}

void EditorTest::SetUp() {
    modSondrix::ShiftDown = 0;
    modSondrix::NewLine.clear();
    modSondrix::TagVersion.clear();

    platform::Services services = platform::RealServices();
    services.arguments = [this] { return m_arguments; };
    services.showMessage = [this](const QString &title, const QString &text) {
        m_messages.push_back({title, text});
    };
    services.startProgram = [this](const QString &program, const QStringList &arguments,
                                   int showWindow) {
        m_started.push_back({program, arguments, showWindow});
        return true;
    };
    services.playSoundAsync = [this](const QString &path) { m_played.push_back(path); };
    services.beep = [this] { ++m_beeps; };
    services.endProgram = [this] { ++m_ends; };
    m_services.emplace(std::move(services));
}

void EditorTest::TearDown() {
    m_window.reset();
    m_services.reset();
}

frmSondrix &EditorTest::Open(const QStringList &arguments) {
    m_arguments = arguments;
    m_window = std::make_unique<frmSondrix>();
    m_window->Form_Load();
    m_window->show();
    m_window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    return *m_window;
}

QString EditorTest::MakeWaveFile(const std::string &name) {
    const std::filesystem::path path = m_dir / name;
    WriteFileBytes(path, MakeWave());
    return ToQString(path);
}

void EditorTest::WithModal(const std::function<void()> &trigger,
                           const std::function<void(QWidget *)> &onDialog) {
    // The dialog blocks `trigger` until it closes, so it is handled from a timer that waits for
    // it to open.
    bool handled = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal == nullptr || handled)
            return;
        handled = true;
        poll.stop();
        onDialog(modal);
    });
    poll.start();
    trigger();
    poll.stop();
    EXPECT_TRUE(handled) << "no modal window opened";
}

}  // namespace sondrix::test
