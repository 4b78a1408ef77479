// Planning a change of a file's tail: where a value or a section goes, the fill before a new
// section on a cut copy, the check that accepts a plan, and the calls that carry it out.
#include "sondrix/tail_plan.h"

#include <algorithm>
#include <cstring>

#include "sondrix/profile_text.h"

namespace sondrix::profile {
namespace {

// The comment line after our header that says how many zero bytes before the section fill a
// cut chunk.
constexpr std::string_view kFillNote = ";fill=";

SectionScan ScanText(const ProfileText &text, std::string_view section, std::string_view key) {
    return ScanSection(text.bytes, text.textBegin, text.textEnd, section, key);
}

// Whether the bytes a ";fill=N" note names are a fill our first write made: zero bytes. Or, once
// a removal was killed between moving the trailer down over the fill and cutting the file, a
// copy of the file's trailer followed by zero bytes, which the removal run again takes back.
// Anything else before the section (a note another tool copied along) is audio and stays.
bool IsOurFill(const ProfileText &text, std::span<const std::uint8_t> fill) {
    const auto zeros = [](std::span<const std::uint8_t> b) {
        return std::all_of(b.begin(), b.end(), [](std::uint8_t c) { return c == 0; });
    };
    if (zeros(fill))
        return true;
    const std::string_view trailer = std::string_view(text.bytes).substr(text.textEnd);
    return trailer.size() == kId3v1Size && fill.size() >= trailer.size()
           && std::equal(trailer.begin(), trailer.end(), fill.begin(),
                         [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; })
           && zeros(fill.subspan(trailer.size()));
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

}  // namespace

TailPlan PlanSetValue(const ProfileText &text, std::string_view section, std::string_view key,
                      std::string_view storedValue) {
    const SectionScan scan = ScanText(text, section, key);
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
        if (text.claims.fillTo > textEnd) {
            fill.assign(static_cast<std::size_t>(text.claims.fillTo - textEnd), '\0');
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
    const bool reaches = headerAt + plan.tail.size() + 1 >= text.claims.nearest
                         || text.claims.fillTo <= text.base + bytes.size();
    if (text.claims.fillTo > headerAt && reaches) {
        const auto zeros = static_cast<std::size_t>(text.claims.fillTo - headerAt);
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

PlannedSource::PlannedSource(ByteSource &old, const ProfileText &text, const TailPlan &plan,
                             bool withRiffSize)
    : m_old(old),
      m_text(text),
      m_plan(plan),
      m_withRiffSize(withRiffSize),
      m_tailAt(text.base + plan.from - plan.fillBefore) {}

std::uint64_t PlannedSource::Size() const {
    return m_tailAt + m_plan.tail.size();
}

// Three runs in order: the file before the text, the text before the tail, the tail; then the
// patches over them. A fill that goes may start before the text. Old bytes the text already
// holds are not read again.
bool PlannedSource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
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
        std::memcpy(out.data() + (at - offset), m_plan.tail.data() + (at - m_tailAt), end - at);
    const auto overlay = [&](const Patch &patch) {
        const std::uint64_t from = std::max(offset, patch.offset);
        const std::uint64_t to = std::min(end, patch.offset + patch.bytes.size());
        if (from < to)
            std::memcpy(out.data() + (from - offset), patch.bytes.data() + (from - patch.offset),
                        to - from);
    };
    for (const Patch &patch : m_plan.patches)
        overlay(patch);
    if (m_withRiffSize && m_plan.riffSize)
        overlay(*m_plan.riffSize);
    return true;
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
    if (result.plan.fillBefore > 0) {
        std::vector<std::uint8_t> fill(static_cast<std::size_t>(result.plan.fillBefore));
        if (!source.ReadAt(TailAt(text, result.plan), fill))
            return CheckedPlan{PlanCheck::kReadFailed, {}};
        if (!IsOurFill(text, fill))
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
    const SectionScan scan = ScanText(text, section, {});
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

namespace {

std::vector<WriteStep> TailSteps(const ProfileText &text, const TailPlan &plan);

}  // namespace

std::vector<WriteStep> PlanSteps(const ProfileText &text, const TailPlan &plan) {
    using Op = WriteStep::Op;
    std::vector<WriteStep> steps;
    // A RIFF chunk that shrinks says so first: until the tail is cut, the chunks it no longer
    // counts still follow it, and the walk past a size they fill reads them as before.
    if (plan.riffSize && plan.riffSizeFirst) {
        steps.push_back({Op::kWrite, plan.riffSize->offset, plan.riffSize->bytes});
        steps.push_back({Op::kSync, 0, {}});
    }
    // Fields kept in place go before the tail: until the tail is written the tag reads as it
    // was, whatever they hold.
    for (const Patch &patch : plan.patches) {
        if (patch.bytes != patch.old)
            steps.push_back({Op::kWrite, patch.offset, patch.bytes});
    }
    std::vector<WriteStep> tail = TailSteps(text, plan);
    if (tail.empty() && steps.size() > (plan.riffSize && plan.riffSizeFirst ? 2u : 0u))
        tail.push_back({Op::kSync, 0, {}});
    steps.insert(steps.end(), tail.begin(), tail.end());
    // A RIFF chunk that grows says so last, once its new chunks are on the disk: until then the
    // walk past the old size reads them already.
    if (plan.riffSize && !plan.riffSizeFirst) {
        steps.push_back({Op::kWrite, plan.riffSize->offset, plan.riffSize->bytes});
        steps.push_back({Op::kSync, 0, {}});
    }
    return steps;
}

namespace {

std::vector<WriteStep> TailSteps(const ProfileText &text, const TailPlan &plan) {
    using Op = WriteStep::Op;
    const std::string_view oldTail = std::string_view(text.bytes).substr(plan.from);
    const std::string_view newTail = plan.tail;
    if (oldTail == newTail && plan.fillBefore == 0)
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

}  // namespace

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

}  // namespace sondrix::profile
