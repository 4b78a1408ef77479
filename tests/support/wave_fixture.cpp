#include "wave_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace sondrix::test {
namespace {

// Lowest byte first, as RIFF stores numbers: 400 (0x190) goes out as 90 01 00 00.
void Put32(Bytes &out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Put16(Bytes &out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put64(Bytes &out, std::uint64_t v) {
    Put32(out, static_cast<std::uint32_t>(v));
    Put32(out, static_cast<std::uint32_t>(v >> 32));
}

// Appends exactly four bytes whatever the length of `id`: "ab" is filled up with two blanks, and
// characters past the fourth are dropped, so the size field after it keeps its place.
void PutId(Bytes &out, const std::string &id) {
    for (std::size_t i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(i < id.size() ? id[i] : ' '));
}

void PutChunk(Bytes &out, const std::string &id, const Bytes &body, bool oddPad,
              bool hugeSize = false) {
    PutId(out, id);
    Put32(out, hugeSize ? 0xFFFFFFFFu : static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    // The size field above leaves the pad byte out: a body of 3 bytes says 3 but takes up 4.
    if (body.size() % 2 == 1 && oddPad)
        out.push_back(0);
}

}  // namespace

Bytes MakeWave(const WaveShape &shape) {
    Bytes fmt;
    const std::uint16_t blockAlign =
        static_cast<std::uint16_t>(shape.channels * ((shape.bitsPerSample + 7) / 8));
    Put16(fmt, 1);  // PCM
    Put16(fmt, shape.channels);
    Put32(fmt, shape.sampleRate);
    Put32(fmt, shape.sampleRate * blockAlign);
    Put16(fmt, blockAlign);
    Put16(fmt, shape.bitsPerSample);

    Bytes body;
    PutId(body, "WAVE");
    if (shape.rf64) {
        Bytes ds64;
        Put64(ds64, 0);  // RIFF size, patched below
        Put64(ds64, shape.pcm.size());
        Put64(ds64, shape.pcm.size() / (blockAlign ? blockAlign : 1));
        Put32(ds64, 0);
        PutChunk(body, "ds64", ds64, true);
    }
    PutChunk(body, "fmt ", fmt, true);
    for (const Chunk &c : shape.chunksBeforeData)
        PutChunk(body, c.id, c.body, true);
    PutChunk(body, "data", shape.pcm, shape.oddPad, shape.rf64);
    for (const Chunk &c : shape.extraChunks)
        PutChunk(body, c.id, c.body, shape.oddPad);

    Bytes out;
    const std::int64_t riffSize = static_cast<std::int64_t>(body.size()) + shape.riffSizeDelta;
    PutId(out, shape.rf64 ? (shape.bw64 ? "BW64" : "RF64") : "RIFF");
    Put32(out, shape.rf64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(riffSize));
    out.insert(out.end(), body.begin(), body.end());
    if (shape.rf64) {
        // ds64 body starts after "RF64" size "WAVE" "ds64" size: offset 20.
        const auto riff64 = static_cast<std::uint64_t>(riffSize);
        for (int i = 0; i < 8; ++i)
            out[20 + i] = static_cast<std::uint8_t>(riff64 >> (8 * i));
    }
    out.insert(out.end(), shape.trailer.begin(), shape.trailer.end());
    return out;
}

Bytes PcmHoldingSection() {
    Bytes pcm(64, 0x22);
    const Bytes section = ToBytes("\r\n[Sondrix]\r\nText=audio\r\nVersion=9\r\n");
    pcm.insert(pcm.end(), section.begin(), section.end());
    pcm.resize(pcm.size() + 64, 0x33);
    // 64 + 36 + 64 is 164 and already even; this matters once the section text gets an odd length,
    // so that 16-bit samples stay whole.
    if (pcm.size() % 2)
        pcm.push_back(0x33);
    return pcm;
}

Bytes Id3v1Block(std::string_view title) {
    Bytes block(128, 0);
    block[0] = 'T';
    block[1] = 'A';
    block[2] = 'G';
    // The title field takes 30 bytes; a longer title is cut so that it cannot run into the next
    // field.
    for (std::size_t i = 0; i < title.size() && i < 30; ++i)
        block[3 + i] = static_cast<std::uint8_t>(title[i]);
    block[127] = 12;  // genre
    return block;
}

// The size fields keep their old values, so the declared end now falls inside the appended block:
// a 444-byte wave cut by 10 ends at 434, and the ID3v1 block covers 435 to 562. `cut` must not
// exceed the wave's size, or the unsigned subtraction wraps.
Bytes CutThenId3v1(Bytes wave, std::size_t cut) {
    wave.resize(wave.size() - cut);
    wave.push_back('\n');
    const Bytes id3 = Id3v1Block("song");
    wave.insert(wave.end(), id3.begin(), id3.end());
    return wave;
}

Bytes InfoListBody(const std::vector<std::pair<std::string, std::string>> &entries) {
    Bytes body = ToBytes("INFO");
    for (const auto &[id, text] : entries) {
        Bytes value = ToBytes(text);
        value.push_back(0);
        PutChunk(body, id, value, true);
    }
    return body;
}

Bytes BextBody(std::string_view description) {
    Bytes body(602, 0);
    std::copy_n(description.begin(), std::min(description.size(), body.size()), body.begin());
    return body;
}

Bytes IxmlBody(std::string_view inner) {
    return ToBytes(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML><IXML_VERSION>1.61"
        "</IXML_VERSION>"
        + std::string(inner) + "</BWFXML>");
}

Bytes ReadFileBytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

Bytes ToBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

TempDir::TempDir() {
    // mkdtemp replaces the six X in this buffer, so it must be writable, and afterwards it holds
    // the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "sondrix-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

}  // namespace sondrix::test
