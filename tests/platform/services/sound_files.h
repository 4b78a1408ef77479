// Sound files for the playback tests, written and decoded with libsndfile.
#pragma once

#include "sound_capture.h"

#include <filesystem>

namespace sondrix::test {

// A 44.1 kHz tone in `format` (libsndfile's SF_FORMAT_* subtype): every channel differs, and the
// first frame is not silent, so that a capture can be lined up with it.
void WriteTone(const std::filesystem::path &path, int subtype, double seconds, double frequency,
               int channels = 2);

// The file as libsndfile decodes it to 16 bits.
Samples DecodeShort(const std::filesystem::path &path);

}  // namespace sondrix::test
