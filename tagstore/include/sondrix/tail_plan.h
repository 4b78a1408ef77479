// Planning a change of a file's tail: a value stored or a section removed, as one TailPlan
// that is checked before it is carried out, and the calls that carry it out. Over bytes in
// memory or any ByteSource; does no file I/O of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sondrix/riff_layout.h"

namespace sondrix::profile {

inline constexpr std::size_t kNoBracket = std::string::npos;

// Bytes a plan writes in place before its tail, and the bytes they replace.
struct Patch {
    std::uint64_t offset = 0;
    std::string bytes;
    std::string old;
};

// How a write replaces the end of a file: everything from the section it changes on.
struct TailPlan {
    std::size_t from = 0;                 // offset into ProfileText::bytes
    std::string tail;                     // the new bytes from `from` to the end of the file
    std::size_t newBracket = kNoBracket;  // the written section's "[", offset into tail
    std::uint64_t fillBefore = 0;         // bytes before `from` (and before the text) that go too
    std::string oldFill = {};             // what those bytes hold, for a rollback to put back
    // Fields of other programs kept in place before the tail (see other_fields.h).
    std::vector<Patch> patches = {};
    // The RIFF chunk's size (in the RIFF header or the ds64 chunk) when chunks are added at its
    // end or taken from it, and whether it goes before the tail (a RIFF chunk that shrinks).
    std::optional<Patch> riffSize = {};
    bool riffSizeFirst = false;
};

// The file offset where `plan`'s new tail starts: at `from`, less the fill that goes with it.
std::uint64_t TailOffset(const ProfileText &text, const TailPlan &plan);

// Stores `storedValue` (already encoded) under `key` in the first `section`: the key's line
// rewritten in place, a key line added after the section's last key, or a new section added
// after a CR LF before any trailer. On a copy whose last chunk was cut short near its end, a
// new section first fills the cut with zero bytes and notes that in a comment line, so that
// the chunk is whole and the section follows it; removing the section removes the fill.
TailPlan PlanSetValue(const ProfileText &text, std::string_view section, std::string_view key,
                      std::string_view storedValue);

// Removes the first `section`: its header through its last key line, with the CR LF our writer
// puts before a section (one on a line of its own, or one ending the line before a last
// section spelt as ours), and any remains; nullopt when there is neither.
std::optional<TailPlan> PlanRemoveSection(const ProfileText &text, std::string_view section);

// One key and its stored (encoded) value.
struct StoredValue {
    std::string_view key;
    std::string_view value;
};

// Whether a plan may be carried out, and why not.
enum class PlanCheck {
    kOk,
    kReadFailed,        // the source could not be read
    kOutsideWindow,     // the section would end up before the last kTextWindow bytes
    kWouldNotReadBack,  // chunk sizes of a damaged file would take the text in
    kEndUnknown,        // the chunks' end cannot be found (ProfileText::endUnknown)
};

struct CheckedPlan {
    PlanCheck check = PlanCheck::kOk;
    TailPlan plan;
};

// Stores every value of `values` under its key in the first `section`, in order, as one change:
// each is planned on the file as the ones before it leave it, and the result is one TailPlan
// of the file behind `source`, whose profile text is `text`. kOk only when the section stays
// inside the window and every value reads back from the planned file.
CheckedPlan PlanSetValues(ByteSource &source, const ProfileText &text, std::string_view section,
                          std::span<const StoredValue> values);

// Removes every `section` as one change, each as PlanRemoveSection does, with the fill the
// first one's note names when those bytes are a fill (see the glossary), and any remains.
// nullopt when there is nothing to remove; kWouldNotReadBack when a section would still be
// found.
std::optional<CheckedPlan> PlanRemoveSections(ByteSource &source, const ProfileText &text,
                                              std::string_view section);

// One call of a write, in the order the calls must be made.
struct WriteStep {
    enum class Op { kWrite, kTruncate, kSync };
    Op op = Op::kWrite;
    std::uint64_t offset = 0;  // file offset written at, or the new size
    std::string bytes;         // for kWrite
};

// The calls that carry out `plan` on the file `text` came from: one write of the bytes that
// differ, a cut when the tail got shorter, a sync. A value that gets shorter is padded, so a
// write of a value is a single call: a process killed before it leaves the old file, killed
// after it the new one, and nothing outside the section ever differs from either. A tail that
// gets shorter before a trailer (a removal, or a write that cuts remains) writes its new end,
// trailer included, where the old trailer is not, then cuts the file: when the new end would
// reach the old trailer, a copy of the trailer is appended first. Whatever a kill leaves ends
// in the trailer and reads as before or as after (the rest is remains, see the glossary).
// When the bytes after the change have to move (another program's section after ours, and a
// text that grows or a removal) and one write of them would be more than a share takes in one
// request (4 KiB: FUSE cuts writes at max_write, NFS at wsize), they move in writes of at most
// that, each their whole lines at the new place with a gap of blanks the size of the move: a
// kill between any two leaves the old change or the new one and every line once and whole,
// with one line of blanks among them that every reader skips.
// A plan with patches writes them before its tail; one with a RIFF size writes and syncs it
// after the tail (a RIFF chunk that grows: until then the walk past the old size reads the new
// chunks) or before it (one that shrinks: until the cut the walk past the new size reads the
// old chunks), so that whatever a kill leaves reads as before or as after.
// Empty when nothing changes.
std::vector<WriteStep> PlanSteps(const ProfileText &text, const TailPlan &plan);

// The file as `plan` would leave the file behind `old` (whose profile text is `text`): the old
// bytes with the plan's patches, its tail, and, with `withRiffSize`, its RIFF size.
class PlannedSource : public ByteSource {
public:
    PlannedSource(ByteSource &old, const ProfileText &text, const TailPlan &plan,
                  bool withRiffSize = true);
    std::uint64_t Size() const override;
    bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

private:
    ByteSource &m_old;
    const ProfileText &m_text;
    const TailPlan &m_plan;
    bool m_withRiffSize;
    std::uint64_t m_tailAt;
};

// Carries out one step on a file held in memory (for tests and fuzzing).
void ApplyStep(std::string &file, const WriteStep &step);

}  // namespace sondrix::profile
