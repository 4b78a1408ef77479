// Sound files for the playback tests.
#include "sound_files.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace sondrix::test {

// Writes test tones and decodes sound files to 16-bit samples, both through libsndfile. Each
// channel gets its own level, pitch and phase, so swapped or mixed channels can be told apart. If
// the file cannot be opened, the writer makes nothing and the reader returns an empty list,
// without an error.
void WriteTone(const std::filesystem::path &path, int subtype, double seconds, double frequency,
               int channels) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return;
    const auto frames = static_cast<std::size_t>(seconds * info.samplerate);
    const auto width = static_cast<std::size_t>(channels);
    std::vector<double> data(frames * width);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / info.samplerate;
        for (std::size_t c = 0; c < width; ++c) {
            const double k = static_cast<double>(c);
            // At 440 Hz, channel 0 has level 0.6 and 440 Hz, and channel 1 has level 0.3 and 660
            // Hz.
            data[width * i + c] =
                0.6 / (1 + k)
                * std::sin(2 * std::numbers::pi * frequency * (1 + k / 2) * t + 0.5 + k);
        }
    }
    sf_writef_double(file, data.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
}

Samples DecodeShort(const std::filesystem::path &path) {
    // Must be zeroed: libsndfile expects format 0 when it opens a file for reading.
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
        // Fewer frames may arrive than the header promises; the rest is cut off rather than kept
        // as silence.
        values.resize(static_cast<std::size_t>(got * info.channels));
        samples.resize(values.size());
        std::transform(values.begin(), values.end(), samples.begin(), [](float v) {
            // Full scale 1.0 gives 32768, one too many for 16 bits, and is clipped to 32767.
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

}  // namespace sondrix::test
