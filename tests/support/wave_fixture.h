// Builds small wave files in memory for tests: real RIFF layout with knobs for odd cases.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sondrix::test {

using Bytes = std::vector<std::uint8_t>;

struct Chunk {
    std::string id;  // four characters
    Bytes body;
};

struct WaveShape {
    std::uint16_t channels = 1;
    std::uint32_t sampleRate = 8000;
    std::uint16_t bitsPerSample = 16;
    Bytes pcm = Bytes(400, 0x11);         // the data chunk's body
    std::vector<Chunk> chunksBeforeData;  // after fmt, before data
    std::vector<Chunk> extraChunks;       // after data, inside the RIFF chunk
    bool oddPad = true;                   // write the pad byte after an odd-sized chunk
    bool rf64 = false;               // RF64 with a ds64 chunk; the 32-bit sizes become 0xFFFFFFFF
    std::int64_t riffSizeDelta = 0;  // added to the RIFF size field (a lying header)
    Bytes trailer;                   // bytes after the RIFF chunk
    bool bw64 = false;               // with rf64: the BW64 form id instead of RF64
};

// The file's bytes.
Bytes MakeWave(const WaveShape &shape = {});

// PCM samples that contain "[Sondrix]\r\nText=audio\r\n" so that a reader that scans sample
// data for sections is caught.
Bytes PcmHoldingSection();

// A 128-byte ID3v1 block ("TAG", title, artist, album, year, comment, genre), zero-padded.
Bytes Id3v1Block(std::string_view title);

// `wave` cut short by `cut` bytes inside its last chunk, as a broken copy leaves it, then a line
// break and an ID3v1 block titled "song", as a tagger appends one.
Bytes CutThenId3v1(Bytes wave, std::size_t cut);

// The body of a LIST chunk of type INFO with `entries` (id, text) as NUL-terminated sub-chunks,
// each padded to an even size, as ffmpeg and TagLib write them.
Bytes InfoListBody(const std::vector<std::pair<std::string, std::string>> &entries);

// A bext chunk's body (602 bytes, version 0) whose Description holds `description`.
Bytes BextBody(std::string_view description);

// An iXML document whose BWFXML root holds `inner` (already XML).
Bytes IxmlBody(std::string_view inner);

Bytes ReadFileBytes(const std::filesystem::path &path);
void WriteFileBytes(const std::filesystem::path &path, const Bytes &bytes);
Bytes ToBytes(std::string_view text);

// A fresh folder under the test temp dir, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return m_path; }
    std::filesystem::path operator/(const std::string &name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

}  // namespace sondrix::test
