// Where a RIFF file's chunks end and its profile text begins and ends: two chunk walks (over a
// RIFF size the chunks tile, and by the headers alone), then one named rule per leniency real
// files need, each with its reason, and the claims a write must stay clear of in one place.
#include "sondrix/riff_layout.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "sondrix/profile_text.h"

namespace sondrix::profile {
namespace {

// Bytes read in one go from each end of a file: the RIFF header with the chunk headers that
// usually follow it, and a tail that holds a usual section with the chunk header before it.
// One read of a block costs about what a read of a few bytes does.
constexpr std::size_t kBlockSize = 4096;
// The least of a file's end read at once: a usual section with the line break before it.
constexpr std::size_t kMinTail = 512;
// A file with more chunks than this is not a wave file anyone wrote. The walk gives up there
// rather than guess: where it stops is inside a chunk, and bytes there are audio.
constexpr int kMaxChunks = 100000;

std::uint32_t Le32(const std::uint8_t *p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16
           | std::uint32_t{p[3]} << 24;
}

std::uint64_t Le64(const std::uint8_t *p) {
    return std::uint64_t{Le32(p)} | std::uint64_t{Le32(p + 4)} << 32;
}

bool IsChunkIdChar(std::uint8_t c) {
    return c >= 0x20 && c <= 0x7E;
}

// A byte that may appear in profile text: printable, tab, line breaks and any byte of a
// non-ASCII character.
bool IsTextByte(std::uint8_t c) {
    return (c >= 0x20 && c != 0x7F) || c == '\t' || c == '\r' || c == '\n';
}

// The file's first block and its tail, each read once; any other chunk header is read by
// itself, so that the bytes read never grow with the audio.
class CachedReader {
public:
    explicit CachedReader(ByteSource &source) : m_source(source), m_size(source.Size()) {}

    // Reads the first block, and the file's last page when the file is longer (with the page
    // before when the last holds only a few bytes): a read that starts on a page boundary
    // touches one page of the cache, where the last 4 KiB of a file usually span two. A file
    // of up to two blocks is read whole, at once. Anything further back is read on demand.
    bool LoadEnds() {
        if (m_size <= 2 * kBlockSize)
            return LoadTail(0);
        m_head.resize(kBlockSize);
        std::uint64_t tailFrom = (m_size - 1) / kBlockSize * kBlockSize;
        if (m_size - tailFrom < kMinTail)
            tailFrom -= kBlockSize;
        return m_source.ReadAt(0, m_head) && LoadTail(tailFrom);
    }

    // Makes bytes [from, Size()) available through Tail(), but never from further back than
    // the window and the one byte before it.
    bool LoadTail(std::uint64_t from) {
        from = std::max(from, m_size - std::min<std::uint64_t>(m_size, kTextWindow + 1));
        if (m_tailLoaded && from >= m_tailStart)
            return true;
        // Only the bytes before what is loaded are read.
        const std::uint64_t loadedFrom = m_tailLoaded ? m_tailStart : m_size;
        std::vector<std::uint8_t> tail(m_size - from);
        if (!m_source.ReadAt(from, std::span<std::uint8_t>(tail.data(), loadedFrom - from)))
            return false;
        std::copy(m_tail.begin(), m_tail.end(),
                  tail.begin() + static_cast<std::ptrdiff_t>(loadedFrom - from));
        m_tail = std::move(tail);
        m_tailLoaded = true;
        m_tailStart = from;
        return true;
    }

    std::uint64_t Size() const { return m_size; }
    std::uint64_t TailStart() const { return m_tailLoaded ? m_tailStart : m_size; }
    const std::vector<std::uint8_t> &Tail() const { return m_tail; }

    // Bytes [offset, offset + n) of the file, which the caller keeps inside Size().
    bool Read(std::uint64_t offset, std::uint8_t *out, std::size_t n) {
        if (offset + n <= m_head.size()) {
            std::memcpy(out, m_head.data() + offset, n);
            return true;
        }
        if (m_tailLoaded && offset >= m_tailStart) {
            std::memcpy(out, m_tail.data() + (offset - m_tailStart), n);
            return true;
        }
        return m_source.ReadAt(offset, std::span<std::uint8_t>(out, n));
    }

private:
    ByteSource &m_source;
    std::uint64_t m_size;
    bool m_tailLoaded = false;
    std::uint64_t m_tailStart = 0;
    std::vector<std::uint8_t> m_head;
    std::vector<std::uint8_t> m_tail;
};

// 64-bit chunk sizes of an RF64/BW64 file, from its ds64 chunk.
struct Ds64 {
    bool present = false;
    std::uint64_t dataSize = 0;
    std::vector<std::pair<std::array<std::uint8_t, 4>, std::uint64_t>> table;
};

bool ReadDs64(CachedReader &in, std::uint64_t bodyStart, std::uint64_t bodySize, Ds64 &ds64) {
    // riffSize(8) dataSize(8) sampleCount(8) tableLength(4) then tableLength * (id(4) size(8)).
    if (bodySize < 28)
        return true;
    std::array<std::uint8_t, 28> fixed{};
    if (!in.Read(bodyStart, fixed.data(), fixed.size()))
        return false;
    ds64.present = true;
    ds64.dataSize = Le64(fixed.data() + 8);
    const std::uint64_t count =
        std::min<std::uint64_t>(Le32(fixed.data() + 24), (bodySize - 28) / 12);
    for (std::uint64_t i = 0; i < count && i < 64; ++i) {
        std::array<std::uint8_t, 12> entry{};
        if (!in.Read(bodyStart + 28 + 12 * i, entry.data(), entry.size()))
            return false;
        ds64.table.push_back({{entry[0], entry[1], entry[2], entry[3]}, Le64(entry.data() + 4)});
    }
    return true;
}

std::uint64_t ChunkSize64(const Ds64 &ds64, const std::uint8_t *header) {
    if (std::memcmp(header, "data", 4) == 0)
        return ds64.dataSize;
    for (const auto &[id, size] : ds64.table) {
        if (std::memcmp(header, id.data(), 4) == 0)
            return size;
    }
    return 0xFFFFFFFFu;
}

struct WalkResult {
    bool ok = true;
    std::uint64_t end = 0;         // where the chunks end
    bool cutShort = false;         // the last chunk claims more bytes than the file has
    bool tiled = false;            // the chunks fill the RIFF chunk exactly
    std::uint64_t claimedEnd = 0;  // where a cut chunk claims to end, with its pad byte
    bool cutInsideRiff = false;    // that chunk, a real one, lies inside the RIFF size
    std::uint64_t missingPad = 0;  // where the first pad byte taken as missing would be, or 0
    bool exhausted = false;        // stopped by the chunk limit with headers still to read
};

// Where the text ends and where a trailer begins, as file offsets.
struct TextEnds {
    std::uint64_t text = 0;
    std::uint64_t trailer = 0;
};

// Whether a write may grow the file to `end`: it lies inside the file, or no more than a window
// past its end.
bool WithinReach(std::uint64_t end, std::uint64_t size) {
    return end <= size || end - size <= kTextWindow;
}

bool IsChunkId(const std::array<std::uint8_t, 8> &header) {
    return std::all_of(header.begin(), header.begin() + 4, IsChunkIdChar);
}

// Reads the `n`-th chunk header, at `pos`; false when the walk ends there: at the chunk limit
// (exhausted) or on a failed read (not ok).
bool ReadHeader(CachedReader &in, std::uint64_t pos, int n, std::array<std::uint8_t, 8> &header,
                WalkResult &r) {
    if (n == kMaxChunks) {
        r.exhausted = true;
        return false;
    }
    r.ok = in.Read(pos, header.data(), header.size());
    return r.ok;
}

// Rule: the pad byte after an odd-sized chunk is often missing; only a zero byte is taken for
// one, so text appended right after the chunk is not swallowed. Moves `pos` over the pad byte
// when there is one; false when the read failed.
bool StepOverPad(CachedReader &in, std::uint64_t &pos, WalkResult &r) {
    if (pos >= in.Size())
        return true;
    std::uint8_t pad = 0xFF;
    if (!in.Read(pos, &pad, 1))
        return false;
    if (pad == 0)
        ++pos;
    else if (r.missingPad == 0)
        r.missingPad = pos;
    return true;
}

// Rule: where the RIFF size cannot be trusted (writers leave it 0, past the end of the file, or
// stale after another tool appended a chunk), the chunk headers themselves are the only word
// on where the audio ends. The walk stops at the first header whose id is not printable:
// profile text we append starts with CR LF, never a chunk id; so does any text that is not a
// chunk, as far as can be told. RF64 and BW64 files take 64-bit sizes from their ds64 chunk.
WalkResult WalkByHeaders(CachedReader &in, bool sizesInDs64, std::vector<ChunkHeader> *chunks) {
    WalkResult r;
    if (chunks)
        chunks->clear();
    Ds64 ds64;
    std::uint64_t pos = 12;
    const std::uint64_t size = in.Size();
    for (int n = 0; pos + 8 <= size; ++n) {
        std::array<std::uint8_t, 8> header{};
        if (!ReadHeader(in, pos, n, header, r))
            return r;
        if (!IsChunkId(header))
            break;
        std::uint64_t chunkSize = Le32(header.data() + 4);
        if (sizesInDs64 && n == 0 && std::memcmp(header.data(), "ds64", 4) == 0) {
            if (!ReadDs64(in, pos + 8, std::min<std::uint64_t>(chunkSize, size - pos - 8), ds64)) {
                r.ok = false;
                return r;
            }
        } else if (ds64.present && chunkSize == 0xFFFFFFFFu) {
            chunkSize = ChunkSize64(ds64, header.data());
        }
        if (chunkSize > size - pos - 8) {
            r.cutShort = true;
            r.claimedEnd = pos + 8 + chunkSize + chunkSize % 2;
            break;
        }
        if (chunks)
            chunks->push_back({{header[0], header[1], header[2], header[3]}, pos, chunkSize});
        pos += 8 + chunkSize;
        if (chunkSize % 2 == 1 && !StepOverPad(in, pos, r)) {
            r.ok = false;
            return r;
        }
    }
    r.end = std::min(pos, size);
    return r;
}

// Rule: chunks that fill the RIFF size `riffEnd` exactly are all audio, whatever their ids or
// bytes hold (the walk then takes any id up to that size); the last one's pad byte may or may
// not be counted in it. Only a RIFF chunk the file holds whole can be checked for an exact
// fill: past the end of the file, the bytes after a cut may be text that a write changes, so
// the walk there stops where the walk by headers does, and a write never moves where the
// chunks end. It also tells a copy of such a RIFF chunk cut near its end: its last chunk, a
// real one, claims bytes up to the RIFF size, a little past the end of the file.
WalkResult WalkTiledRiff(CachedReader &in, std::uint64_t riffEnd,
                         std::vector<ChunkHeader> *chunks) {
    WalkResult r;
    if (chunks)
        chunks->clear();
    std::uint64_t pos = 12;
    const std::uint64_t size = in.Size();
    const std::uint64_t exactUntil = riffEnd <= size ? riffEnd : 0;
    for (int n = 0; pos + 8 <= size; ++n) {
        std::array<std::uint8_t, 8> header{};
        if (!ReadHeader(in, pos, n, header, r))
            return r;
        const bool idOk = IsChunkId(header);
        if (pos >= exactUntil && !idOk)
            break;
        const std::uint64_t chunkSize = Le32(header.data() + 4);
        if (chunkSize > size - pos - 8) {
            r.cutShort = true;
            r.cutInsideRiff = idOk && pos < riffEnd && pos + 8 + chunkSize <= riffEnd;
            r.claimedEnd = pos + 8 + chunkSize + chunkSize % 2;
            break;
        }
        if (pos < riffEnd && pos + 8 + chunkSize > riffEnd)
            break;
        if (chunks)
            chunks->push_back({{header[0], header[1], header[2], header[3]}, pos, chunkSize});
        pos += 8 + chunkSize;
        r.tiled = r.tiled || pos == riffEnd;
        if (chunkSize % 2 == 1) {
            // Inside a RIFF size being checked, an odd-sized chunk's pad byte is always there.
            if (pos < exactUntil)
                ++pos;
            else if (!StepOverPad(in, pos, r)) {
                r.ok = false;
                return r;
            }
            r.tiled = r.tiled || pos == riffEnd;
        }
    }
    r.end = std::min(pos, size);
    return r;
}

// Where the text from `textStart` on ends and where the trailer begins (both Size() without a
// trailer). An ID3v1 block closes the file when it follows the text at the start of a line; it
// holds no line break, so no value of ours is taken for one. Rule: a copy of the block that
// starts a line before it begins the remains of a removal killed before its cut (see the
// glossary); the text ends there, and the block is the trailer whatever byte precedes it.
TextEnds FindTextEnds(const CachedReader &in, std::uint64_t textStart) {
    const std::uint64_t size = in.Size();
    const std::uint64_t base = in.TailStart();
    if (size < kId3v1Size || size - kId3v1Size < textStart || size - kId3v1Size < base)
        return {size, size};
    const std::uint64_t trailer = size - kId3v1Size;
    const std::string_view s(reinterpret_cast<const char *>(in.Tail().data()), in.Tail().size());
    const std::string_view block = s.substr(static_cast<std::size_t>(trailer - base));
    if (!block.starts_with("TAG") || block.find_first_of("\r\n") != std::string_view::npos)
        return {size, size};
    const auto startsLine = [&](std::uint64_t at) {
        return at == textStart
               || (at > base && (s[at - 1 - base] == '\r' || s[at - 1 - base] == '\n'));
    };
    const std::uint64_t from = std::max(textStart, base);
    for (std::size_t p = s.find(block, static_cast<std::size_t>(from - base));
         p != std::string_view::npos && base + p + kId3v1Size <= trailer;
         p = s.find(block, p + 1)) {
        if (startsLine(base + p))
            return {base + p, trailer};
    }
    return startsLine(trailer) ? TextEnds{trailer, trailer} : TextEnds{size, size};
}

// Where the run of text bytes that ends at `end` begins, within the tail window and after the
// RIFF form id.
std::uint64_t RunStart(const CachedReader &in, std::uint64_t end) {
    std::uint64_t start = end;
    while (start > in.TailStart() && start > 4 && IsTextByte(in.Tail()[start - 1 - in.TailStart()]))
        --start;
    return start;
}

// Where text that closes the file begins, in the run of text bytes that ends at `end`: after
// the last line that no profile holds, at its line break, so that a header in sample data
// that reads as text is left out as long as anything but profile lines follows it. The
// run's first line counts as such a line unless it starts where the chunks end: it is the
// tail of the audio, or of a stub's RIFF fields. Every writer puts a line break before a
// section it appends to a file that does not end in one.
std::uint64_t TextRunStart(const CachedReader &in, std::uint64_t end, std::uint64_t chunksEnd) {
    // Never back into a whole chunk: a cut chunk's "header" may be junk after the chunks
    // that text appended later completed.
    const std::uint64_t start = std::max(RunStart(in, end), std::min(chunksEnd, end));
    const std::string_view s(reinterpret_cast<const char *>(in.Tail().data()), in.Tail().size());
    const auto base = in.TailStart();
    std::uint64_t textStart = start;
    for (auto pos = static_cast<std::size_t>(start - base); pos < end - base;) {
        const Line line = ReadLine(s, pos, static_cast<std::size_t>(end - base));
        const bool partial = pos == start - base && start != chunksEnd;
        if (partial || !IsProfileLine(s.substr(line.begin, line.end - line.begin)))
            textStart = base + line.end;
        pos = line.next;
    }
    return textStart;
}

// The size of the chunk whose 8-byte header is at `at`, for the rules that ask what a header
// would claim; nullopt when the read failed.
std::optional<std::uint64_t> ChunkSizeAt(CachedReader &in, std::uint64_t at) {
    std::array<std::uint8_t, 8> header{};
    if (!in.Read(at, header.data(), header.size()))
        return std::nullopt;
    return std::uint64_t{Le32(header.data() + 4)};
}

// The tiled walk where the RIFF size is near enough to be checked, else (or when the chunks do
// not tile it and no real chunk is cut inside it) the walk by headers: any other RIFF size is
// a hint at most.
// `chunks`, when given, gets the whole chunks of the walk that found the end.
std::optional<WalkResult> WalkToChunksEnd(CachedReader &in, bool riff32, bool riff64,
                                          std::uint64_t riffEnd, std::vector<ChunkHeader> *chunks) {
    WalkResult walk;
    if (riff32 && riffEnd > 12 && WithinReach(riffEnd, in.Size()))
        walk = WalkTiledRiff(in, riffEnd, chunks);
    if (!walk.ok)
        return std::nullopt;
    if (!walk.exhausted && !walk.tiled && !walk.cutInsideRiff)
        walk = WalkByHeaders(in, riff64, chunks);
    if (!walk.ok)
        return std::nullopt;
    return walk;
}

// Rule: a stub (no chunk at all, a few bytes that text was appended to) has text in what
// would be its RIFF header, from its first line break on; elsewhere the chunks end where the
// walk stopped.
std::optional<std::uint64_t> StubChunksEnd(CachedReader &in, const WalkResult &walk,
                                           std::uint64_t textEnd) {
    if (walk.end != 12 || textEnd <= 12)
        return walk.end;
    for (std::uint64_t pos = 4; pos < 12; ++pos) {
        std::uint8_t c = 0;
        if (!in.Read(pos, &c, 1))
            return std::nullopt;
        if (c == '\r' || c == '\n')
            return pos;
    }
    return walk.end;
}

// Where the text starts and what it may not grow into.
struct TextStart {
    std::uint64_t at = 0;
    bool guessed = false;
    Claims claims;
};

// Rule: a chunk cut short by a truncated copy has no end to trust, and text may have been
// appended after the cut, by us or by the profile functions. That text is the run of text
// bytes that closes the file; audio stops the run at its first zero or control byte. A stub's
// text that grew past where a chunk header would be reads as a cut chunk; it is still the text
// from the stub's line break on, whatever bytes follow in it or close the file.
std::optional<std::uint64_t> TextAfterCut(CachedReader &in, const WalkResult &walk,
                                          std::uint64_t chunksEnd, std::uint64_t textEnd) {
    if (!in.LoadTail(0))
        return std::nullopt;
    if (chunksEnd < 12 && walk.end == 12)
        return chunksEnd;
    return TextRunStart(in, textEnd, chunksEnd);
}

// Rule: a chunk end between the CR and the LF of text (a writer that counted the CR into its
// chunk): the CR belongs to the text.
std::optional<std::uint64_t> JoinSplitLineBreak(CachedReader &in, std::uint64_t textStart,
                                                std::uint64_t textEnd) {
    if (textStart >= textEnd || textStart == 0 || textStart < in.TailStart()
        || in.Tail()[textStart - in.TailStart()] != '\n')
        return textStart;
    std::uint8_t before = 0;
    if (!in.Read(textStart - 1, &before, 1))
        return std::nullopt;
    return before == '\r' ? textStart - 1 : textStart;
}

// Rule: a RIFF size the chunks do not fill exactly may come to be filled by a write. A size a
// little past the end of the file that the chunks do not reach: once a write grows the file to
// it, the chunks might fill it exactly and so take in the text. A size inside the file that the
// chunks do not fill: bytes a write changes before it could make them fill it. Only a walk
// stopped by a whole header in the file, whose chunk would end inside the RIFF size, can come
// to fill it: zero bytes would complete a header cut by the end of the file into a chunk that
// takes in the text, and a header whose chunk runs past the RIFF size (as text read as one
// does) keeps the chunks from ever filling it exactly. A pad byte taken as missing is counted
// by the walk over a RIFF size the file holds whole, so once a write grows the file to that
// size the chunks read from the byte after it on.
std::optional<bool> ChunksMayFillRiffSize(CachedReader &in, const WalkResult &walk,
                                          std::uint64_t riffEnd) {
    const std::uint64_t size = in.Size();
    if (walk.end + 8 <= size && riffEnd > walk.end) {
        const std::optional<std::uint64_t> claimed = ChunkSizeAt(in, walk.end);
        if (!claimed)
            return std::nullopt;
        if (8 + *claimed <= riffEnd - walk.end)
            return true;
    }
    const std::uint64_t padded = walk.missingPad + 1;
    if (walk.missingPad != 0 && padded + 8 <= size && riffEnd > padded) {
        const std::optional<std::uint64_t> claimed = ChunkSizeAt(in, padded);
        if (!claimed)
            return std::nullopt;
        return 8 + *claimed <= riffEnd - padded;
    }
    return false;
}

// The claims a growing section must stay clear of (see the glossary), all in one place: a cut
// chunk's own claim when near, so that a first write fills up to it, and a RIFF size the chunks
// may come to fill. Of the two, the fill reaches the further, so that a later write never meets
// the other one. A stub whose text starts in its form type still fills: only text over the
// RIFF size field itself could change that size. nullopt when a read failed.
std::optional<Claims> ClaimsOf(CachedReader &in, const WalkResult &walk, bool cutShort, bool riff32,
                               std::uint64_t riffEnd, std::uint64_t chunksEnd,
                               std::uint64_t textStart) {
    Claims claims;
    bool mayFill = false;
    if (cutShort) {
        if (WithinReach(walk.claimedEnd, in.Size()))
            claims.fillTo = walk.claimedEnd;
        mayFill = claims.fillTo != 0;
    } else {
        const std::optional<bool> fills = ChunksMayFillRiffSize(in, walk, riffEnd);
        if (!fills)
            return std::nullopt;
        mayFill = *fills;
    }
    claims.nearest = claims.fillTo;
    if (riff32 && mayFill && chunksEnd >= 8 && riffEnd > 12 && !walk.tiled && textStart < riffEnd
        && WithinReach(riffEnd, in.Size()))
        claims.fillTo = std::max(claims.fillTo, riffEnd);
    if (claims.nearest == 0)
        claims.nearest = claims.fillTo;
    return claims;
}

// Where the profile text of a RIFF, RF64 or BW64 file starts; nullopt when a read failed.
// `endUnknown` is set instead when the walk gave up.
std::optional<TextStart> LocateRiffText(CachedReader &in, bool riff32, bool riff64,
                                        bool &endUnknown, std::vector<ChunkHeader> *chunks) {
    const std::uint64_t size = in.Size();
    std::array<std::uint8_t, 4> sizeField{};
    if (size >= 12 && !in.Read(4, sizeField.data(), sizeField.size()))
        return std::nullopt;
    const std::uint64_t riffEnd = 8 + std::uint64_t{Le32(sizeField.data())};
    const std::optional<WalkResult> walk = WalkToChunksEnd(in, riff32, riff64, riffEnd, chunks);
    if (!walk)
        return std::nullopt;
    if (walk->exhausted) {
        endUnknown = true;
        if (chunks)
            chunks->clear();
        return TextStart{size, false, {}};
    }
    // A chunk that runs past the end may be an ID3v1 block, which the loaded end holds; only a
    // real cut needs the whole window.
    if (!in.LoadTail(walk->end))
        return std::nullopt;
    const TextEnds ends = FindTextEnds(in, walk->end);
    const std::uint64_t textEnd = ends.text;
    // Rule: an ID3v1 block right after the chunks (or its copy, starting the remains) reads
    // like a chunk header ("TAG" and a letter) whose size runs past the end; it is a trailer,
    // not a cut chunk.
    const bool cutShort = walk->cutShort && !(ends.trailer != size && textEnd == walk->end);
    const std::optional<std::uint64_t> chunksEnd = StubChunksEnd(in, *walk, textEnd);
    if (!chunksEnd)
        return std::nullopt;

    TextStart start{walk->end, false, {}};
    if (cutShort) {
        const std::optional<std::uint64_t> cut = TextAfterCut(in, *walk, *chunksEnd, textEnd);
        if (!cut)
            return std::nullopt;
        start = {*cut, true, {}};
    } else if (*chunksEnd < start.at) {
        // A stub whose text starts inside its RIFF header.
        start = {*chunksEnd, true, {}};
    } else {
        const std::optional<std::uint64_t> joined = JoinSplitLineBreak(in, start.at, textEnd);
        if (!joined)
            return std::nullopt;
        start.at = *joined;
    }
    const std::optional<Claims> claims =
        ClaimsOf(in, *walk, cutShort, riff32, riffEnd, *chunksEnd, start.at);
    if (!claims)
        return std::nullopt;
    start.claims = *claims;
    return start;
}

}  // namespace

bool MemorySource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (offset > m_bytes.size() || out.size() > m_bytes.size() - offset)
        return false;
    if (!out.empty())
        std::memcpy(out.data(), m_bytes.data() + offset, out.size());
    return true;
}

std::optional<ProfileText> LocateProfileText(ByteSource &source, std::vector<ChunkHeader> *chunks) {
    if (chunks)
        chunks->clear();
    CachedReader in(source);
    if (!in.LoadEnds())
        return std::nullopt;
    const std::uint64_t size = in.Size();

    TextStart start;
    bool plainProfile = true;
    bool endUnknown = false;
    // A file that begins with a RIFF form id is a RIFF file even when shorter than the RIFF
    // header, so that it stays one once text is appended to it.
    if (size >= 4) {
        std::array<std::uint8_t, 4> riff{};
        if (!in.Read(0, riff.data(), riff.size()))
            return std::nullopt;
        const bool riff32 = std::memcmp(riff.data(), "RIFF", 4) == 0;
        const bool riff64 =
            std::memcmp(riff.data(), "RF64", 4) == 0 || std::memcmp(riff.data(), "BW64", 4) == 0;
        if (riff32 || riff64) {
            plainProfile = false;
            const std::optional<TextStart> located =
                LocateRiffText(in, riff32, riff64, endUnknown, chunks);
            if (!located)
                return std::nullopt;
            start = *located;
        }
    }
    if (endUnknown) {
        ProfileText unknown;
        unknown.base = size;
        unknown.endUnknown = true;
        return unknown;
    }

    if (!in.LoadTail(start.at))
        return std::nullopt;
    ProfileText text;
    const std::uint64_t windowStart =
        std::max<std::uint64_t>(start.at, size - std::min<std::uint64_t>(size, kTextWindow));
    text.base = windowStart;
    text.guessed = start.guessed;
    text.claims = start.claims;
    const auto *tail = in.Tail().data() + (windowStart - in.TailStart());
    text.bytes.assign(reinterpret_cast<const char *>(tail), size - windowStart);
    const TextEnds ends = FindTextEnds(in, start.at);
    text.textEnd = static_cast<std::size_t>(std::max(ends.text, windowStart) - windowStart);
    text.trailerBegin = static_cast<std::size_t>(ends.trailer - windowStart);
    if (windowStart > start.at) {
        // The window starts inside the text: its first, partial line is not read. Reading
        // starts at its line break, so that the break still goes with a section removed.
        const std::uint8_t before = tail[-1];
        if (before != '\r' && before != '\n')
            text.textBegin = ReadLine(text.bytes, 0, text.textEnd).end;
    } else if (plainProfile && text.bytes.starts_with("\xEF\xBB\xBF")) {
        text.textBegin = 3;
    }
    return text;
}

std::optional<std::string> FindValue(const ProfileText &text, std::string_view section,
                                     std::string_view key) {
    const SectionScan scan = ScanSection(text.bytes, text.textBegin, text.textEnd, section, key);
    if (!scan.keyLine)
        return std::nullopt;
    return std::string(scan.value);
}

}  // namespace sondrix::profile
