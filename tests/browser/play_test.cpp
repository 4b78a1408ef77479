// Open File without Shift really plays the file: the browser's real program start, captured from
// a sink of the test's own on the sound server.
#include "browser_fixture.h"
#include "sound_capture.h"

#include <cmath>

namespace sondrix::test {
namespace {

// A stereo 44.1 kHz 16-bit sweep, so that every stretch of samples appears once only.
Samples Sweep(int frames) {
    Samples samples;
    for (int i = 0; i < frames; ++i) {
        const double t = i / 44100.0;
        samples.push_back(
            static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * (300 + 900 * t) * t)));
        samples.push_back(static_cast<std::int16_t>(7000 * std::sin(2 * M_PI * 500 * t + 1)));
    }
    return samples;
}

Bytes LittleEndian(const Samples &samples) {
    Bytes bytes;
    for (std::int16_t v : samples) {
        bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    return bytes;
}

TEST_F(BrowserTest, OpenFilePlaysTheWholeFile) {
    if (!HaveTestPulse())
        GTEST_SKIP() << "no private sound server: run under scripts/test-env";
    const Samples sound = Sweep(44100 * 4 / 10);
    WaveShape shape;
    shape.channels = 2;
    shape.sampleRate = 44100;
    shape.pcm = LittleEndian(sound);
    const QString name = QStringLiteral("a \"quoted\" take.wav");
    frmBrowse &w = Open({}, Programs::kReal);
    ASSERT_TRUE(Ready());
    WriteFileBytes(m_dir.path() / ToPath(name), MakeWave(shape));
    ASSERT_TRUE(w.filBrowse->setPath(Folder()));

    // The player the browser starts plays into this test's own sink, so that other tests'
    // sounds cannot mix in.
    SinkRecording recording;
    ASSERT_TRUE(recording.ok());
    ASSERT_TRUE(ClickFile(name));
    QTest::mouseClick(w.cmdOpen, Qt::LeftButton);
    EXPECT_TRUE(m_services->messages.empty());

    const Samples start(sound.begin(), sound.begin() + 128);
    const bool heard = recording.capture.WaitFor(
        [&](const Samples &captured) {
            const std::optional<std::size_t> at = FindRun(captured, start);
            return at && captured.size() >= *at + sound.size();
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(heard) << "the start of the file was not heard, or not to its end";
    const Samples captured = recording.capture.Stop(std::chrono::milliseconds(0));
    const std::size_t at = *FindRun(captured, start);
    EXPECT_TRUE(std::equal(sound.begin(), sound.end(), captured.begin() + static_cast<long>(at)));
}

}  // namespace
}  // namespace sondrix::test
