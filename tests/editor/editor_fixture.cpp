// Shared set-up of the editor's window tests.
#include "editor_fixture.h"

namespace sondrix::test {

// The modSondrix globals outlive a window, so they are cleared here to keep one test from seeing
// what another left. The recorder must exist before Open, which stores the arguments in it.
void EditorTest::SetUp() {
    modSondrix::ShiftDown = kFalse;
    modSondrix::NewLine.clear();
    modSondrix::TagVersion.clear();
    m_services.emplace();
}

// The window goes first, while the recorder still stands.
void EditorTest::TearDown() {
    m_window.reset();
    m_services.reset();
}

frmSondrix &EditorTest::Open(const QStringList &arguments) {
    m_services->arguments = arguments;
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

}  // namespace sondrix::test
