// The description fields of other programs: INFO sub-chunks, the bext description and the
// iXML note (through expat), each read from the one chunk that holds it.
#include "sondrix/other_fields.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "sondrix/text_codec.h"

namespace sondrix::fields {
namespace {

std::uint32_t Le32(const std::uint8_t *p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16
           | std::uint32_t{p[3]} << 24;
}

bool IsId(const profile::ChunkHeader &chunk, std::string_view id) {
    return std::memcmp(chunk.id.data(), id.data(), 4) == 0;
}

// A text field as its writers leave it: the bytes up to the first NUL (the terminator, then
// padding), decoded as the store decodes its own values.
std::string DecodeField(std::span<const std::uint8_t> bytes) {
    const auto nul = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return codec::Decode(std::string_view(reinterpret_cast<const char *>(bytes.data()),
                                          static_cast<std::size_t>(nul - bytes.begin())));
}

// ICMT and INAM of the sub-chunks of a LIST chunk's body, when its type is INFO; a field
// already found stays as it is.
void ReadInfo(std::span<const std::uint8_t> body, OtherFields &out) {
    if (body.size() < 4 || std::memcmp(body.data(), "INFO", 4) != 0)
        return;
    for (std::size_t pos = 4; pos + 8 <= body.size();) {
        const std::uint8_t *sub = body.data() + pos;
        const std::size_t size = Le32(sub + 4);
        // A sub-chunk that runs past its list is damage; what came before it still counts.
        if (size > body.size() - pos - 8)
            return;
        const std::span<const std::uint8_t> text = body.subspan(pos + 8, size);
        if (std::memcmp(sub, "ICMT", 4) == 0 && !out[Field::kInfoComment])
            out[Field::kInfoComment] = DecodeField(text);
        else if (std::memcmp(sub, "INAM", 4) == 0 && !out[Field::kInfoTitle])
            out[Field::kInfoTitle] = DecodeField(text);
        pos += 8 + size + size % 2;
    }
}

// What the expat handlers gather of a document.
struct NoteScan {
    XML_Parser parser = nullptr;
    bool whole = false;  // parse to the end, not only to the note's
    int depth = 0;
    bool rootIsBwf = false;
    bool inNote = false;
    bool refused = false;
    IxmlScan out;
};

std::size_t Index(const NoteScan &scan) {
    return static_cast<std::size_t>(XML_GetCurrentByteIndex(scan.parser));
}

void XMLCALL OnStart(void *data, const XML_Char *name, const XML_Char ** /*attributes*/) {
    auto &scan = *static_cast<NoteScan *>(data);
    ++scan.depth;
    if (scan.depth == 1) {
        scan.rootIsBwf = std::strcmp(name, "BWFXML") == 0;
    } else if (scan.depth == 2 && scan.rootIsBwf && !scan.out.note
               && std::strcmp(name, "NOTE") == 0) {
        scan.inNote = true;
        scan.out.note.emplace();
        scan.out.noteBegin = Index(scan);
        scan.out.contentBegin =
            scan.out.noteBegin + static_cast<std::size_t>(XML_GetCurrentByteCount(scan.parser));
    }
}

void XMLCALL OnEnd(void *data, const XML_Char * /*name*/) {
    auto &scan = *static_cast<NoteScan *>(data);
    if (scan.inNote && scan.depth == 2) {
        scan.inNote = false;
        const auto count = static_cast<std::size_t>(XML_GetCurrentByteCount(scan.parser));
        // An empty element (<NOTE/>) ends where it starts, in the same tag.
        scan.out.contentEnd = count == 0 ? scan.out.contentBegin : Index(scan);
        scan.out.noteEnd = count == 0 ? scan.out.contentBegin : Index(scan) + count;
        scan.out.emptyElement = count == 0;
        // Nothing after the first note is needed to read it.
        if (!scan.whole)
            XML_StopParser(scan.parser, XML_FALSE);
    } else if (scan.depth == 1 && scan.rootIsBwf) {
        scan.out.rootEnd = Index(scan);
    }
    --scan.depth;
}

void XMLCALL OnText(void *data, const XML_Char *text, int length) {
    auto &scan = *static_cast<NoteScan *>(data);
    if (scan.inNote && scan.depth == 2)
        scan.out.note->append(text, static_cast<std::size_t>(length));
}

// A document that declares entities is refused: an iXML chunk has no use for them, and their
// expansion is how a few bytes of XML take gigabytes of memory.
void XMLCALL OnEntityDecl(void *data, const XML_Char *, int, const XML_Char *, int,
                          const XML_Char *, const XML_Char *, const XML_Char *, const XML_Char *) {
    auto &scan = *static_cast<NoteScan *>(data);
    scan.refused = true;
    XML_StopParser(scan.parser, XML_FALSE);
}

struct ParserFree {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

// The scan of `xml` (the NUL bytes writers pad a chunk with already taken off).
IxmlScan Scan(std::string_view xml, bool whole) {
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree> parser(
        XML_ParserCreate(nullptr));
    if (!parser || xml.size() > static_cast<std::size_t>(INT32_MAX))
        return {};
    NoteScan scan;
    scan.parser = parser.get();
    scan.whole = whole;
    XML_SetUserData(parser.get(), &scan);
    XML_SetElementHandler(parser.get(), OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser.get(), OnText);
    XML_SetEntityDeclHandler(parser.get(), OnEntityDecl);
    const bool parsed = XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE)
                        == XML_STATUS_OK;
    if (scan.refused || scan.inNote)
        return {};
    scan.out.wellFormed = parsed && scan.rootIsBwf;
    return std::move(scan.out);
}

}  // namespace

std::optional<Field> FieldByName(std::string_view name) {
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        if (kFieldNames[i] == name)
            return static_cast<Field>(i);
    }
    return std::nullopt;
}

std::string FieldList(const std::array<bool, kFieldCount> &chosen) {
    std::string list;
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        if (!chosen[i])
            continue;
        if (!list.empty())
            list += ',';
        list += kFieldNames[i];
    }
    return list;
}

std::array<bool, kFieldCount> ParseFieldList(std::string_view list) {
    std::array<bool, kFieldCount> chosen{};
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (const std::optional<Field> f = FieldByName(list.substr(0, comma)))
            chosen[static_cast<std::size_t>(*f)] = true;
        list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    }
    return chosen;
}

std::string_view TrimXmlPadding(std::string_view body) {
    while (!body.empty() && body.back() == '\0')
        body.remove_suffix(1);
    return body;
}

IxmlScan ScanIxml(std::string_view body) {
    return Scan(TrimXmlPadding(body), true);
}

std::optional<std::string> IxmlNote(std::string_view xml) {
    IxmlScan scan = Scan(TrimXmlPadding(xml), false);
    if (scan.contentEnd == 0)
        return std::nullopt;
    return std::move(scan.note);
}

std::optional<OtherFields> ReadOtherFields(profile::ByteSource &source,
                                           std::span<const profile::ChunkHeader> chunks) {
    OtherFields out;
    std::vector<std::uint8_t> body;
    const auto read = [&](const profile::ChunkHeader &chunk, std::uint64_t n) {
        body.resize(static_cast<std::size_t>(n));
        return source.ReadAt(chunk.at + 8, body);
    };
    bool bextSeen = false;
    bool ixmlSeen = false;
    for (const profile::ChunkHeader &chunk : chunks) {
        if (IsId(chunk, "LIST") && chunk.size <= kMaxFieldChunk
            && (!out[Field::kInfoComment] || !out[Field::kInfoTitle])) {
            if (!read(chunk, chunk.size))
                return std::nullopt;
            ReadInfo(body, out);
        } else if (IsId(chunk, "bext") && !bextSeen) {
            bextSeen = true;
            if (!read(chunk, std::min<std::uint64_t>(chunk.size, kBextDescriptionSize)))
                return std::nullopt;
            out[Field::kBextDescription] = DecodeField(body);
        } else if (IsId(chunk, "iXML") && !ixmlSeen && chunk.size <= kMaxFieldChunk) {
            ixmlSeen = true;
            if (!read(chunk, chunk.size))
                return std::nullopt;
            out[Field::kIxmlNote] = IxmlNote(
                std::string_view(reinterpret_cast<const char *>(body.data()), body.size()));
        }
    }
    return out;
}

}  // namespace sondrix::fields
