// One background player per process; the sound libraries come from the audio module, loaded on
// the first sound.
#include <sondrix/playback.h>

#include <sondrix/audio_module.h>

#include <dlfcn.h>

#include <filesystem>
#include <utility>

namespace sondrix::platform {
namespace {

// Gives the module a plain C function to call: `context` is the address of the caller's
// std::function, sent along by PlayWaveFile. The cast puts back the const that the call there had
// to remove.
int StopRequested(void *context) {
    return (*static_cast<const std::function<bool()> *>(context))() ? 1 : 0;
}

}  // namespace

const char *const kAudioModuleRelativeDir = SONDRIX_AUDIO_RELATIVE_DIR;

std::string FindAudioModule(const std::string &programDir) {
    const std::filesystem::path dir(programDir);
    for (const std::filesystem::path &candidate :
         {dir / kSondrixAudioFile, dir / kAudioModuleRelativeDir / kSondrixAudioFile}) {
        std::error_code error;
        // With `error` passed in, a candidate that is missing or cannot be examined counts as no
        // match instead of throwing.
        if (std::filesystem::is_regular_file(candidate, error))
            return candidate.lexically_normal().string();
    }
    return {};
}

const SondrixAudioModule *LoadAudioModule(const std::string &path) {
    if (path.empty())
        return nullptr;
    // Never closed: the sound libraries run threads of their own that may outlive any caller.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    const auto entry = reinterpret_cast<SondrixAudioEntry>(dlsym(handle, kSondrixAudioEntry));
    const SondrixAudioModule *module = entry ? entry() : nullptr;
    // `abi` is tested before the function pointers, since a table from another build may be laid
    // out differently after it.
    if (!module || module->abi != kSondrixAudioAbi || !module->playWaveFile
        || !module->playThemeSound)
        return nullptr;
    return module;
}

const SondrixAudioModule *AudioModule() {
    // The static is initialised once even when several threads ask first. A failed load is kept
    // too, so later calls get nullptr without searching again.
    static const SondrixAudioModule *const module =
        LoadAudioModule(FindAudioModule(ExecutableDir()));
    return module;
}

std::string ExecutableDir() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

bool PlayWaveFile(const std::string &path, const std::function<bool()> &stopRequested,
                  std::string *reason) {
    const SondrixAudioModule *module = AudioModule();
    if (!module) {
        if (reason) {
            *reason = std::string("the audio module ") + kSondrixAudioFile
                      + " is neither beside the program nor in " + kAudioModuleRelativeDir
                      + " (it comes with the Debian package sondrix)";
        }
        return false;
    }
    char why[512] = "";
    const bool played =
        module->playWaveFile(path.c_str(), StopRequested,
                             const_cast<std::function<bool()> *>(&stopRequested), why, sizeof why)
        != 0;
    if (!played && reason)
        *reason = why;
    return played;
}

bool PlayThemeSound(const std::string &applicationName) {
    const SondrixAudioModule *module = AudioModule();
    return module && module->playThemeSound(applicationName.c_str()) != 0;
}

// Raising the generation ends a playing sound at its next stop check, so the join need not wait
// for the end of the file.
SoundPlayer::~SoundPlayer() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_pending.reset();
        ++m_generation;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SoundPlayer::Play(std::string path) {
    {
        std::lock_guard lock(m_mutex);
        // There is one slot, not a queue: a request the thread has not yet taken is replaced.
        m_pending = std::move(path);
        ++m_generation;
        if (!m_thread.joinable())
            m_thread = std::thread(&SoundPlayer::Run, this);
    }
    m_wake.notify_all();
}

void SoundPlayer::Stop() {
    std::lock_guard lock(m_mutex);
    m_pending.reset();
    ++m_generation;
}

void SoundPlayer::WaitUntilIdle() {
    std::unique_lock lock(m_mutex);
    // `m_pending` counts as well as `m_busy`, because Play() returns before the thread has taken
    // the request.
    m_idle.wait(lock, [this] { return !m_busy && !m_pending; });
}

void SoundPlayer::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || m_pending.has_value(); });
        if (m_quit)
            break;
        std::string path = std::move(*m_pending);
        m_pending.reset();
        // Copied under the lock that also guards taking the path, so the number belongs to this
        // sound. If it is 1 and Play() or Stop() raises the counter to 2, the lambda below returns
        // true and playback ends.
        const std::uint64_t generation = m_generation;
        m_busy = true;
        // Play() and Stop() need the mutex while a sound runs; the lambda reads the atomic counter
        // without it.
        lock.unlock();
        PlayWaveFile(path, [this, generation] { return m_generation != generation; });
        lock.lock();
        m_busy = false;
        m_idle.notify_all();
    }
    m_busy = false;
    m_idle.notify_all();
}

SoundPlayer &ProcessPlayer() {
    static SoundPlayer player;
    return player;
}

}  // namespace sondrix::platform
