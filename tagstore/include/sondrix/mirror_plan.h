// Planning a mirror: the tag's text put into the description fields of other programs as part
// of the tag's own planned change, never moving the audio. Over any ByteSource; does no file
// I/O of its own.
//
// Where each field goes:
// - in place: a bext Description (256 bytes), an ICMT whose sub-chunk holds the text, an iXML
//   document that still fits its chunk (padded with blanks, which XML allows after the root);
// - a LIST or iXML chunk after the audio is written anew, grown or shrunk, in the tail;
// - a missing LIST/INFO, bext or iXML chunk is added at the end of the RIFF chunk, and the RIFF
//   size (of an RF64 or BW64 file: the ds64 one) follows. Never a second INFO list.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "sondrix/other_fields.h"
#include "sondrix/riff_layout.h"
#include "sondrix/tail_plan.h"

namespace sondrix::fields {

// The fields a mirror writes; info.inam is a title, not a description.
inline constexpr std::array<Field, 3> kMirrorFields = {Field::kInfoComment, Field::kBextDescription,
                                                       Field::kIxmlNote};

struct MirrorRequest {
    std::array<bool, kFieldCount> fields{};  // only kMirrorFields
    // Replace a field that holds a text of another program.
    bool force = false;

    bool Any() const {
        for (const bool f : fields) {
            if (f)
                return true;
        }
        return false;
    }
};

enum class MirrorFault {
    kNone,
    kReadFailed,
    kHoldsAnotherText,  // neither empty nor the tag's text from before
    kNoRoom,            // before the audio, and the text does not fit
    kNotAscii,          // a bext Description is ASCII
    kNotWellFormed,     // an iXML chunk that is not an iXML document
    kNoKnownEnd,        // a chunk to add, but the chunks do not fill the RIFF size exactly
};

struct MirrorPlan {
    MirrorFault fault = MirrorFault::kNone;
    Field field = Field::kInfoComment;  // the field at fault
    profile::TailPlan plan;
};

// `tagPlan` (the tag's change, planned on `text`) with `newText` (UTF-8) also put into each
// field `request` names. `oldText` is the tag's text before the change: a field holding it,
// or nothing, is ours to write. `chunks` are the file's chunks as LocateProfileText found them.
MirrorPlan PlanMirror(profile::ByteSource &source, const profile::ProfileText &text,
                      std::span<const profile::ChunkHeader> chunks,
                      const profile::TailPlan &tagPlan, std::string_view newText,
                      std::string_view oldText, const MirrorRequest &request);

// `removal` (the tag's removal, planned on `text`) with what a mirror of `ourText` left in the
// fields `request` names taken back: a chunk that holds only that text goes (and the RIFF size
// with it), a field kept in place that still holds it is emptied. Fields holding anything else
// stay as they are.
MirrorPlan PlanUnmirror(profile::ByteSource &source, const profile::ProfileText &text,
                        std::span<const profile::ChunkHeader> chunks,
                        const profile::TailPlan &removal, std::string_view ourText,
                        const MirrorRequest &request);

}  // namespace sondrix::fields
