// Profile text after RIFF chunks: where it starts, how its lines read, how an edit is laid out.
#include "sondrix/profile_engine.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace sondrix::profile {
namespace {

// The comment line after our header that says how many zero bytes before the section fill a
// cut chunk.
constexpr std::string_view kFillNote = ";fill=";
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

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// What a reader trims from the ends of names and values: blanks, vertical tab, form feed, and
// ^Z, the end-of-file mark that editors of old disks left at the end of a text file.
bool IsTrimmed(char c) {
    return IsBlank(c) || c == '\v' || c == '\f' || c == '\x1A';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsTrimmed(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsTrimmed(s.back()))
        s.remove_suffix(1);
    return s;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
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
        std::copy(m_tail.begin(), m_tail.end(), tail.begin() + (loadedFrom - from));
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

// Walks the chunks after the 12-byte RIFF header. Chunks before `trustUntil` are taken
// whatever their ids, as long as they fill the RIFF chunk exactly up to it. The RIFF size is not
// trusted: writers leave it 0, past the end of the file, or stale after another tool appended a
// chunk, and then the chunk headers themselves are the only word on where the audio ends.
WalkResult WalkChunks(CachedReader &in, bool sizesInDs64, std::uint64_t trustUntil) {
    WalkResult r;
    Ds64 ds64;
    std::uint64_t pos = 12;
    const std::uint64_t size = in.Size();
    // Only a RIFF chunk the file holds whole can be checked for an exact fill. Past the end
    // of the file, the bytes after a cut may be text that a write changes, so the walk there
    // stops where the untrusted one does, and a write never moves where the chunks end.
    const std::uint64_t exactUntil = trustUntil <= size ? trustUntil : 0;
    for (int n = 0; pos + 8 <= size; ++n) {
        if (n == kMaxChunks) {
            r.exhausted = true;
            return r;
        }
        std::array<std::uint8_t, 8> header{};
        if (!in.Read(pos, header.data(), header.size())) {
            r.ok = false;
            return r;
        }
        // Profile text we append starts with CR LF, never a chunk id; so does any text that
        // is not a chunk, as far as can be told.
        if (pos >= exactUntil && !std::all_of(header.begin(), header.begin() + 4, IsChunkIdChar))
            break;
        std::uint64_t chunkSize = Le32(header.data() + 4);
        const bool idOk = std::all_of(header.begin(), header.begin() + 4, IsChunkIdChar);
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
            r.cutInsideRiff = idOk && pos < trustUntil && pos + 8 + chunkSize <= trustUntil;
            r.claimedEnd = pos + 8 + chunkSize + chunkSize % 2;
            break;
        }
        if (pos < trustUntil && pos + 8 + chunkSize > trustUntil)
            break;
        pos += 8 + chunkSize;
        // Chunks that fill the RIFF size exactly are all audio, whatever their ids or bytes
        // hold; the last one's pad byte may or may not be counted in that size.
        r.tiled = r.tiled || pos == trustUntil;
        // Inside a RIFF size being checked, an odd-sized chunk's pad byte is always there.
        if (chunkSize % 2 == 1 && pos < exactUntil) {
            ++pos;
            r.tiled = r.tiled || pos == trustUntil;
            continue;
        }
        // The pad byte after an odd-sized chunk is often missing; only a zero byte is taken
        // for one, so text appended right after the chunk is not swallowed.
        if (chunkSize % 2 == 1 && pos < size) {
            std::uint8_t pad = 0xFF;
            if (!in.Read(pos, &pad, 1)) {
                r.ok = false;
                return r;
            }
            if (pad == 0)
                ++pos;
            else if (r.missingPad == 0)
                r.missingPad = pos;
            r.tiled = r.tiled || pos == trustUntil;
        }
    }
    r.end = std::min(pos, size);
    return r;
}

// Whether the file closes with an ID3v1 block after profile text starting at `textStart`. The
// block holds no line break and starts a line, so no value of ours is taken for one.
bool EndsInId3v1(const CachedReader &in, std::uint64_t textStart) {
    const std::uint64_t size = in.Size();
    if (size < kId3v1Size || size - kId3v1Size < textStart || size - kId3v1Size < in.TailStart())
        return false;
    const std::uint8_t *block = in.Tail().data() + (size - kId3v1Size - in.TailStart());
    if (std::memcmp(block, "TAG", 3) != 0
        || std::any_of(block, block + kId3v1Size,
                       [](std::uint8_t c) { return c == '\r' || c == '\n'; }))
        return false;
    if (size - kId3v1Size == textStart)
        return true;
    const std::uint8_t before = block[-1];
    return before == '\r' || before == '\n';
}

// Where the run of text bytes that ends at `end` begins, within the tail window and after the
// RIFF form id.
std::uint64_t RunStart(const CachedReader &in, std::uint64_t end) {
    std::uint64_t start = end;
    while (start > in.TailStart() && start > 4 && IsTextByte(in.Tail()[start - 1 - in.TailStart()]))
        --start;
    return start;
}

struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;   // end of the content
    std::size_t next = 0;  // after the line break
};

Line ReadLine(std::string_view s, std::size_t pos, std::size_t limit) {
    Line l{pos, pos, pos};
    while (l.end < limit && s[l.end] != '\r' && s[l.end] != '\n')
        ++l.end;
    l.next = l.end;
    if (l.next < limit && s[l.next] == '\r')
        ++l.next;
    if (l.next < limit && s[l.next] == '\n' && (l.next == l.end || s[l.end] == '\r'))
        ++l.next;
    return l;
}

std::optional<std::string_view> SectionName(std::string_view content) {
    content = Trim(content);
    if (content.empty() || content.front() != '[')
        return std::nullopt;
    content.remove_prefix(1);
    const std::size_t close = content.find(']');
    return Trim(content.substr(0, close));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyLine> ParseKeyLine(std::string_view content);

std::optional<KeyLine> ParseKeyLine(std::string_view content) {
    const std::string_view trimmed = Trim(content);
    const std::size_t eq = trimmed.find('=');
    // A zero byte before the "=" makes the line binary (a trailer, junk), never a key.
    if (trimmed.empty() || trimmed.front() == ';' || eq == std::string_view::npos
        || trimmed.substr(0, eq).find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string_view value = Trim(trimmed.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
        && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    // Values are handed out as C strings: a zero byte ends one.
    value = value.substr(0, value.find('\0'));
    return KeyLine{Trim(trimmed.substr(0, eq)), value};
}

// Whether a line (all text bytes) is one a profile holds: blank, a comment, a header or a key.
bool IsProfileLine(std::string_view content) {
    const std::string_view t = Trim(content);
    return t.empty() || t.front() == ';' || SectionName(t).has_value()
           || ParseKeyLine(t).has_value();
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

struct SectionScan {
    bool found = false;
    Line header;
    std::size_t bracket = 0;      // offset of the header's "["
    std::size_t spanEnd = 0;      // after the last key line, or the header line
    bool spanTerminated = true;   // whether that last line has a line break
    std::optional<Line> keyLine;  // the first line of the wanted key
    std::string_view value;
};

SectionScan ScanSection(const ProfileText &text, std::string_view section, std::string_view key) {
    const std::string_view s = text.bytes;
    SectionScan scan;
    for (std::size_t pos = text.textBegin; pos < text.textEnd;) {
        const Line line = ReadLine(s, pos, text.textEnd);
        pos = line.next;
        if (line.next == line.begin)
            break;
        const std::string_view content = s.substr(line.begin, line.end - line.begin);
        if (const auto name = SectionName(content)) {
            if (scan.found)
                break;
            if (EqualNoCase(*name, section)) {
                scan.found = true;
                scan.header = line;
                scan.bracket = s.find('[', line.begin);
                scan.spanEnd = line.next;
                scan.spanTerminated = line.next != line.end;
            }
            continue;
        }
        if (!scan.found)
            continue;
        const auto kv = ParseKeyLine(content);
        if (!kv)
            continue;
        scan.spanEnd = line.next;
        scan.spanTerminated = line.next != line.end;
        if (!scan.keyLine && EqualNoCase(kv->key, key)) {
            scan.keyLine = line;
            scan.value = kv->value;
        }
    }
    return scan;
}

// The count of a ";fill=N" line right after the section's header (the zero bytes our first
// write put before the CR LF that precedes the header), with that line; nullopt when the line
// is no such note.
std::optional<std::pair<std::uint64_t, Line>> FillNote(const ProfileText &text,
                                                       const SectionScan &scan) {
    const std::string_view bytes = text.bytes;
    const Line note = ReadLine(bytes, scan.header.next, text.textEnd);
    const std::string_view noted = bytes.substr(note.begin, note.end - note.begin);
    if (!noted.starts_with(kFillNote) || noted.size() <= kFillNote.size()
        || noted.size() > kFillNote.size() + 7)
        return std::nullopt;
    std::uint64_t fill = 0;
    for (const char c : noted.substr(kFillNote.size())) {
        if (c < '0' || c > '9')
            return std::nullopt;
        fill = fill * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return std::pair{fill, note};
}

// The line to store: blanks at either end and a pair of quotes around the text would be taken
// off by a reader, so such a text travels inside one more pair of double quotes.
std::string KeyLineText(std::string_view key, std::string_view value) {
    const bool wrap = !value.empty()
                      && (IsBlank(value.front()) || IsBlank(value.back())
                          || (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
                              && (value.back() == '"' || value.back() == '\'')));
    std::string line(key);
    line += '=';
    if (wrap)
        line += '"';
    line += value;
    if (wrap)
        line += '"';
    return line;
}

bool HoldsControl(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) {
        const auto b = static_cast<std::uint8_t>(c);
        return b < 0x20 || b == 0x7F;
    });
}

bool IsValidName(std::string_view name) {
    return !name.empty() && !HoldsControl(name) && !IsBlank(name.front()) && !IsBlank(name.back());
}

}  // namespace

bool MemorySource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (offset > m_bytes.size() || out.size() > m_bytes.size() - offset)
        return false;
    if (!out.empty())
        std::memcpy(out.data(), m_bytes.data() + offset, out.size());
    return true;
}

std::optional<ProfileText> LocateProfileText(ByteSource &source) {
    CachedReader in(source);
    if (!in.LoadEnds())
        return std::nullopt;
    const std::uint64_t size = in.Size();

    std::uint64_t textStart = 0;
    bool plainProfile = true;
    bool guessed = false;
    std::uint64_t cutChunkEnd = 0;
    std::uint64_t nearestClaim = 0;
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
            // A RIFF size that the chunk sizes add up to exactly is true: all of that chunk
            // is audio, whatever its chunk ids hold. Any other RIFF size is a hint at most.
            std::array<std::uint8_t, 4> sizeField{};
            if (size >= 12 && !in.Read(4, sizeField.data(), sizeField.size()))
                return std::nullopt;
            const std::uint64_t riffEnd = 8 + std::uint64_t{Le32(sizeField.data())};
            WalkResult walk;
            // The same walk tells a copy of such a RIFF chunk cut near its end: its last chunk
            // claims the bytes up to the RIFF size, a little past the end of the file.
            if (riff32 && riffEnd > 12 && (riffEnd <= size || riffEnd - size <= kTextWindow))
                walk = WalkChunks(in, false, riffEnd);
            if (!walk.ok)
                return std::nullopt;
            if (!walk.exhausted && !walk.tiled && !walk.cutInsideRiff)
                walk = WalkChunks(in, riff64, 0);
            if (!walk.ok)
                return std::nullopt;
            if (walk.exhausted) {
                ProfileText unknown;
                unknown.base = size;
                unknown.endUnknown = true;
                return unknown;
            }
            textStart = walk.end;
            // A chunk that runs past the end may be an ID3v1 block, which the loaded end holds;
            // only a real cut needs the whole window (below).
            if (!in.LoadTail(textStart))
                return std::nullopt;
            const bool id3 = EndsInId3v1(in, walk.end);
            const std::uint64_t textEnd = size - (id3 ? kId3v1Size : 0);
            // An ID3v1 block right after the chunks reads like a chunk header ("TAG" and a
            // letter) whose size runs past the end; it is a trailer, not a cut chunk.
            const bool cutShort = walk.cutShort && !(id3 && textEnd == walk.end);
            // A chunk cut short by a truncated copy has no end to trust, and text may have
            // been appended after the cut, by us or by the profile functions. That text is
            // the run of text bytes that closes the file; audio stops the run at its first
            // zero or control byte. A whole chunk is always trusted, so a section inside
            // sample data is never read; our own first write on a cut copy therefore fills
            // the cut with silence before the section when it is near (PlanSetValue), so that
            // no later write can outgrow the cut and end up inside the chunk.
            // No chunk at all: a stub of a few bytes that text was appended to, whose "RIFF
            // header" then holds the start of that text, from a line break on.
            std::uint64_t chunksEnd = walk.end;
            if (walk.end == 12 && textEnd > 12) {
                for (std::uint64_t pos = 4; pos < 12; ++pos) {
                    std::uint8_t c = 0;
                    if (!in.Read(pos, &c, 1))
                        return std::nullopt;
                    if (c == '\r' || c == '\n') {
                        chunksEnd = pos;
                        break;
                    }
                }
            }
            if (cutShort) {
                if (!in.LoadTail(0))
                    return std::nullopt;
                const std::uint64_t runStart = TextRunStart(in, textEnd, chunksEnd);
                textStart = runStart;
                // A stub's text that grew past where a chunk header would be reads as a cut
                // chunk; it is still the text from the stub's line break on, whatever bytes
                // follow in it or close the file.
                if (chunksEnd < 12 && walk.end == 12)
                    textStart = chunksEnd;
                guessed = true;
                if (walk.claimedEnd - size <= kTextWindow)
                    cutChunkEnd = walk.claimedEnd;
            } else if (chunksEnd < textStart) {
                textStart = chunksEnd;
                guessed = true;
            } else if (textStart < textEnd && textStart > 0 && textStart >= in.TailStart()
                       && in.Tail()[textStart - in.TailStart()] == '\n') {
                // A chunk end between the CR and the LF of text: the CR belongs to the text.
                std::uint8_t before = 0;
                if (!in.Read(textStart - 1, &before, 1))
                    return std::nullopt;
                if (before == '\r')
                    --textStart;
            }
            // A RIFF size a little past the end of the file that the chunks do not reach: once
            // a write grows the file to it, the chunks might fill it exactly and so take in the
            // text. A first write therefore fills up to that size, as for a cut chunk, and the
            // section always follows it.
            // The same holds for a RIFF size inside the file that the chunks do not fill
            // exactly: bytes a write changes before it could make them fill it.
            // Of a cut chunk's claim and the RIFF size, the fill reaches the further, so that
            // a later write never meets the other one.
            // Only a walk stopped by a whole header in the file, whose chunk would end inside
            // the RIFF size, can come to fill it: zero bytes would complete a header cut by the
            // end of the file into a chunk that takes in the text, and a header whose chunk
            // runs past the RIFF size (as text read as one does) keeps the chunks from ever
            // filling it exactly.
            bool mayFill = cutShort && cutChunkEnd != 0;
            if (!cutShort && walk.end + 8 <= size && riffEnd > walk.end) {
                std::array<std::uint8_t, 8> header{};
                if (!in.Read(walk.end, header.data(), header.size()))
                    return std::nullopt;
                mayFill = 8 + std::uint64_t{Le32(header.data() + 4)} <= riffEnd - walk.end;
            }
            // A pad byte taken as missing is counted by the walk over a RIFF size the file holds
            // whole, so once a write grows the file to that size the chunks read from the byte
            // after it on.
            const std::uint64_t padded = walk.missingPad + 1;
            if (!mayFill && !cutShort && walk.missingPad != 0 && padded + 8 <= size
                && riffEnd > padded) {
                std::array<std::uint8_t, 8> header{};
                if (!in.Read(padded, header.data(), header.size()))
                    return std::nullopt;
                mayFill = 8 + std::uint64_t{Le32(header.data() + 4)} <= riffEnd - padded;
            }
            nearestClaim = cutChunkEnd;
            // A stub whose text starts in its form type still fills: only text over the RIFF
            // size field itself could change that size.
            if (riff32 && mayFill && chunksEnd >= 8 && riffEnd > 12 && !walk.tiled
                && textStart < riffEnd && (riffEnd <= size || riffEnd - size <= kTextWindow))
                cutChunkEnd = std::max(cutChunkEnd, riffEnd);
            if (nearestClaim == 0)
                nearestClaim = cutChunkEnd;
        }
    }

    if (!in.LoadTail(textStart))
        return std::nullopt;
    ProfileText text;
    const std::uint64_t windowStart =
        std::max<std::uint64_t>(textStart, size - std::min<std::uint64_t>(size, kTextWindow));
    text.base = windowStart;
    text.guessed = guessed;
    text.cutChunkEnd = cutChunkEnd;
    text.nearestClaim = nearestClaim;
    const auto *tail = in.Tail().data() + (windowStart - in.TailStart());
    text.bytes.assign(reinterpret_cast<const char *>(tail), size - windowStart);
    text.textEnd = text.bytes.size() - (EndsInId3v1(in, textStart) ? kId3v1Size : 0);
    if (windowStart > textStart) {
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
    const SectionScan scan = ScanSection(text, section, key);
    if (!scan.keyLine)
        return std::nullopt;
    return std::string(scan.value);
}

TailPlan PlanSetValue(const ProfileText &text, std::string_view section, std::string_view key,
                      std::string_view storedValue) {
    const SectionScan scan = ScanSection(text, section, key);
    const std::string_view bytes = text.bytes;
    const std::string line = KeyLineText(key, storedValue);
    TailPlan plan;
    if (!scan.found) {
        // Always after a CR LF: the section then never looks like a chunk to tools walking
        // RIFF chunks, never joins a last line without a line break, and removing it takes
        // back exactly what was added.
        // On a copy cut short near the end of its last chunk, zero bytes (silence) make the
        // chunk whole first: a section that later grew past the cut would otherwise end up
        // inside the chunk, where reads rightly never look. A trailer moves after the section.
        std::string fill;
        std::string note;
        const std::uint64_t textEnd = text.base + text.textEnd;
        if (text.cutChunkEnd > textEnd) {
            fill.assign(static_cast<std::size_t>(text.cutChunkEnd - textEnd), '\0');
            note = std::string(kFillNote) + std::to_string(fill.size()) + "\r\n";
        }
        plan.from = text.textEnd;
        plan.tail = fill + "\r\n[" + std::string(section) + "]\r\n" + note + line + "\r\n";
        plan.tail += bytes.substr(text.textEnd);
        plan.newBracket = fill.size() + 2;
        return plan;
    }
    plan.from = scan.header.begin;
    plan.newBracket = scan.bracket - scan.header.begin;
    std::size_t at = 0;
    std::size_t removed = 0;
    std::string inserted;
    if (scan.keyLine) {
        at = scan.keyLine->begin;
        removed = scan.keyLine->end - scan.keyLine->begin;
        inserted = line;
        // A shorter line is padded with blanks, which every reader drops: the tail then never
        // shrinks, and the whole change is one write in place that a kill either made or not.
        if (inserted.size() < removed)
            inserted.append(removed - inserted.size(), ' ');
    } else {
        // A new key follows the section's last key, in the line breaks the section uses.
        const Line &h = scan.header;
        const std::string eol = h.next == h.end ? std::string("\r\n")
                                                : std::string(bytes.substr(h.end, h.next - h.end));
        at = scan.spanEnd;
        inserted = (scan.spanTerminated ? "" : eol) + line + eol;
    }
    plan.tail = std::string(bytes.substr(plan.from, at - plan.from)) + inserted;
    plan.tail += bytes.substr(at + removed);
    // A section appended after a cut, still inside what the cut chunk claims, that this write
    // would make reach the claim: the same fill moves it past the claim first. The claim
    // counts an odd chunk's pad byte, which a whole chunk may lack, so one byte short of it
    // already makes the chunk whole. A RIFF size inside the file is claimed already: any
    // change before it could make the chunks fill it, so the section always moves past it.
    // Reaching the cut chunk's own claim, nearer than the RIFF size, is enough to change how
    // the chunks read.
    const std::uint64_t headerAt = text.base + plan.from;
    const bool reaches = headerAt + plan.tail.size() + 1 >= text.nearestClaim
                         || text.cutChunkEnd <= text.base + bytes.size();
    if (text.cutChunkEnd > headerAt && reaches) {
        const auto zeros = static_cast<std::size_t>(text.cutChunkEnd - headerAt);
        const auto note = FillNote(text, scan);
        const std::size_t noteAt = note ? note->second.begin - plan.from : 0;
        if (note && plan.from >= text.textBegin + 2 && bytes.substr(plan.from - 2, 2) == "\r\n"
            && note->second.begin < at) {
            // Our own section after our own fill: the CR LF before it and the new zeros join
            // the fill, and the note counts them, so that removing the section still takes
            // back everything our writes added.
            const std::string count = std::to_string(note->first + zeros + 2);
            plan.tail.replace(noteAt + kFillNote.size(),
                              note->second.end - note->second.begin - kFillNote.size(), count);
            plan.from -= 2;
            plan.tail = std::string(zeros + 2, '\0') + "\r\n" + plan.tail;
            plan.newBracket += zeros + 4;
        } else {
            plan.tail = std::string(zeros, '\0') + "\r\n" + plan.tail;
            plan.newBracket += zeros + 2;
        }
    }
    return plan;
}

namespace {

// The file as a plan would leave it: the old bytes before the planned tail, then the tail.
// Old bytes the text already holds are not read again.
class PlannedSource : public ByteSource {
public:
    PlannedSource(ByteSource &old, const ProfileText &text, const TailPlan &plan)
        : m_old(old),
          m_text(text),
          m_tailAt(text.base + plan.from - plan.fillBefore),
          m_tail(plan.tail) {}
    std::uint64_t Size() const override { return m_tailAt + m_tail.size(); }
    // Three runs in order: the file before the text, the text before the tail, the tail. A
    // fill that goes may start before the text.
    bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
        const std::uint64_t end = offset + out.size();
        std::uint64_t at = offset;
        const std::uint64_t oldEnd = std::min(m_text.base, m_tailAt);
        if (at < oldEnd) {
            const std::uint64_t n = std::min(end, oldEnd) - at;
            if (!m_old.ReadAt(at, out.first(static_cast<std::size_t>(n))))
                return false;
            at += n;
        }
        if (at < end && at < m_tailAt) {
            const std::uint64_t n = std::min(end, m_tailAt) - at;
            std::memcpy(out.data() + (at - offset), m_text.bytes.data() + (at - m_text.base), n);
            at += n;
        }
        if (at < end)
            std::memcpy(out.data() + (at - offset), m_tail.data() + (at - m_tailAt), end - at);
        return true;
    }

private:
    ByteSource &m_old;
    const ProfileText &m_text;
    std::uint64_t m_tailAt;
    std::string_view m_tail;
};

}  // namespace

bool PlanReadsBack(ByteSource &source, const ProfileText &text, const TailPlan &plan,
                   std::string_view section, std::string_view key, std::string_view storedValue) {
    PlannedSource planned(source, text, plan);
    const std::optional<ProfileText> after = LocateProfileText(planned);
    return after && FindValue(*after, section, key) == storedValue;
}

namespace {

// Where a plan's new tail starts in the file.
std::uint64_t TailAt(const ProfileText &text, const TailPlan &plan) {
    return text.base + plan.from - plan.fillBefore;
}

// Folds `next`, planned on the file `done` leaves (whose text is `between`), into `done`, a plan
// of the file whose text is `text`. False when `next` starts before the bytes `text` holds.
bool FoldPlan(const ProfileText &text, TailPlan &done, const ProfileText &between,
              const TailPlan &next) {
    const std::uint64_t doneAt = TailAt(text, done);
    const std::uint64_t nextAt = TailAt(between, next);
    if (nextAt >= doneAt) {
        const auto keep = static_cast<std::size_t>(nextAt - doneAt);
        done.tail = done.tail.substr(0, keep) + next.tail;
        done.newBracket = next.newBracket == kNoBracket ? kNoBracket : keep + next.newBracket;
        return true;
    }
    // Before the tail so far the planned file is the old one; a fill the plan so far takes
    // away lies inside what `next` rewrites, and so goes back as the old bytes would.
    if (nextAt < text.base || next.fillBefore > 0)
        return false;
    done.from = static_cast<std::size_t>(nextAt - text.base);
    done.fillBefore = 0;
    done.tail = next.tail;
    done.newBracket = next.newBracket;
    return true;
}

}  // namespace

CheckedPlan PlanSetValues(ByteSource &source, const ProfileText &text, std::string_view section,
                          std::span<const StoredValue> values) {
    CheckedPlan result;
    if (text.endUnknown) {
        result.check = PlanCheck::kEndUnknown;
        return result;
    }
    bool first = true;
    for (const StoredValue &v : values) {
        if (first) {
            result.plan = PlanSetValue(text, section, v.key, v.value);
            first = false;
            continue;
        }
        PlannedSource planned(source, text, result.plan);
        const std::optional<ProfileText> between = LocateProfileText(planned);
        if (!between) {
            result.check = PlanCheck::kReadFailed;
            return result;
        }
        if (between->endUnknown
            || !FoldPlan(text, result.plan, *between,
                         PlanSetValue(*between, section, v.key, v.value))) {
            result.check = PlanCheck::kWouldNotReadBack;
            return result;
        }
    }
    // A read looks at the last kTextWindow bytes only; a section pushed out of them would be
    // lost to every reader.
    if (result.plan.newBracket == kNoBracket
        || result.plan.tail.size() - result.plan.newBracket > kTextWindow) {
        result.check = PlanCheck::kOutsideWindow;
        return result;
    }
    PlannedSource planned(source, text, result.plan);
    const std::optional<ProfileText> after = LocateProfileText(planned);
    if (!after) {
        result.check = PlanCheck::kReadFailed;
        return result;
    }
    for (const StoredValue &v : values) {
        if (FindValue(*after, section, v.key) != v.value) {
            result.check = PlanCheck::kWouldNotReadBack;
            return result;
        }
    }
    return result;
}

std::optional<CheckedPlan> PlanRemoveSections(ByteSource &source, const ProfileText &text,
                                              std::string_view section) {
    if (text.endUnknown)
        return CheckedPlan{PlanCheck::kEndUnknown, {}};
    std::optional<TailPlan> plan = PlanRemoveSection(text, section);
    if (!plan)
        return std::nullopt;
    CheckedPlan result{PlanCheck::kOk, std::move(*plan)};
    // Only zero bytes are a fill our first write made; anything else before the section (a
    // note another tool copied along) is audio and stays.
    if (result.plan.fillBefore > 0) {
        std::vector<std::uint8_t> fill(static_cast<std::size_t>(result.plan.fillBefore));
        if (!source.ReadAt(TailAt(text, result.plan), fill))
            return CheckedPlan{PlanCheck::kReadFailed, {}};
        if (std::any_of(fill.begin(), fill.end(), [](std::uint8_t b) { return b != 0; }))
            result.plan.fillBefore = 0;
    }
    // A file can hold the section more than once (hand-made, or joined from two files); each
    // later one would be read as the tag once the first is gone. Only the first can carry a
    // fill of ours, so a later one leaves the bytes before it.
    constexpr int kMaxSections = 64;
    for (int n = 0;; ++n) {
        PlannedSource planned(source, text, result.plan);
        const std::optional<ProfileText> between = LocateProfileText(planned);
        if (!between)
            return CheckedPlan{PlanCheck::kReadFailed, {}};
        std::optional<TailPlan> next = PlanRemoveSection(*between, section);
        if (!next)
            return result;
        next->fillBefore = 0;
        if (n == kMaxSections || between->endUnknown
            || !FoldPlan(text, result.plan, *between, *next))
            return CheckedPlan{PlanCheck::kWouldNotReadBack, {}};
    }
}

std::optional<TailPlan> PlanRemoveSection(const ProfileText &text, std::string_view section) {
    const SectionScan scan = ScanSection(text, section, {});
    if (!scan.found)
        return std::nullopt;
    const std::string_view bytes = text.bytes;
    TailPlan plan;
    plan.from = scan.header.begin;
    // The line break before the section goes with it when nothing follows: that is the CR LF
    // our first write added, or the one the profile functions add before a section.
    if (scan.spanEnd == text.textEnd) {
        if (plan.from >= text.textBegin + 2 && bytes.substr(plan.from - 2, 2) == "\r\n")
            plan.from -= 2;
        else if (plan.from >= text.textBegin + 1
                 && (bytes[plan.from - 1] == '\r' || bytes[plan.from - 1] == '\n'))
            plan.from -= 1;
    }
    plan.tail = bytes.substr(scan.spanEnd);
    // A fill our writes put before the section goes as well (the file layer checks that it
    // is all zero bytes).
    const auto note = FillNote(text, scan);
    if (note && scan.spanEnd == text.textEnd && plan.from + 2 == scan.header.begin
        && note->first <= text.base + plan.from)
        plan.fillBefore = note->first;
    return plan;
}

std::vector<WriteStep> PlanSteps(const ProfileText &text, const TailPlan &plan) {
    using Op = WriteStep::Op;
    const std::string_view oldTail = std::string_view(text.bytes).substr(plan.from);
    const std::string_view newTail = plan.tail;
    if (oldTail == newTail)
        return {};
    // Only the bytes that differ are written.
    std::size_t begin = 0;
    while (begin < oldTail.size() && begin < newTail.size() && oldTail[begin] == newTail[begin])
        ++begin;
    std::size_t end = newTail.size();
    if (newTail.size() == oldTail.size()) {
        while (end > begin && newTail[end - 1] == oldTail[end - 1])
            --end;
    }
    const std::uint64_t from = text.base + plan.from;
    std::vector<WriteStep> steps;
    if (plan.fillBefore > 0) {
        // A trailer goes back first, over the fill: a kill before the cut leaves it whole at
        // its old place, and the section behind it reads as before or not at all.
        const std::uint64_t at = from - plan.fillBefore;
        if (!newTail.empty())
            steps.push_back({Op::kWrite, at, std::string(newTail)});
        steps.push_back({Op::kTruncate, at + newTail.size(), {}});
        steps.push_back({Op::kSync, 0, {}});
        return steps;
    }
    if (end > begin)
        steps.push_back(
            {Op::kWrite, from + begin, std::string(newTail.substr(begin, end - begin))});
    if (newTail.size() < oldTail.size())
        steps.push_back({Op::kTruncate, from + newTail.size(), {}});
    steps.push_back({Op::kSync, 0, {}});
    return steps;
}

void ApplyStep(std::string &file, const WriteStep &step) {
    switch (step.op) {
        case WriteStep::Op::kWrite:
            if (file.size() < step.offset + step.bytes.size())
                file.resize(step.offset + step.bytes.size(), '\0');
            file.replace(step.offset, step.bytes.size(), step.bytes);
            break;
        case WriteStep::Op::kTruncate:
            file.resize(step.offset, '\0');
            break;
        case WriteStep::Op::kSync:
            break;
    }
}

bool IsValidSectionName(std::string_view name) {
    return IsValidName(name) && name.find(']') == std::string_view::npos && name.front() != '[';
}

bool IsValidKeyName(std::string_view name) {
    return IsValidName(name) && name.find('=') == std::string_view::npos && name.front() != '['
           && name.front() != ';';
}

}  // namespace sondrix::profile
