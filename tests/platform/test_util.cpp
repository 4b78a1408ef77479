// Helpers of the platform tests.
#include "test_util.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

#include <unistd.h>

namespace sondrix::test {

// Gives platform tests a controlled surrounding: environment variables, shell scripts in place of
// programs, a handler for modal boxes, and sound that is written, played into a private sink and
// read back as samples. WriteRecorder and ReadRecord meet through a file whose appearance tells
// that the script has run. For sound, PrivateSink loads a null sink and points this process at it,
// and Capture reads the sink's monitor through parec. Poll turns the received bytes into samples,
// and WaitFor and Stop are loops around it. FindRun can then look for the samples of DecodeShort
// in the capture.
ScopedEnv::ScopedEnv(const char *name, std::optional<QByteArray> value) : m_name(name) {
    // A variable set to an empty text is saved as well, so an empty m_saved means that the
    // variable was not set at all.
    if (qEnvironmentVariableIsSet(name))
        m_saved = qgetenv(name);
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

// Scopes for the same variable must end in reverse order, or an older value is put back too late.
// m_name is the caller's pointer and not a copy, so the text has to outlive the scope.
ScopedEnv::~ScopedEnv() {
    if (m_saved)
        qputenv(m_name, *m_saved);
    else
        qunsetenv(m_name);
}

void WriteScript(const std::filesystem::path &path, const QByteArray &body) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write("#!/bin/sh\n" + body);
    file.close();
    // The execute bit lets the script be started like a program; the first line written above then
    // selects sh.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void WriteRecorder(const std::filesystem::path &path, const std::filesystem::path &record) {
    // The path goes between single quotes in the script, so spaces are fine but it must not
    // contain a single quote itself.
    const QByteArray out = QByteArray::fromStdString(record.string());
    // Written aside and renamed, so that the test never reads half a record.
    WriteScript(path, "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + out + ".part' && mv '"
                          + out + ".part' '" + out + "'\n");
}

std::optional<QStringList> ReadRecord(const std::filesystem::path &record,
                                      std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    while (!std::filesystem::exists(record)) {
        if (clock.elapsed() > timeout.count())
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    QFile file(QString::fromStdString(record.string()));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Two arguments "a" and "b c" arrive as a, NUL, b c, NUL and split into three parts, the last
    // one empty. A run without arguments leaves an empty file, which splits into one empty part,
    // so the result is an empty list and not nullopt.
    QList<QByteArray> parts = file.readAll().split('\0');
    parts.removeLast();  // after the last NUL
    QStringList arguments;
    for (const QByteArray &part : parts)
        arguments.append(QString::fromUtf8(part));
    return arguments;
}

// Returns at once. The timer belongs to qApp and fires from whatever event loop runs, including
// the one inside the modal call; until a fitting modal appears it stays armed.
void WhenModalAppears(std::function<void(QWidget *)> handle, QWidget *besides) {
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, besides, handle = std::move(handle)] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal != besides) {
            // Stopped before the handler runs, since the handler may spin an event loop and would
            // otherwise be entered again. The timer owns the connection whose lambda is running,
            // so it is deleted later and not here.
            timer->stop();
            timer->deleteLater();
            handle(modal);
        }
    });
    timer->start();
}

bool HaveTestPulse() {
    return qEnvironmentVariableIsSet("SONDRIX_TEST_PULSE");
}

namespace {

// Gives the trimmed output of pactl, or an empty text when it does not finish within 10 seconds or
// exits with an error.
QString RunPactl(const QStringList &arguments) {
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), arguments);
    if (!pactl.waitForFinished(10000) || pactl.exitCode() != 0)
        return {};
    return QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
}

}  // namespace

// The process id in the name keeps test programs that run at the same time apart.
PrivateSink::PrivateSink() : m_name(QStringLiteral("sondrix_platform_test_%1").arg(::getpid())) {
    // On success load-module prints the module's index, which the destructor needs for unloading;
    // ok() takes an empty index as failure.
    m_module = RunPactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                         QStringLiteral("sink_name=") + m_name, QStringLiteral("rate=44100"),
                         QStringLiteral("channels=2"), QStringLiteral("norewinds=1")});
    if (ok())
        m_sinkEnv.emplace("PULSE_SINK", m_name.toUtf8());
}

// The body runs before the members are destroyed, so PULSE_SINK is restored after the module is
// unloaded.
PrivateSink::~PrivateSink() {
    if (ok())
        RunPactl({QStringLiteral("unload-module"), m_module});
}

// The format options must agree with Samples and with the rate of the sink and of WriteTone, so
// that captured samples can be compared one by one with decoded ones.
Capture::Capture(const QString &monitor) {
    m_process.start(QStringLiteral("parec"),
                    {QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                     QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"),
                     QStringLiteral("--latency-msec=20"), QStringLiteral("--device=") + monitor});
    // An idle sink may deliver nothing for a while; playing before data flows would lose the
    // start of the sound.
    m_started = m_process.waitForStarted(5000) && m_process.waitForReadyRead(5000);
}

Capture::~Capture() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// The returned reference is to the growing member, so a later Poll changes what the caller sees.
const Samples &Capture::Poll() {
    m_process.waitForReadyRead(10);
    m_bytes += m_process.readAllStandardOutput();
    // Data may stop in the middle of a sample. With 5 bytes, 2 samples are copied and the odd byte
    // waits; 3 more bytes make 8, so samples 2 and 3 are copied from byte 4 on. The bytes are not
    // swapped, which fits a little-endian host.
    const std::size_t whole = static_cast<std::size_t>(m_bytes.size()) / 2;
    const std::size_t old = m_samples.size();
    m_samples.resize(whole);
    std::memcpy(m_samples.data() + old, m_bytes.constData() + old * 2, (whole - old) * 2);
    return m_samples;
}

bool Capture::WaitFor(const std::function<bool(const Samples &)> &done,
                      std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so even a timeout of zero polls once.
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
    m_process.terminate();
    m_process.waitForFinished(5000);
    // One more Poll after parec has ended collects output that was still buffered.
    return Poll();
}

void WriteTone(const std::filesystem::path &path, int subtype, double seconds, double frequency,
               int channels) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return;
    // Half a second gives 22050 frames, which for two channels is 44100 values.
    const auto frames = static_cast<std::size_t>(seconds * info.samplerate);
    const auto width = static_cast<std::size_t>(channels);
    std::vector<double> data(frames * width);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / info.samplerate;
        for (std::size_t c = 0; c < width; ++c) {
            const double k = static_cast<double>(c);
            // At 440 Hz channel 0 has amplitude 0.6 at 440 Hz and channel 1 has 0.3 at 660 Hz. The
            // phase 0.5 + k makes the first frame about 0.288 and 0.299, and the peaks stay below
            // full scale.
            data[width * i + c] =
                0.6 / (1 + k)
                * std::sin(2 * std::numbers::pi * frequency * (1 + k / 2) * t + 0.5 + k);
        }
    }
    sf_writef_double(file, data.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
}

Samples DecodeShort(const std::filesystem::path &path) {
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return {};
    const auto count = static_cast<std::size_t>(info.frames * info.channels);
    Samples samples(count);
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE) {
        // libsndfile reads floating point as short unscaled; a 16-bit sink takes it as
        // round(x * 32768), clipped to the 16-bit range.
        std::vector<float> values(count);
        const sf_count_t got = sf_readf_float(file, values.data(), info.frames);
        // Fewer frames than the header promises may be decoded, so the buffer is cut to what was
        // read.
        values.resize(static_cast<std::size_t>(got * info.channels));
        samples.resize(values.size());
        std::transform(values.begin(), values.end(), samples.begin(), [](float v) {
            // 0.5 becomes 16384, while 1.0 would become 32768 and is clipped to 32767.
            return static_cast<std::int16_t>(
                std::clamp(std::lrintf(v * 32768.0f), -32768L, 32767L));
        });
    } else {
        const sf_count_t got = sf_readf_short(file, samples.data(), info.frames);
        samples.resize(static_cast<std::size_t>(got * info.channels));
    }
    sf_close(file);
    return samples;
}

std::optional<std::size_t> FindRun(const Samples &haystack, const Samples &needle) {
    const auto at = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    // std::search finds an empty needle at the start, so that case is turned into "not found"
    // here.
    if (at == haystack.end() || needle.empty())
        return std::nullopt;
    // This counts samples, not frames: in stereo, index 6 is the start of frame 3.
    return static_cast<std::size_t>(at - haystack.begin());
}

std::size_t CountSound(const Samples &samples) {
    return static_cast<std::size_t>(
        std::count_if(samples.begin(), samples.end(), [](std::int16_t s) { return s != 0; }));
}

}  // namespace sondrix::test
