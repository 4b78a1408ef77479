// The profile engine: finds the profile text after a file's RIFF chunks, reads keys from it and
// computes edits, all over bytes in memory or any random-access source. Does no file I/O.
#pragma once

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
inline constexpr std::size_t kTextWindow = 64 * 1024;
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

// The end of a file from the start of its profile text (or of the window) on.
struct ProfileText {
    std::uint64_t base = 0;     // file offset of bytes[0]
    std::string bytes;          // the file from `base` to its end
    std::size_t textBegin = 0;  // where lines are read from
    std::size_t textEnd = 0;    // where a trailer (ID3v1) begins, else bytes.size()
    // Whether the start of the text is a guess from its bytes, because the chunks' claimed
    // end cannot be trusted: a chunk cut short by a truncated copy, or an end that splits a
    // line of text. Only then can sample data that reads as text be taken for text.
    bool guessed = false;
    // Where a cut chunk claims to end (pad byte included), when that is no further than
    // kTextWindow past the end of the file; else 0.
    std::uint64_t cutChunkEnd = 0;
    // The nearest end a growing section must not reach without that fill: the cut chunk's
    // own claim when it is nearer than cutChunkEnd, else cutChunkEnd.
    std::uint64_t nearestClaim = 0;
    // The chunk walk gave up before the chunks ended (a file of countless tiny chunks): no
    // byte can be told from audio, so the text is empty and no write may go ahead.
    bool endUnknown = false;
};

// The profile text of the file behind `source`; nullopt when a read failed. For a RIFF, RF64
// or BW64 file that is what follows its chunks; any other file is profile text as a whole.
std::optional<ProfileText> LocateProfileText(ByteSource &source);

// The stored value of `key` in the first `section` (names match ASCII-case-insensitively),
// blanks and one pair of quotes removed; nullopt when the section or the key is missing.
std::optional<std::string> FindValue(const ProfileText &text, std::string_view section,
                                     std::string_view key);

inline constexpr std::size_t kNoBracket = std::string::npos;

// How a write replaces the end of a file: everything from the section it changes on.
struct TailPlan {
    std::size_t from = 0;                 // offset into ProfileText::bytes
    std::string tail;                     // the new bytes from `from` to the end of the file
    std::size_t newBracket = kNoBracket;  // the written section's "[", offset into tail
    std::uint64_t fillBefore = 0;         // bytes before `from` (and before the text) that go too
};

// Stores `storedValue` (already encoded) under `key` in the first `section`: the key's line
// rewritten in place, a key line added after the section's last key, or a new section added
// after a CR LF before any trailer. On a copy whose last chunk was cut short near its end, a
// new section first fills the cut with zero bytes and notes that in a comment line, so that
// the chunk is whole and the section follows it; removing the section removes the fill.
TailPlan PlanSetValue(const ProfileText &text, std::string_view section, std::string_view key,
                      std::string_view storedValue);

// Whether the file `source` holds, once `plan` is carried out, reads `storedValue` back as the
// value of `key` in `section`. A write whose result would read otherwise (chunk sizes in a
// damaged file that would come to take in the text) is refused before it starts.
bool PlanReadsBack(ByteSource &source, const ProfileText &text, const TailPlan &plan,
                   std::string_view section, std::string_view key, std::string_view storedValue);

// Removes the first `section` (its header through its last key line, and the line break
// before it when nothing but a trailer follows); nullopt when there is none.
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

// Removes every `section` as one change: the first as PlanRemoveSection does, with the fill
// its note names only when those bytes are all zeros, then each one a reader would still find.
// nullopt when there is none; kWouldNotReadBack when one would still be found.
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
// after it the new one, and nothing outside the section ever differs from either. Only
// removing a section that a trailer follows takes two calls (the trailer moves down, then the
// file is cut); between them the tag already reads as removed.
// Empty when nothing changes.
std::vector<WriteStep> PlanSteps(const ProfileText &text, const TailPlan &plan);

// Carries out one step on a file held in memory (for tests and fuzzing).
void ApplyStep(std::string &file, const WriteStep &step);

// Whether `name` can be a section or key name: not empty, no control characters, no blanks at
// either end, and none of the characters that end a name ("]" for a section, "=" for a key,
// "[" or ";" at the start of a key).
bool IsValidSectionName(std::string_view name);
bool IsValidKeyName(std::string_view name);

}  // namespace sondrix::profile
