// The audio module's entry point and the desktop warning sound.
#include <sondrix/audio_module.h>
#include "wave_output.h"

#include <cstdio>
#include <string>

#ifdef SONDRIX_HAVE_CANBERRA
#include <canberra.h>
#endif

namespace sondrix::audio {
namespace {

#ifdef SONDRIX_HAVE_CANBERRA
// Made once and never destroyed: destroying it at exit while a warning still sounds races the
// sound backend's own threads, which then run code that has been unloaded.
ca_context *SoundContext(const char *applicationName) {
    // Runs once, on the first call, and C++ makes simultaneous first calls wait for it. The first
    // caller's applicationName is therefore the one the context keeps, and later names have no
    // effect. A failed creation is remembered too: the null stays for the rest of the process and
    // is not tried again.
    static ca_context *const context = [applicationName] {
        ca_context *created = nullptr;
        if (ca_context_create(&created) != CA_SUCCESS)
            return static_cast<ca_context *>(nullptr);
        ca_context_change_props(created, CA_PROP_APPLICATION_NAME, applicationName, nullptr);
        return created;
    }();
    return context;
}
#endif

// The C face of StreamWaveFile: the callback and its context are wrapped in a lambda, and the bool
// becomes 1 or 0. The caller's reason buffer is written only on failure, cut to reasonSize with
// its terminating zero included.
int PlayWaveFileEntry(const char *path, int (*stopRequested)(void *), void *context, char *reason,
                      size_t reasonSize) {
    std::string why = "no file was named";
    const bool played = path && stopRequested
                        && StreamWaveFile(
                            path, [=] { return stopRequested(context) != 0; }, why);
    if (!played && reason && reasonSize > 0)
        std::snprintf(reason, reasonSize, "%s", why.c_str());
    return played ? 1 : 0;
}

int PlayThemeSoundEntry(const char *applicationName) {
    return PlayThemeSound(applicationName ? applicationName : "") ? 1 : 0;
}

}  // namespace

bool PlayThemeSound(const char *applicationName) {
#ifdef SONDRIX_HAVE_CANBERRA
    ca_context *context = SoundContext(applicationName);
    if (!context)
        return false;
    // The second sound is tried only when the first is refused. The call returns once the sound is
    // started, so true does not mean it has finished.
    for (const char *event : {"dialog-warning", "bell"}) {
        if (ca_context_play(context, 0, CA_PROP_EVENT_ID, event, CA_PROP_EVENT_DESCRIPTION,
                            "Warning", nullptr)
            == CA_SUCCESS)
            return true;
    }
    return false;
#else
    (void)applicationName;
    return false;
#endif
}

}  // namespace sondrix::audio

extern "C" __attribute__((visibility("default"))) const SondrixAudioModule *sondrix_audio_module() {
    // Static, so the returned pointer stays good after the call.
    static const SondrixAudioModule table{kSondrixAudioAbi, sondrix::audio::PlayWaveFileEntry,
                                          sondrix::audio::PlayThemeSoundEntry};
    return &table;
}
