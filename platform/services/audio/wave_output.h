// The sound-library side of the audio module: wave files to PulseAudio, theme sounds.
#pragma once

#include <functional>
#include <string>

namespace sondrix::audio {

// Plays the file at `path` (a file-system path in the local 8-bit encoding) to its end, or until
// `stopRequested` returns true, which is asked between chunks of about 20 ms. Returns true when
// the whole sound was handed to the sound server and played out; false when the file cannot be
// decoded, no sound server answers, or playback was stopped, with why in `reason`. Blocks;
// never throws.
bool StreamWaveFile(const std::string &path, const std::function<bool()> &stopRequested,
                    std::string &reason);

// Starts the desktop's warning sound from the freedesktop sound theme. False when there is no
// theme sound (built without libcanberra, no sound server).
bool PlayThemeSound(const char *applicationName);

}  // namespace sondrix::audio
