// A mirror of the tag's text in other programs' fields, planned as in-place patches, chunks
// written anew or added after the audio, and the RIFF size.
#include "sondrix/mirror_plan.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace sondrix::fields {
namespace {

using profile::ChunkHeader;
using profile::Patch;

std::uint32_t Le32(const std::uint8_t *p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16
           | std::uint32_t{p[3]} << 24;
}

std::string LeBytes(std::uint64_t v, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
    return out;
}

bool IsId(const ChunkHeader &chunk, std::string_view id) {
    return std::memcmp(chunk.id.data(), id.data(), 4) == 0;
}

std::uint64_t Padded(std::uint64_t size) {
    return size + size % 2;
}

// A whole chunk: id, size, body, and the pad byte an odd size needs.
std::string ChunkBytes(std::string_view id, std::string_view body) {
    std::string out(id);
    out += LeBytes(body.size(), 4);
    out += body;
    if (body.size() % 2 == 1)
        out += '\0';
    return out;
}

std::string InfoEntry(std::string_view id, std::string_view value) {
    return ChunkBytes(id, std::string(value) + '\0');
}

// The chunks a mirror adds, as it adds them: nothing but the text.
std::string OurInfoBody(std::string_view text) {
    return "INFO" + InfoEntry("ICMT", text);
}

constexpr std::size_t kBextSize = 602;  // version 0 and 1: the fixed fields, no coding history

std::string OurBextBody(std::string_view text) {
    std::string body(text);
    body.resize(kBextSize, '\0');
    return body;
}

std::string EscapeXml(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

std::string OurIxmlBody(std::string_view text) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML><IXML_VERSION>1.61</IXML_VERSION>"
           "<NOTE>"
           + EscapeXml(text) + "</NOTE></BWFXML>";
}

std::string_view AsText(const std::vector<std::uint8_t> &bytes) {
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

// What the planner knows of the RIFF chunk.
struct Riff {
    bool rf64 = false;
    std::uint64_t end = 0;         // where the RIFF size says the chunk ends
    std::uint64_t chunksEnd = 0;   // after the last chunk and its pad byte
    std::size_t trailingFrom = 0;  // the first chunk after the last data chunk
    // Chunks can be added at the end: the chunks fill the RIFF size exactly, the text starts
    // right there and no claim reaches past it.
    bool endKnown = false;
};

std::optional<Riff> ReadRiff(profile::ByteSource &source, const profile::ProfileText &text,
                             std::span<const ChunkHeader> chunks) {
    Riff riff;
    std::array<std::uint8_t, 28> head{};
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(28, source.Size()));
    if (n < 12 || !source.ReadAt(0, std::span(head.data(), n)))
        return std::nullopt;
    riff.rf64 = std::memcmp(head.data(), "RIFF", 4) != 0;
    if (riff.rf64) {
        if (chunks.empty() || !IsId(chunks.front(), "ds64") || chunks.front().size < 8)
            return riff;
        riff.end =
            8
            + (std::uint64_t{Le32(head.data() + 20)} | std::uint64_t{Le32(head.data() + 24)} << 32);
    } else {
        riff.end = 8 + std::uint64_t{Le32(head.data() + 4)};
    }
    riff.chunksEnd = 12;
    // A RIFF size short of the chunks' end is stale (another tool, or a write killed before
    // its RIFF size, added chunks after it) and is set right; one past it claims bytes the
    // chunks do not account for, and nothing is added there.
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        riff.chunksEnd = chunks[i].at + 8 + Padded(chunks[i].size);
        if (IsId(chunks[i], "data"))
            riff.trailingFrom = i + 1;
    }
    riff.endKnown = riff.end <= riff.chunksEnd && text.base == riff.chunksEnd && text.textBegin == 0
                    && !text.guessed && text.claims.fillTo == 0 && !text.endUnknown;
    return riff;
}

class Planner {
public:
    Planner(profile::ByteSource &source, const profile::ProfileText &text,
            std::span<const ChunkHeader> chunks, const Riff &riff)
        : m_source(source), m_text(text), m_chunks(chunks), m_riff(riff) {}

    MirrorPlan result;
    Field current = Field::kInfoComment;  // the field being planned

    bool Body(std::size_t i, std::vector<std::uint8_t> &out, std::uint64_t max = kMaxFieldChunk) {
        out.resize(static_cast<std::size_t>(std::min(m_chunks[i].size, max)));
        if (m_source.ReadAt(m_chunks[i].at + 8, out))
            return true;
        Fail(current, MirrorFault::kReadFailed);
        return false;
    }
    void Fail(Field field, MirrorFault fault) {
        if (result.fault == MirrorFault::kNone) {
            result.fault = fault;
            result.field = field;
        }
    }
    bool Trailing(std::size_t i) const { return i >= m_riff.trailingFrom; }
    std::uint64_t BodyAt(std::size_t i) const { return m_chunks[i].at + 8; }
    std::optional<std::size_t> First(std::string_view id, bool infoList = false) {
        for (std::size_t i = 0; i < m_chunks.size(); ++i) {
            if (!IsId(m_chunks[i], id) || m_chunks[i].size > kMaxFieldChunk)
                continue;
            if (!infoList)
                return i;
            std::array<std::uint8_t, 4> type{};
            if (m_chunks[i].size < 4)
                continue;
            if (!m_source.ReadAt(m_chunks[i].at + 8, type)) {
                Fail(current, MirrorFault::kReadFailed);
                return std::nullopt;
            }
            if (std::memcmp(type.data(), "INFO", 4) == 0)
                return i;
        }
        return std::nullopt;
    }
    void PatchAt(std::uint64_t offset, std::string bytes) {
        std::vector<std::uint8_t> old(bytes.size());
        if (!m_source.ReadAt(offset, old)) {
            Fail(current, MirrorFault::kReadFailed);
            return;
        }
        if (AsText(old) != bytes)
            result.plan.patches.push_back({offset, std::move(bytes), std::string(AsText(old))});
    }
    void Rewrite(std::size_t i, std::string bytes) { m_rewritten[i] = std::move(bytes); }
    void Remove(std::size_t i) { m_rewritten[i] = std::string(); }
    void Append(std::string bytes) { m_appended += bytes; }

    // The tail from the first chunk written anew on, and the RIFF size, around `textTail`: the
    // text as `tagPlan` leaves it.
    void Finish(const profile::TailPlan &tagPlan, Field field) {
        if (result.fault != MirrorFault::kNone)
            return;
        if (m_rewritten.empty() && m_appended.empty()) {
            std::vector<Patch> patches = std::move(result.plan.patches);
            result.plan = tagPlan;
            result.plan.patches = std::move(patches);
            return;
        }
        if (!m_riff.endKnown || tagPlan.fillBefore != 0) {
            Fail(field, MirrorFault::kNoKnownEnd);
            return;
        }
        const std::size_t first =
            m_rewritten.empty() ? m_chunks.size() : m_rewritten.begin()->first;
        const std::uint64_t tailAt =
            first < m_chunks.size() ? m_chunks[first].at : m_riff.chunksEnd;
        std::string chunks;
        for (std::size_t i = first; i < m_chunks.size(); ++i) {
            if (const auto it = m_rewritten.find(i); it != m_rewritten.end()) {
                chunks += it->second;
                continue;
            }
            std::vector<std::uint8_t> whole(static_cast<std::size_t>(8 + Padded(m_chunks[i].size)));
            if (!m_source.ReadAt(m_chunks[i].at, whole)) {
                Fail(field, MirrorFault::kReadFailed);
                return;
            }
            // A field kept in place in a chunk that moves goes with it, into the tail.
            std::string moved(AsText(whole));
            std::erase_if(result.plan.patches, [&](const Patch &patch) {
                if (patch.offset < m_chunks[i].at || patch.offset >= m_chunks[i].at + moved.size())
                    return false;
                moved.replace(static_cast<std::size_t>(patch.offset - m_chunks[i].at),
                              patch.bytes.size(), patch.bytes);
                return true;
            });
            chunks += moved;
        }
        chunks += m_appended;
        std::vector<std::uint8_t> old(static_cast<std::size_t>(m_riff.chunksEnd - tailAt));
        if (!m_source.ReadAt(tailAt, old)) {
            Fail(field, MirrorFault::kReadFailed);
            return;
        }
        profile::TailPlan &plan = result.plan;
        plan.from = 0;
        plan.fillBefore = m_riff.chunksEnd - tailAt;
        plan.oldFill = std::string(AsText(old));
        const std::string_view before = std::string_view(m_text.bytes).substr(0, tagPlan.from);
        plan.tail = chunks + std::string(before) + tagPlan.tail;
        plan.newBracket = tagPlan.newBracket == profile::kNoBracket
                              ? profile::kNoBracket
                              : chunks.size() + before.size() + tagPlan.newBracket;
        const std::uint64_t newEnd = tailAt + chunks.size();
        if (!m_riff.rf64 && newEnd - 8 > 0xFFFFFFFFu) {
            Fail(field, MirrorFault::kNoRoom);
            return;
        }
        if (newEnd == m_riff.end)
            return;
        const std::uint64_t sizeAt = m_riff.rf64 ? 20 : 4;
        plan.riffSize = Patch{sizeAt, LeBytes(newEnd - 8, m_riff.rf64 ? 8 : 4),
                              LeBytes(m_riff.end - 8, m_riff.rf64 ? 8 : 4)};
        plan.riffSizeFirst = newEnd < m_riff.end;
    }

private:
    profile::ByteSource &m_source;
    const profile::ProfileText &m_text;
    std::span<const ChunkHeader> m_chunks;
    const Riff &m_riff;
    std::map<std::size_t, std::string> m_rewritten;  // by chunk index; empty: taken out
    std::string m_appended;
};

// An INFO list's sub-chunks: where the ICMT is in the body, and the body without it.
struct InfoList {
    std::optional<std::size_t> icmtAt;  // its header, in the body
    std::size_t icmtSize = 0;
    std::string value;  // its text, up to the first NUL
    std::size_t entries = 0;
    std::string others;  // every other sub-chunk, as it is
};

InfoList ParseInfo(std::string_view body) {
    InfoList list;
    for (std::size_t pos = 4; pos + 8 <= body.size();) {
        const auto *sub = reinterpret_cast<const std::uint8_t *>(body.data() + pos);
        const std::size_t size = Le32(sub + 4);
        if (size > body.size() - pos - 8)
            break;
        const std::size_t whole = std::min<std::size_t>(8 + Padded(size), body.size() - pos);
        ++list.entries;
        if (body.substr(pos, 4) == "ICMT" && !list.icmtAt) {
            list.icmtAt = pos;
            list.icmtSize = size;
            const std::string_view v = body.substr(pos + 8, size);
            list.value = std::string(v.substr(0, v.find('\0')));
        } else {
            list.others += body.substr(pos, whole);
        }
        pos += whole;
    }
    return list;
}

// Whether a field may take the new text: it is absent or empty, holds the tag's text from
// before, or holds the new text already (a write killed before its tail left it so).
bool Ours(const std::optional<std::string> &current, std::string_view oldText,
          std::string_view newText, bool force) {
    return force || !current || current->empty() || *current == oldText || *current == newText;
}

void MirrorComment(Planner &p, std::string_view text, std::string_view oldText, bool force) {
    const Field field = Field::kInfoComment;
    p.current = field;
    const std::optional<std::size_t> list = p.First("LIST", true);
    if (!list) {
        p.Append(ChunkBytes("LIST", OurInfoBody(text)));
        return;
    }
    std::vector<std::uint8_t> body;
    if (!p.Body(*list, body))
        return;
    const InfoList info = ParseInfo(AsText(body));
    if (!Ours(info.icmtAt ? std::optional(info.value) : std::nullopt, oldText, text, force)) {
        p.Fail(field, MirrorFault::kHoldsAnotherText);
        return;
    }
    if (p.Trailing(*list)) {
        // After the audio the list is written anew: ICMT first, the other entries as they were.
        p.Rewrite(*list, ChunkBytes("LIST", "INFO" + InfoEntry("ICMT", text) + info.others));
        return;
    }
    if (!info.icmtAt || text.size() + 1 > info.icmtSize) {
        p.Fail(field, MirrorFault::kNoRoom);
        return;
    }
    std::string value(text);
    value.resize(info.icmtSize, '\0');
    p.PatchAt(p.BodyAt(*list) + *info.icmtAt + 8, std::move(value));
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void MirrorBext(Planner &p, std::string_view text, std::string_view oldText, bool force) {
    const Field field = Field::kBextDescription;
    p.current = field;
    if (!IsAscii(text)) {
        p.Fail(field, MirrorFault::kNotAscii);
        return;
    }
    const std::optional<std::size_t> bext = p.First("bext");
    if (!bext) {
        p.Append(ChunkBytes("bext", OurBextBody(text)));
        return;
    }
    std::vector<std::uint8_t> body;
    if (!p.Body(*bext, body, kBextDescriptionSize))
        return;
    const std::string_view current = AsText(body);
    if (!Ours(std::string(current.substr(0, current.find('\0'))), oldText, text, force)) {
        p.Fail(field, MirrorFault::kHoldsAnotherText);
        return;
    }
    if (body.size() < kBextDescriptionSize) {
        p.Fail(field, MirrorFault::kNoRoom);
        return;
    }
    std::string description(text);
    description.resize(kBextDescriptionSize, '\0');
    p.PatchAt(p.BodyAt(*bext), std::move(description));
}

// `doc` with its note holding `text` (escaped), added before the root's end tag when missing.
std::string WithNote(std::string_view doc, const IxmlScan &scan, std::string_view text) {
    const std::string escaped = EscapeXml(text);
    if (!scan.note)
        return std::string(doc.substr(0, scan.rootEnd)) + "<NOTE>" + escaped + "</NOTE>"
               + std::string(doc.substr(scan.rootEnd));
    if (scan.emptyElement)
        return std::string(doc.substr(0, scan.noteBegin)) + "<NOTE>" + escaped + "</NOTE>"
               + std::string(doc.substr(scan.noteEnd));
    return std::string(doc.substr(0, scan.contentBegin)) + escaped
           + std::string(doc.substr(scan.contentEnd));
}

// `body` with what its document holds replaced by `doc`, in the same number of bytes: padded
// with NUL bytes as writers pad the chunk, or, in a chunk that had no padding, with blanks
// after the root, which XML allows.
std::optional<std::string> InSameRoom(std::string_view body, std::string doc) {
    if (doc.size() > body.size())
        return std::nullopt;
    doc.resize(body.size(), TrimXmlPadding(body).size() < body.size() ? '\0' : ' ');
    return doc;
}

void MirrorNote(Planner &p, std::string_view text, std::string_view oldText, bool force) {
    const Field field = Field::kIxmlNote;
    p.current = field;
    const std::optional<std::size_t> ixml = p.First("iXML");
    if (!ixml) {
        p.Append(ChunkBytes("iXML", OurIxmlBody(text)));
        return;
    }
    std::vector<std::uint8_t> body;
    if (!p.Body(*ixml, body))
        return;
    const IxmlScan scan = ScanIxml(AsText(body));
    if (!scan.wellFormed) {
        p.Fail(field, MirrorFault::kNotWellFormed);
        return;
    }
    if (!Ours(scan.note, oldText, text, force)) {
        p.Fail(field, MirrorFault::kHoldsAnotherText);
        return;
    }
    const std::string_view old = TrimXmlPadding(AsText(body));
    std::string doc = WithNote(old, scan, text);
    if (p.Trailing(*ixml)) {
        // Written anew with the padding it had.
        p.Rewrite(*ixml, ChunkBytes("iXML", doc + std::string(AsText(body).substr(old.size()))));
        return;
    }
    std::optional<std::string> same = InSameRoom(AsText(body), std::move(doc));
    if (!same) {
        p.Fail(field, MirrorFault::kNoRoom);
        return;
    }
    p.PatchAt(p.BodyAt(*ixml), std::move(*same));
}

void UnmirrorComment(Planner &p, std::string_view ourText) {
    p.current = Field::kInfoComment;
    const std::optional<std::size_t> list = p.First("LIST", true);
    std::vector<std::uint8_t> body;
    if (!list || !p.Body(*list, body))
        return;
    const InfoList info = ParseInfo(AsText(body));
    if (!info.icmtAt || info.value != ourText)
        return;
    if (p.Trailing(*list)) {
        // The list as it was before the mirror added its ICMT, or gone when it held only that.
        if (info.entries == 1)
            p.Remove(*list);
        else
            p.Rewrite(*list, ChunkBytes("LIST", "INFO" + info.others));
        return;
    }
    p.PatchAt(p.BodyAt(*list) + *info.icmtAt + 8, std::string(info.icmtSize, '\0'));
}

void UnmirrorBext(Planner &p, std::string_view ourText) {
    p.current = Field::kBextDescription;
    const std::optional<std::size_t> bext = p.First("bext");
    std::vector<std::uint8_t> body;
    if (!bext || !p.Body(*bext, body, kBextSize + 1))
        return;
    const std::string_view current = AsText(body).substr(0, kBextDescriptionSize);
    if (current.substr(0, current.find('\0')) != ourText)
        return;
    if (p.Trailing(*bext) && AsText(body) == OurBextBody(ourText)) {
        p.Remove(*bext);
        return;
    }
    p.PatchAt(p.BodyAt(*bext), std::string(current.size(), '\0'));
}

void UnmirrorNote(Planner &p, std::string_view ourText) {
    p.current = Field::kIxmlNote;
    const std::optional<std::size_t> ixml = p.First("iXML");
    std::vector<std::uint8_t> body;
    if (!ixml || !p.Body(*ixml, body))
        return;
    const IxmlScan scan = ScanIxml(AsText(body));
    if (!scan.wellFormed || scan.note != ourText)
        return;
    if (p.Trailing(*ixml) && AsText(body) == OurIxmlBody(ourText)) {
        p.Remove(*ixml);
        return;
    }
    // The note goes as a whole, as before a mirror added it.
    const std::string_view doc = TrimXmlPadding(AsText(body));
    std::string without =
        std::string(doc.substr(0, scan.noteBegin)) + std::string(doc.substr(scan.noteEnd));
    if (p.Trailing(*ixml)) {
        p.Rewrite(*ixml,
                  ChunkBytes("iXML", without + std::string(AsText(body).substr(doc.size()))));
        return;
    }
    if (std::optional<std::string> same = InSameRoom(AsText(body), std::move(without)))
        p.PatchAt(p.BodyAt(*ixml), std::move(*same));
}

}  // namespace

MirrorPlan PlanMirror(profile::ByteSource &source, const profile::ProfileText &text,
                      std::span<const profile::ChunkHeader> chunks,
                      const profile::TailPlan &tagPlan, std::string_view newText,
                      std::string_view oldText, const MirrorRequest &request) {
    const std::optional<Riff> riff = ReadRiff(source, text, chunks);
    if (!riff)
        return {MirrorFault::kReadFailed, Field::kInfoComment, {}};
    Planner p(source, text, chunks, *riff);
    const auto wanted = [&](Field f) { return request.fields[static_cast<std::size_t>(f)]; };
    Field last = Field::kInfoComment;
    if (wanted(Field::kInfoComment))
        MirrorComment(p, newText, oldText, request.force);
    if (wanted(Field::kBextDescription))
        MirrorBext(p, newText, oldText, request.force);
    if (wanted(Field::kIxmlNote))
        MirrorNote(p, newText, oldText, request.force);
    for (const Field f : kMirrorFields) {
        if (wanted(f))
            last = f;
    }
    p.Finish(tagPlan, last);
    return std::move(p.result);
}

MirrorPlan PlanUnmirror(profile::ByteSource &source, const profile::ProfileText &text,
                        std::span<const profile::ChunkHeader> chunks,
                        const profile::TailPlan &removal, std::string_view ourText,
                        const MirrorRequest &request) {
    const std::optional<Riff> riff = ReadRiff(source, text, chunks);
    if (!riff)
        return {MirrorFault::kReadFailed, Field::kInfoComment, {}};
    Planner p(source, text, chunks, *riff);
    const auto wanted = [&](Field f) { return request.fields[static_cast<std::size_t>(f)]; };
    if (wanted(Field::kInfoComment))
        UnmirrorComment(p, ourText);
    if (wanted(Field::kBextDescription))
        UnmirrorBext(p, ourText);
    if (wanted(Field::kIxmlNote))
        UnmirrorNote(p, ourText);
    p.Finish(removal, p.current);
    return std::move(p.result);
}

}  // namespace sondrix::fields
