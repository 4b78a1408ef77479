// What the test sound server plays.
#include "sound_capture.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstring>

#include <unistd.h>

namespace sondrix::test {

// Plays sound into a null sink of the test sound server and reads it back for comparison.
// PrivateSink loads the sink through pactl and directs the streams of this process to it; Capture
// runs parec on a monitor and gathers its output. A capture should report started() before
// anything is played. Poll appends what has arrived, WaitFor repeats it until a condition holds,
// and Stop ends the recording and hands over a copy. FindRun and CountSound examine the result.
bool HaveTestPulse() {
    return qEnvironmentVariableIsSet("SONDRIX_TEST_PULSE");
}

namespace {

// An empty result stands for a timeout or a failed command, but also for a command that printed
// nothing.
QString RunPactl(const QStringList &arguments) {
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), arguments);
    if (!pactl.waitForFinished(10000) || pactl.exitCode() != 0)
        return {};
    return QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
}

}  // namespace

PrivateSink::PrivateSink() : m_name(QStringLiteral("sondrix_test_%1").arg(::getpid())) {
    // The printed module index is kept for unload-module, and ok() depends on it.
    m_module = RunPactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                         QStringLiteral("sink_name=") + m_name, QStringLiteral("rate=44100"),
                         QStringLiteral("channels=2"), QStringLiteral("norewinds=1")});
    if (ok())
        m_sinkEnv.emplace("PULSE_SINK", m_name.toUtf8());
}

PrivateSink::~PrivateSink() {
    if (ok())
        RunPactl({QStringLiteral("unload-module"), m_module});
}

// Counts the streams now playing into this sink; -1 means that the sink itself was not listed.
int PrivateSink::StreamCount() const {
    // Lines of tab-separated fields: a sink's index and name; a stream's index and its sink's.
    QString index;
    for (const QString &line :
         RunPactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")})
             .split(u'\n')) {
        const QStringList fields = line.split(u'\t');
        // Streams name their sink by index, so the name is looked up first. If the sink's line
        // starts with 7, a stream line with the fields 42 and 7 counts.
        if (fields.size() > 1 && fields[1] == m_name)
            index = fields[0];
    }
    if (index.isEmpty())
        return -1;
    int streams = 0;
    for (const QString &line :
         RunPactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")})
             .split(u'\n')) {
        const QStringList fields = line.split(u'\t');
        // The size test also covers empty output, which splits into one line with a single field.
        streams += fields.size() > 1 && fields[1] == index;
    }
    return streams;
}

Capture::Capture(const QString &monitor) {
    m_process.start(QStringLiteral("parec"),
                    {QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                     QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"),
                     QStringLiteral("--latency-msec=20"), QStringLiteral("--device=") + monitor});
    // An idle sink may deliver nothing for a while; playing before data flows would lose the
    // start of the sound.
    m_started = m_process.waitForStarted(5000) && m_process.waitForReadyRead(5000);
}

// parec is still running here if Stop was not called or did not end it within its 5 seconds.
Capture::~Capture() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

const Samples &Capture::Poll() {
    m_process.waitForReadyRead(10);
    m_bytes += m_process.readAllStandardOutput();
    // Only whole samples are taken: of 7 bytes, 6 give three samples and the last waits in m_bytes
    // for its other half.
    const std::size_t whole = static_cast<std::size_t>(m_bytes.size()) / 2;
    const std::size_t old = m_samples.size();
    m_samples.resize(whole);
    // m_bytes is never shortened, so sample `old` starts at byte old * 2 and only the new part is
    // copied.
    std::memcpy(m_samples.data() + old, m_bytes.constData() + old * 2, (whole - old) * 2);
    return m_samples;
}

bool Capture::WaitFor(const std::function<bool(const Samples &)> &done,
                      std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    // Each round waits up to 10 ms for data inside Poll, so the loop does not spin while the sink
    // is silent.
    while (!done(Poll())) {
        if (clock.elapsed() > timeout.count())
            return false;
    }
    return true;
}

Samples Capture::Stop(std::chrono::milliseconds tail) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < tail.count())
        Poll();
    // Asks parec to end, unlike the kill in the destructor; the last Poll then fetches what it had
    // still written.
    m_process.terminate();
    m_process.waitForFinished(5000);
    return Poll();
}

std::optional<std::size_t> FindRun(const Samples &haystack, const Samples &needle) {
    const auto at = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    // An empty needle would match at position 0 and is reported as not found.
    if (at == haystack.end() || needle.empty())
        return std::nullopt;
    return static_cast<std::size_t>(at - haystack.begin());
}

std::size_t CountSound(const Samples &samples) {
    return static_cast<std::size_t>(
        std::count_if(samples.begin(), samples.end(), [](std::int16_t s) { return s != 0; }));
}

}  // namespace sondrix::test
