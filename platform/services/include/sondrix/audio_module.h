// The entry point of the audio module, which holds every call into the sound libraries.
#pragma once

#include <stddef.h>

// Plain C types only: the module is loaded with dlopen and may come from another build.
extern "C" {

struct SondrixAudioModule {
    // kSondrixAudioAbi of the build that made the module; a loader refuses any other.
    int abi;
    // Plays the wave file at `path` to its end; stops early once `stopRequested(context)` returns
    // non-zero, which is asked about every 20 ms. Returns 1 when the whole sound was played out,
    // 0 when the file cannot be decoded, no sound server answers or playback was stopped, with
    // why in `reason` (a NUL-terminated text of at most `reasonSize` bytes; none when 0).
    int (*playWaveFile)(const char *path, int (*stopRequested)(void *context), void *context,
                        char *reason, size_t reasonSize);
    // Starts the desktop theme's warning sound for `applicationName`. Returns 1 when the sound
    // server took it, 0 when there is no theme sound here.
    int (*playThemeSound)(const char *applicationName);
};

// The module's exported function: its table, valid until the process ends.
using SondrixAudioEntry = const SondrixAudioModule *(*)();

}  // extern "C"

inline constexpr int kSondrixAudioAbi = 2;
inline constexpr const char *kSondrixAudioEntry = "sondrix_audio_module";
inline constexpr const char *kSondrixAudioFile = "sondrix-audio.so";
