// The playback engine: libsndfile decodes a wave file and PulseAudio plays it, chunk by chunk.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace sondrix::platform::detail {

// Plays the file at `path` (a file-system path in the local 8-bit encoding) to its end, or until
// `stopRequested` returns true, which is asked between chunks of about 20 ms. Returns true when
// the whole sound was handed to the sound server and played out; false when the file cannot be
// decoded, no sound server answers, or playback was stopped. Blocks; never throws.
bool PlayWaveFile(const std::string &path, const std::function<bool()> &stopRequested);

// One background thread that plays one sound at a time. Play() returns at once; a new request
// stops the sound that is playing. Sounds that fail are dropped silently.
class SoundPlayer {
public:
    SoundPlayer() = default;
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer &) = delete;
    SoundPlayer &operator=(const SoundPlayer &) = delete;

    void Play(std::string path);
    // Stops the sound that is playing, if any, and drops a request not yet started.
    void Stop();
    // Blocks until nothing is playing or pending (for tests and the player executable).
    void WaitUntilIdle();

private:
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<std::string> m_pending;
    std::atomic<std::uint64_t> m_generation{0};
    bool m_busy = false;
    bool m_quit = false;
    std::thread m_thread;
};

// The player shared by every PlaySoundAsync call of this process.
SoundPlayer &ProcessPlayer();

}  // namespace sondrix::platform::detail
