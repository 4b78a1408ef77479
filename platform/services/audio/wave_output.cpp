// Streams decoded wave audio to PulseAudio so that memory stays small whatever the file's size.
#include "wave_output.h"

#include <pulse/channelmap.h>
#include <pulse/error.h>
#include <pulse/sample.h>
#include <pulse/simple.h>
#include <pulse/timeval.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sondrix::audio {
namespace {

// Lets the handle close on every early return of StreamWaveFile. A unique_ptr does not call its
// deleter for null, so a failed open needs no check here.
struct SndFileCloser {
    void operator()(SNDFILE *file) const { sf_close(file); }
};
using SndFilePtr = std::unique_ptr<SNDFILE, SndFileCloser>;

struct SimpleCloser {
    void operator()(pa_simple *stream) const { pa_simple_free(stream); }
};
using SimplePtr = std::unique_ptr<pa_simple, SimpleCloser>;

// Shared by the streaming loop and WaitForPlayout, so a stop reads the same whichever of them
// notices it.
constexpr const char *kStopped = "playback was stopped";

std::string ServerFailed(int code) {
    return std::string("the sound server stopped taking the sound: ") + pa_strerror(code);
}

enum class Decode { Short, Int, Float };

// Hand the server the file's own precision: 24- and 32-bit integers as 32-bit, floating point as
// float; everything narrower or compressed (8-bit, µ-law, A-law, ADPCM, GSM) decodes to 16 bits.
Decode DecodeFor(int format) {
    // The mask leaves the sample encoding and drops the container and byte order bits: a 24-bit
    // WAV file, 0x010003, becomes 0x0003, SF_FORMAT_PCM_24.
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
            return Decode::Int;
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
            return Decode::Float;
        default:
            return Decode::Short;
    }
}

// Must agree with ReadFrames on the sample type for each Decode value, or the server would misread
// the buffer. The formats are the native-endian ones because libsndfile hands out samples in the
// machine's own byte order.
pa_sample_format_t ServerFormat(Decode decode) {
    switch (decode) {
        case Decode::Int:
            return PA_SAMPLE_S32NE;
        case Decode::Float:
            return PA_SAMPLE_FLOAT32NE;
        case Decode::Short:
            break;
    }
    return PA_SAMPLE_S16NE;
}

// Counts in frames, one sample for each channel, not in samples or bytes. The buffer must have
// room for that many frames in the format ServerFormat gives. The result can be smaller than asked
// near the end of the file, and is 0 after it.
sf_count_t ReadFrames(SNDFILE *file, Decode decode, std::vector<char> &buffer, sf_count_t frames) {
    switch (decode) {
        case Decode::Int:
            return sf_readf_int(file, reinterpret_cast<int *>(buffer.data()), frames);
        case Decode::Float:
            return sf_readf_float(file, reinterpret_cast<float *>(buffer.data()), frames);
        case Decode::Short:
            break;
    }
    return sf_readf_short(file, reinterpret_cast<short *>(buffer.data()), frames);
}

// A speaker without a counterpart here gives nullopt, which makes ChannelMapOf give up the file's
// whole map rather than place some channels wrongly.
std::optional<pa_channel_position_t> PulsePosition(int position) {
    switch (position) {
        case SF_CHANNEL_MAP_MONO:
            return PA_CHANNEL_POSITION_MONO;
        case SF_CHANNEL_MAP_LEFT:
        case SF_CHANNEL_MAP_FRONT_LEFT:
            return PA_CHANNEL_POSITION_FRONT_LEFT;
        case SF_CHANNEL_MAP_RIGHT:
        case SF_CHANNEL_MAP_FRONT_RIGHT:
            return PA_CHANNEL_POSITION_FRONT_RIGHT;
        case SF_CHANNEL_MAP_CENTER:
        case SF_CHANNEL_MAP_FRONT_CENTER:
            return PA_CHANNEL_POSITION_FRONT_CENTER;
        case SF_CHANNEL_MAP_REAR_CENTER:
            return PA_CHANNEL_POSITION_REAR_CENTER;
        case SF_CHANNEL_MAP_REAR_LEFT:
            return PA_CHANNEL_POSITION_REAR_LEFT;
        case SF_CHANNEL_MAP_REAR_RIGHT:
            return PA_CHANNEL_POSITION_REAR_RIGHT;
        case SF_CHANNEL_MAP_LFE:
            return PA_CHANNEL_POSITION_LFE;
        case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
            return PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER;
        case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
            return PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER;
        case SF_CHANNEL_MAP_SIDE_LEFT:
            return PA_CHANNEL_POSITION_SIDE_LEFT;
        case SF_CHANNEL_MAP_SIDE_RIGHT:
            return PA_CHANNEL_POSITION_SIDE_RIGHT;
        case SF_CHANNEL_MAP_TOP_CENTER:
            return PA_CHANNEL_POSITION_TOP_CENTER;
        case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
            return PA_CHANNEL_POSITION_TOP_FRONT_LEFT;
        case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
            return PA_CHANNEL_POSITION_TOP_FRONT_RIGHT;
        case SF_CHANNEL_MAP_TOP_FRONT_CENTER:
            return PA_CHANNEL_POSITION_TOP_FRONT_CENTER;
        case SF_CHANNEL_MAP_TOP_REAR_LEFT:
            return PA_CHANNEL_POSITION_TOP_REAR_LEFT;
        case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
            return PA_CHANNEL_POSITION_TOP_REAR_RIGHT;
        case SF_CHANNEL_MAP_TOP_REAR_CENTER:
            return PA_CHANNEL_POSITION_TOP_REAR_CENTER;
        default:
            return std::nullopt;
    }
}

// The speaker of each channel: from the file's channel mask where it has one, else the order
// WAVEFORMATEXTENSIBLE gives channels without a mask (the server's default map knows no more
// than six channels).
bool ChannelMapOf(SNDFILE *file, int channels, pa_channel_map *map) {
    std::vector<int> positions(static_cast<std::size_t>(channels));
    // The size is passed in bytes and has to match the file's channel count; anything but SF_TRUE
    // means the file offers no map.
    if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, positions.data(),
                   static_cast<int>(positions.size() * sizeof(int)))
        == SF_TRUE) {
        pa_channel_map_init(map);
        // The narrowing and the writes to map->map rely on StreamWaveFile having already refused
        // more than PA_CHANNELS_MAX channels.
        map->channels = static_cast<std::uint8_t>(channels);
        bool known = true;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            const auto position = PulsePosition(positions[i]);
            known = known && position.has_value();
            map->map[i] = position.value_or(PA_CHANNEL_POSITION_INVALID);
        }
        if (known && pa_channel_map_valid(map))
            return true;
    }
    // Also reached when the file's own map has an unknown position or the server library rejects
    // it; this call then overwrites the half-filled map.
    return pa_channel_map_init_extend(map, static_cast<unsigned>(channels), PA_CHANNEL_MAP_WAVEEX)
           != nullptr;
}

// Waits out what the server still holds, asking `stopRequested` every 10 ms, so that a new
// request is not held up by a blocking drain of the whole server buffer.
bool WaitForPlayout(pa_simple *stream, const std::function<bool()> &stopRequested,
                    std::string &reason) {
    int error = 0;
    const pa_usec_t latency = pa_simple_get_latency(stream, &error);
    // The all-ones value marks a failed query. The timed wait is then skipped and the drain below
    // does all the waiting.
    if (latency != static_cast<pa_usec_t>(-1)) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(latency);
        while (std::chrono::steady_clock::now() < deadline) {
            if (stopRequested()) {
                reason = kStopped;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Catches a stop raised during the last sleep, before the drain, which blocks and cannot be
    // interrupted by stopRequested.
    if (stopRequested()) {
        reason = kStopped;
        return false;
    }
    if (pa_simple_drain(stream, &error) < 0) {
        reason = ServerFailed(error);
        return false;
    }
    return true;
}

// Why libsndfile could not open a file, in the programs' words rather than the library's
// ("Format not recognised.").
std::string DecodeFailure(int error) {
    switch (error) {
        case SF_ERR_UNRECOGNISED_FORMAT:
            return "its format is not one the player can decode";
        case SF_ERR_MALFORMED_FILE:
            return "it is damaged";
        case SF_ERR_UNSUPPORTED_ENCODING:
            return "its encoding is not one the player can decode";
        case SF_ERR_SYSTEM:
            return "it cannot be opened";
        default:
            return "it cannot be decoded";
    }
}

}  // namespace

bool StreamWaveFile(const std::string &path, const std::function<bool()> &stopRequested,
                    std::string &reason) {
    // Opening a named pipe or a device could block the player for good.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        reason = "not a regular file";
        return false;
    }
    SF_INFO info{};
    SndFilePtr file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        reason = DecodeFailure(sf_error(nullptr));
        return false;
    }
    if (info.channels <= 0 || info.samplerate <= 0) {
        reason = "cannot be decoded: it holds no sound";
        return false;
    }

    const Decode decode = DecodeFor(info.format);
    pa_sample_spec sample{};
    sample.format = ServerFormat(decode);
    sample.rate = static_cast<std::uint32_t>(info.samplerate);
    sample.channels = static_cast<std::uint8_t>(info.channels);
    if (info.channels > static_cast<int>(PA_CHANNELS_MAX) || !pa_sample_spec_valid(&sample)) {
        reason = "the sound server cannot play " + std::to_string(info.channels) + " channels at "
                 + std::to_string(info.samplerate) + " Hz";
        return false;
    }

    // A short server buffer: a stop takes effect within about this time, and drain is quick.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength =
        static_cast<std::uint32_t>(pa_usec_to_bytes(pa_usec_t{200} * PA_USEC_PER_MSEC, &sample));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);

    pa_channel_map map{};
    if (!ChannelMapOf(file.get(), info.channels, &map)) {
        reason = "the sound server cannot place its " + std::to_string(info.channels) + " channels";
        return false;
    }

    const std::string streamName = path.substr(path.find_last_of('/') + 1);
    int code = 0;
    SimplePtr stream(pa_simple_new(nullptr, "Sondrix", PA_STREAM_PLAYBACK, nullptr,
                                   streamName.c_str(), &sample, &map, &attr, &code));
    if (!stream) {
        reason = std::string("no sound server answered: ") + pa_strerror(code);
        return false;
    }

    const sf_count_t chunkFrames = std::max<sf_count_t>(256, info.samplerate / 50);
    const std::size_t frameBytes = pa_frame_size(&sample);
    std::vector<char> buffer(static_cast<std::size_t>(chunkFrames) * frameBytes);
    for (;;) {
        if (stopRequested()) {
            pa_simple_flush(stream.get(), &code);
            reason = kStopped;
            return false;
        }
        const sf_count_t frames = ReadFrames(file.get(), decode, buffer, chunkFrames);
        if (frames <= 0)
            break;
        if (pa_simple_write(stream.get(), buffer.data(),
                            static_cast<std::size_t>(frames) * frameBytes, &code)
            < 0) {
            reason = ServerFailed(code);
            return false;
        }
    }
    if (!WaitForPlayout(stream.get(), stopRequested, reason)) {
        pa_simple_flush(stream.get(), &code);
        return false;
    }
    return true;
}

}  // namespace sondrix::audio
