// The description fields other programs keep in a wave file's chunks: the RIFF INFO comment and
// title, the Broadcast Wave (bext) description and the iXML note. Read from the chunks the
// store's own walk finds, over any ByteSource; does no file I/O of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sondrix/riff_layout.h"

namespace sondrix::fields {

enum class Field : std::uint8_t {
    kInfoComment,      // ICMT in a LIST chunk of type INFO
    kInfoTitle,        // INAM in a LIST chunk of type INFO
    kBextDescription,  // the first 256 bytes of a bext chunk, NUL-padded
    kIxmlNote,         // NOTE under the BWFXML root of an iXML chunk
};
inline constexpr std::size_t kFieldCount = 4;

// The name of each field on the command line and in its output, in Field order.
inline constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "info.icmt", "info.inam", "bext.description", "ixml.note"};

inline std::string_view FieldName(Field field) {
    return kFieldNames[static_cast<std::size_t>(field)];
}

// The field of a name in kFieldNames; nullopt for any other.
std::optional<Field> FieldByName(std::string_view name);

// The names of the fields `chosen` marks, separated by commas, and back.
std::string FieldList(const std::array<bool, kFieldCount> &chosen);
std::array<bool, kFieldCount> ParseFieldList(std::string_view list);

// A bext chunk's Description: a fixed 256-byte field, NUL-padded.
inline constexpr std::size_t kBextDescriptionSize = 256;
// A LIST or iXML chunk larger than this is not read: no description takes that room, and
// reading it would cost what reading audio does.
inline constexpr std::uint64_t kMaxFieldChunk = 1 << 20;

// The text of each field that is present (UTF-8, decoded as the store decodes its own
// values); nullopt where the field is absent. A field that is there but empty is "".
struct OtherFields {
    std::array<std::optional<std::string>, kFieldCount> texts;
    // The fields the file's own tag says a mirror of its text wrote.
    std::array<bool, kFieldCount> mirrored{};

    const std::optional<std::string> &operator[](Field field) const {
        return texts[static_cast<std::size_t>(field)];
    }
    std::optional<std::string> &operator[](Field field) {
        return texts[static_cast<std::size_t>(field)];
    }
};

// The fields of the file behind `source`, whose chunks (as LocateProfileText walked them) are
// `chunks`. Reads the bodies of LIST, bext and iXML chunks only, the first of each that holds a
// field giving it; nullopt when a read failed.
std::optional<OtherFields> ReadOtherFields(profile::ByteSource &source,
                                           std::span<const profile::ChunkHeader> chunks);

// The NOTE of an iXML document, parsed as XML (entities and character references resolved);
// nullopt when it has none or is not well-formed up to the note's end.
std::optional<std::string> IxmlNote(std::string_view xml);

// An iXML document parsed whole: its note and where the note and the root's end tag are, as
// offsets into the document.
struct IxmlScan {
    bool wellFormed = false;  // well-formed XML with a BWFXML root, declaring no entities
    std::optional<std::string> note;
    std::size_t noteBegin = 0;     // the note's start tag
    std::size_t contentBegin = 0;  // after its start tag
    std::size_t contentEnd = 0;    // its end tag
    std::size_t noteEnd = 0;       // after its end tag
    bool emptyElement = false;     // written <NOTE/>
    std::size_t rootEnd = 0;       // the root's end tag
};

// The document of an iXML chunk's body: the NUL bytes writers pad it with taken off.
std::string_view TrimXmlPadding(std::string_view body);
IxmlScan ScanIxml(std::string_view body);

}  // namespace sondrix::fields
