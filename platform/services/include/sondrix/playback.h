// Playback and the warning sound through the audio module, which loads on the first sound.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct SondrixAudioModule;

namespace sondrix::platform {

// The installed module's folder relative to the programs' folder.
extern const char *const kAudioModuleRelativeDir;

// The audio module's file: beside the program (the build tree and a flat install), else in the
// installed library folder relative to it; "" when in neither.
std::string FindAudioModule(const std::string &programDir);

// The module in the file at `path`; nullptr when the file is missing, is no loadable library, or
// is a module of another build. A loaded module stays loaded.
const SondrixAudioModule *LoadAudioModule(const std::string &path);

// The module of this program, loaded on the first call; nullptr when it cannot be.
const SondrixAudioModule *AudioModule();

// The folder of the running executable, read from the kernel, so any thread may ask.
std::string ExecutableDir();

// Plays the file at `path` (a file-system path in the local 8-bit encoding) to its end, or until
// `stopRequested` returns true, which is asked between chunks of about 20 ms. Returns true when
// the whole sound was handed to the sound server and played out; false when the file cannot be
// decoded, no sound server answers, no audio module loads, or playback was stopped, with why in
// `reason` when given. Loads the audio module if needed. Blocks; never throws.
bool PlayWaveFile(const std::string &path, const std::function<bool()> &stopRequested,
                  std::string *reason = nullptr);

// Starts the desktop theme's warning sound; false when there is none or no audio module loads.
bool PlayThemeSound(const std::string &applicationName);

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

}  // namespace sondrix::platform
