// Where a wave file's audio ends and its profile text begins, over bytes in memory or any
// random-access source. Does no file I/O of its own.
//
// A file's tail, as a tag store write leaves it:
//
//   RIFF size WAVE | fmt  ... | data ........ | [zeros] | CR LF [Sondrix] CR LF ... | [TAG...]
//   `--- header ---'`------------ chunks ----'`- fill -'`------ profile text -----'`- ID3v1 -'
//
// and as a removal killed before its cut leaves it (the trailer's copy starts a line):
//
//   ... chunks ... | profile text | TAG... (copy) | old bytes ... | TAG...
//                                 `------------ remains ---------'`- ID3v1 -'
//
// Glossary.
// - chunk: an id of four printable bytes, a 32-bit little-endian size, the body, and a pad byte
//   when the size is odd. RF64 and BW64 files take 64-bit sizes from their "ds64" chunk.
// - chunks' end: where the walk from the first chunk stops; everything before it is audio and
//   is never read or written as text, whatever its bytes hold.
// - tiled: the chunks fill the RIFF size exactly; that size is then trusted, and every chunk
//   inside it is audio whatever its id holds.
// - cut chunk: a last chunk whose size runs past the end of the file, as a truncated copy
//   leaves it. Its end cannot be trusted: text after the cut is found by its bytes (guessed).
// - claim: where a cut chunk (or a RIFF size the chunks do not reach) says the audio ends.
//   A section that grew to a claim would make the cut chunk whole and end up inside it.
// - fill: the N bytes before a section whose first line after the header is a ";fill=N" note:
//   zero bytes (silence) a first write put there, up to the claim, so that no later write
//   meets it; or, once a removal was killed between moving the trailer down over them and the
//   cut, a copy of the trailer and then zero bytes. Removing the section takes the fill too,
//   and a write that fails puts back the very bytes it held.
// - stub: a file of a few bytes starting "RIFF" that text was appended to; its "header" then
//   holds the start of the text, from a line break on.
// - trailer: a 128-byte ID3v1 block ("TAG...") closing the file, kept after the section.
// - remains: what a removal killed before its cut leaves between the text and the trailer: it
//   first writes a copy of the trailer where the file is to end (after appending one more copy
//   when that place lies inside the trailer), so the file always ends in the trailer. The
//   remains start with that copy, at the start of a line, and are not text: a reader sees the
//   tag as removed (or, before the copy moved down, as it was), and the next write cuts them.
// - window: only the last kTextWindow bytes are ever looked at for text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sondrix::profile {

// Only the last kTextWindow bytes of a file are looked at for profile text, so that megabytes
// of trailing junk cost nothing.
inline constexpr std::size_t kTextWindow = std::size_t{64} * 1024;
// The size of an ID3v1 block ("TAG" and 125 bytes) that may close a file.
inline constexpr std::size_t kId3v1Size = 128;

// Random access to the bytes of a file or a buffer.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Fills `out` with the bytes at `offset`; false when they cannot be read. Only asked for
    // bytes below Size().
    virtual bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

// A ByteSource over bytes the caller keeps alive.
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : m_bytes(bytes) {}
    std::uint64_t Size() const override { return m_bytes.size(); }
    bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

private:
    std::string_view m_bytes;
};

// The claims a growing section must stay clear of (see the glossary); 0 when there are none.
struct Claims {
    // How far a first write fills: the further of a cut chunk's claim (pad byte included,
    // when no more than kTextWindow past the end of the file) and a RIFF size the chunks
    // might come to fill.
    std::uint64_t fillTo = 0;
    // The nearest end a growing section must not reach without that fill: the cut chunk's own
    // claim when it is nearer than fillTo, else fillTo.
    std::uint64_t nearest = 0;
};

// The end of a file from the start of its profile text (or of the window) on.
struct ProfileText {
    std::uint64_t base = 0;        // file offset of bytes[0]
    std::string bytes;             // the file from `base` to its end
    std::size_t textBegin = 0;     // where lines are read from
    std::size_t textEnd = 0;       // where remains or a trailer begin, else bytes.size()
    std::size_t trailerBegin = 0;  // where a trailer (ID3v1) begins, else bytes.size()
    // Whether the start of the text is a guess from its bytes, because the chunks' claimed
    // end cannot be trusted: a chunk cut short by a truncated copy, or an end that splits a
    // line of text. Only then can sample data that reads as text be taken for text.
    bool guessed = false;
    Claims claims;
    // The chunk walk gave up before the chunks ended (a file of countless tiny chunks): no
    // byte can be told from audio, so the text is empty and no write may go ahead.
    bool endUnknown = false;
};

// A whole chunk of the walk that found the chunks' end: its id, where its 8-byte header is, and
// the size of its body without the pad byte (for an RF64 or BW64 file as its ds64 chunk says).
struct ChunkHeader {
    std::array<std::uint8_t, 4> id{};
    std::uint64_t at = 0;
    std::uint64_t size = 0;
};

// The profile text of the file behind `source`; nullopt when a read failed. For a RIFF, RF64
// or BW64 file that is what follows its chunks; any other file is profile text as a whole.
// `chunks`, when given, gets the chunks before the text, in file order (none when the walk gave
// up), from the same walk and the same reads.
std::optional<ProfileText> LocateProfileText(ByteSource &source,
                                             std::vector<ChunkHeader> *chunks = nullptr);

// The stored value of `key` in the first `section` of `text` (names match
// ASCII-case-insensitively), as a reader hands it out; nullopt when the section or the key is
// missing.
std::optional<std::string> FindValue(const ProfileText &text, std::string_view section,
                                     std::string_view key);

}  // namespace sondrix::profile
