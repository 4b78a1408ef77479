// Open File without Shift really plays the file: the browser's real program start, captured from
// the sound server's null sink.
#include "browser_fixture.h"

#include <QProcess>
#include <QtTest>

#include <cmath>
#include <cstring>

using sondrix::test::BrowserFixture;
using sondrix::test::Bytes;
using Programs = sondrix::test::ServicesRecorder::Programs;

namespace {

// A stereo 44.1 kHz 16-bit sweep, so that every stretch of samples appears once only.
Bytes Sweep(int frames) {
    // Samples are interleaved left then right, low byte first, so a frame takes 4 bytes. That is
    // the layout parec is asked for below (s16le, two channels), which lets the test compare file
    // and capture directly.
    Bytes pcm;
    for (int i = 0; i < frames; ++i) {
        const double t = i / 44100.0;
        const auto left =
            static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * (300 + 900 * t) * t));
        const auto right = static_cast<std::int16_t>(7000 * std::sin(2 * M_PI * 500 * t + 1));
        for (std::int16_t v : {left, right}) {
            pcm.push_back(static_cast<std::uint8_t>(v & 0xFF));
            pcm.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        }
    }
    return pcm;
}

}  // namespace

class tst_Play : public QObject {
    Q_OBJECT

private slots:
    void openFilePlaysTheWholeFile();
};

void tst_Play::openFilePlaysTheWholeFile() {
    // The check comes before anything is started, so a run without the private server skips the
    // test rather than failing or touching another server.
    if (qEnvironmentVariable("SONDRIX_TEST_PULSE") != QLatin1String("1"))
        QSKIP("needs the private sound server of scripts/test-env (SONDRIX_TEST_PULSE=1)");

    // 44100 * 4 / 10 is 17640 frames: 0.4 seconds, or 70560 bytes of samples.
    const Bytes pcm = Sweep(44100 * 4 / 10);
    sondrix::test::WaveSpec shape;
    shape.channels = 2;
    shape.sampleRate = 44100;
    shape.pcm = pcm;
    BrowserFixture browser({}, Programs::kReal);
    QVERIFY(browser.ready());
    // The blanks and the double quotes have to survive the way from the list to the player.
    const QString name = QStringLiteral("a \"quoted\" take.wav");
    sondrix::test::WriteFileBytes(browser.dir / name.toStdString(), sondrix::test::MakeWave(shape));
    QVERIFY(browser.window->filBrowse->setPath(browser.folder()));

    QProcess capture;
    capture.start(QStringLiteral("parec"),
                  {"--device=@DEFAULT_MONITOR@", "--latency-msec=20", "--format=s16le",
                   "--rate=44100", "--channels=2", "--raw"});
    QVERIFY2(capture.waitForStarted(5000), qPrintable(capture.errorString()));
    QByteArray captured;
    // An idle sink delivers nothing for a while; play only once the capture runs.
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Reading empties the process's buffer, so the bytes are gathered in `captured` and
            // kept for the search below.
            captured += capture.readAllStandardOutput();
            return !captured.isEmpty();
        },
        10000));

    QVERIFY(browser.clickFile(name));
    QTest::mouseClick(browser.window->cmdOpen, Qt::LeftButton);
    QCOMPARE(browser.services.messages, QStringList());

    const QByteArray played(reinterpret_cast<const char *>(pcm.data()),
                            static_cast<qsizetype>(pcm.size()));
    // 256 bytes are 64 stereo frames.
    const QByteArray start = played.left(256);
    const bool heard = QTest::qWaitFor(
        [&] {
            captured += capture.readAllStandardOutput();
            const qsizetype at = captured.indexOf(start);
            // Finding the start is not enough: with the start at byte 4000 the wait goes on until
            // 74560 bytes have come in.
            return at >= 0 && captured.size() >= at + played.size();
        },
        10000);
    // Stopped before the checks, because a failing QVERIFY2 returns from the method at once.
    capture.kill();
    capture.waitForFinished(5000);
    QVERIFY2(heard, "the start of the file was not heard, or not to its end");
    const qsizetype at = captured.indexOf(start);
    // An exact comparison: a gap, a change of volume or a conversion of the samples on the way
    // would fail here.
    QVERIFY(captured.mid(at, played.size()) == played);
}

QTEST_MAIN(tst_Play)
#include "tst_play.moc"
