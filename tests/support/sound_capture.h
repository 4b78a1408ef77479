// What the test sound server plays: a private null sink per test process and a capture of it.
#pragma once

#include "qt_support.h"

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace sondrix::test {

// 16-bit stereo samples, interleaved.
using Samples = std::vector<std::int16_t>;

// True when scripts/test-env started a private sound server for the tests.
bool HaveTestPulse();

// A null sink of its own in the test sound server, made the default sink of streams this
// process opens (PULSE_SINK), so that other tests playing at the same time cannot mix in.
class PrivateSink {
public:
    PrivateSink();
    ~PrivateSink();
    PrivateSink(const PrivateSink &) = delete;
    PrivateSink &operator=(const PrivateSink &) = delete;
    bool ok() const { return !m_module.isEmpty(); }
    QString monitor() const { return m_name + QStringLiteral(".monitor"); }
    // How many streams play to this sink now, as the server lists them; -1 when it cannot tell.
    int StreamCount() const;

private:
    QString m_name;
    QString m_module;
    std::optional<ScopedEnv> m_sinkEnv;
};

// Records what a sink plays, as 44.1 kHz 16-bit stereo.
class Capture {
public:
    explicit Capture(const QString &monitor);
    ~Capture();
    // True once recorded data flows.
    bool started() const { return m_started; }
    // What has arrived so far.
    const Samples &Poll();
    // Waits until `done` holds for what has arrived, or `timeout`; true when it held.
    bool WaitFor(const std::function<bool(const Samples &)> &done,
                 std::chrono::milliseconds timeout);
    // Goes on recording for `tail`, then stops and returns everything.
    Samples Stop(std::chrono::milliseconds tail);

private:
    QProcess m_process;
    QByteArray m_bytes;
    Samples m_samples;
    bool m_started = false;
};

// A private sink and a capture of it: what this process plays from now on is recorded.
struct SinkRecording {
    PrivateSink sink;
    Capture capture{sink.monitor()};
    bool ok() const { return sink.ok() && capture.started(); }
};

// Where `needle` occurs whole in `haystack`; nullopt when it does not.
std::optional<std::size_t> FindRun(const Samples &haystack, const Samples &needle);

// The number of samples that are not 0.
std::size_t CountSound(const Samples &samples);

}  // namespace sondrix::test
