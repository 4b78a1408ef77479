// Helpers of the platform tests: environment scopes, modal boxes, child programs, sound capture.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class QWidget;

namespace sondrix::test {

// The base of every table row: gtest prints and names a row by its `name`.
struct NamedRow {
    const char *name;
};

template <typename Row>
requires std::derived_from<Row, NamedRow>
void PrintTo(const Row &row, std::ostream *os) {
    *os << row.name;
}

struct RowName {
    template <typename Info>
    std::string operator()(const Info &info) const {
        return info.param.name;
    }
};

// Sets (or with nullopt unsets) one environment variable and restores it after.
class ScopedEnv {
public:
    ScopedEnv(const char *name, std::optional<QByteArray> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    std::optional<QByteArray> m_saved;
};

// A path as Qt text.
inline QString Q(const std::filesystem::path &path) {
    return QString::fromStdString(path.string());
}

// Writes an executable shell script.
void WriteScript(const std::filesystem::path &path, const QByteArray &body);

// A script at `path` that writes its arguments, each followed by NUL, to `record`.
void WriteRecorder(const std::filesystem::path &path, const std::filesystem::path &record);

// The arguments the recorder wrote, waiting up to `timeout` for it to run; nullopt if it did not.
std::optional<QStringList> ReadRecord(const std::filesystem::path &record,
                                      std::chrono::milliseconds timeout);

// Calls `handle` with the first modal widget other than `besides` that shows up while the
// caller's modal call runs. Arm it just before the call that opens the box.
void WhenModalAppears(std::function<void(QWidget *)> handle, QWidget *besides = nullptr);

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

// A 44.1 kHz tone in `format` (libsndfile's SF_FORMAT_* subtype): every channel differs, and the
// first frame is not silent, so that a capture can be lined up with it.
void WriteTone(const std::filesystem::path &path, int subtype, double seconds, double frequency,
               int channels = 2);

// The file as libsndfile decodes it to 16 bits.
Samples DecodeShort(const std::filesystem::path &path);

// Where `needle` occurs whole in `haystack`; nullopt when it does not.
std::optional<std::size_t> FindRun(const Samples &haystack, const Samples &needle);

// The number of samples that are not 0.
std::size_t CountSound(const Samples &samples);

}  // namespace sondrix::test
