// Planning a change of a file's tail: where a value or a section goes, the fill before a new
// section on a cut copy, the check that accepts a plan, and the calls that carry it out.
#include "sondrix/tail_plan.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "sondrix/profile_text.h"

namespace sondrix::profile {
namespace {

// The comment line after our header that says how many zero bytes before the section fill a
// cut chunk.
constexpr std::string_view kFillNote = ";fill=";

SectionScan ScanText(const ProfileText &text, std::string_view section, std::string_view key) {
    return ScanSection(text.bytes, text.textBegin, text.textEnd, section, key);
}

// The bytes every planned tail ends in: the trailer, without any remains before it.
std::string_view Trailer(const ProfileText &text) {
    return std::string_view(text.bytes).substr(text.trailerBegin);
}

// The text from `from` to its end, then the trailer: remains are left out, so that the write
// cuts them.
std::string TextThenTrailer(const ProfileText &text, std::size_t from) {
    const std::string_view bytes = text.bytes;
    std::string tail(bytes.substr(from, text.textEnd - std::min(from, text.textEnd)));
    tail += Trailer(text);
    return tail;
}

// Whether the bytes a ";fill=N" note names are a fill our first write made: zero bytes. Or, once
// a removal was killed between moving the trailer down over the fill and cutting the file, a
// copy of the file's trailer followed by zero bytes, which the removal run again takes back
// (where that copy starts a line it begins remains, and the section is no longer read).
// Anything else before the section (a note another tool copied along) is audio and stays.
bool IsOurFill(const ProfileText &text, std::span<const std::uint8_t> fill) {
    const auto zeros = [](std::span<const std::uint8_t> b) {
        return std::all_of(b.begin(), b.end(), [](std::uint8_t c) { return c == 0; });
    };
    if (zeros(fill))
        return true;
    const std::string_view trailer = Trailer(text);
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

std::uint64_t TailOffset(const ProfileText &text, const TailPlan &plan) {
    return text.base + plan.from - plan.fillBefore;
}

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
        plan.tail += Trailer(text);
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
    plan.tail += TextThenTrailer(text, at + removed);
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
      m_tailAt(TailOffset(text, plan)) {}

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

// Folds `next`, planned on the file `done` leaves (whose text is `between`), into `done`, a plan
// of the file whose text is `text`. False when `next` starts before the bytes `text` holds.
bool FoldPlan(const ProfileText &text, TailPlan &done, const ProfileText &between,
              const TailPlan &next) {
    const std::uint64_t doneAt = TailOffset(text, done);
    const std::uint64_t nextAt = TailOffset(between, next);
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
    done.oldFill.clear();
    done.tail = next.tail;
    done.newBracket = next.newBracket;
    return true;
}

// Where removing the section `scan` found starts: at its header, or at the CR LF before it when
// that is the one our writer puts there. Our writer always puts one before a new section: on a
// line of its own when the text ended in a line break (so it stands at the text's start or
// after another line break), else ending the text's last line, before a last section spelt as
// ours. Any other line break ends a line of someone else's and stays.
std::size_t RemovalStart(const ProfileText &text, const SectionScan &scan,
                         std::string_view section) {
    const std::string_view bytes = text.bytes;
    const std::size_t header = scan.header.begin;
    if (header < text.textBegin + 2 || bytes.substr(header - 2, 2) != "\r\n")
        return header;
    const std::size_t lineBreak = header - 2;
    if (lineBreak == text.textBegin || bytes[lineBreak - 1] == '\r' || bytes[lineBreak - 1] == '\n')
        return lineBreak;
    const std::string_view line = bytes.substr(header, scan.header.end - header);
    const bool speltAsOurs = line.size() == section.size() + 2 && line.front() == '['
                             && line.substr(1, section.size()) == section && line.back() == ']';
    return speltAsOurs && scan.spanEnd == text.textEnd ? lineBreak : header;
}

// Removes the first `section` (or, with `all`, every one) and any remains, as one tail; nullopt
// when there is neither. The fill a first section's note names goes too when nothing but a
// trailer follows that section (the caller checks the fill's bytes).
std::optional<TailPlan> PlanRemoval(const ProfileText &text, std::string_view section, bool all) {
    const std::string_view bytes = text.bytes;
    struct Cut {
        std::size_t from = 0;
        std::size_t to = 0;
    };
    std::vector<Cut> cuts;
    SectionScan first;
    for (std::size_t pos = text.textBegin; cuts.empty() || all;) {
        const SectionScan scan = ScanSection(bytes, pos, text.textEnd, section, {});
        if (!scan.found)
            break;
        if (cuts.empty())
            first = scan;
        cuts.push_back({std::max(RemovalStart(text, scan, section), pos), scan.spanEnd});
        pos = scan.spanEnd;
    }
    TailPlan plan;
    if (cuts.empty()) {
        if (text.textEnd == text.trailerBegin)
            return std::nullopt;
        plan.from = text.textEnd;
        plan.tail = Trailer(text);
        return plan;
    }
    plan.from = cuts.front().from;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
        plan.tail += bytes.substr(cuts[i].to, cuts[i + 1].from - cuts[i].to);
    plan.tail += TextThenTrailer(text, cuts.back().to);
    const auto note = FillNote(text, first);
    if (note && cuts.size() == 1 && first.spanEnd == text.textEnd
        && plan.from + 2 == first.header.begin && note->first <= text.base + plan.from)
        plan.fillBefore = note->first;
    return plan;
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
    std::optional<TailPlan> plan = PlanRemoval(text, section, true);
    if (!plan)
        return std::nullopt;
    CheckedPlan result{PlanCheck::kOk, std::move(*plan)};
    if (result.plan.fillBefore > 0) {
        std::vector<std::uint8_t> fill(static_cast<std::size_t>(result.plan.fillBefore));
        if (!source.ReadAt(TailOffset(text, result.plan), fill))
            return CheckedPlan{PlanCheck::kReadFailed, {}};
        if (IsOurFill(text, fill))
            result.plan.oldFill.assign(fill.begin(), fill.end());
        else
            result.plan.fillBefore = 0;
    }
    // Every section the text holds goes in one plan; a removal can still change how the file
    // reads (where a guessed text starts), so the planned file is read again, and a section it
    // still shows goes too, a few rounds at most. Only the first section can carry a fill of
    // ours, so a later one leaves the bytes before it.
    constexpr int kMaxRounds = 8;
    for (int round = 0;; ++round) {
        PlannedSource planned(source, text, result.plan);
        const std::optional<ProfileText> between = LocateProfileText(planned);
        if (!between)
            return CheckedPlan{PlanCheck::kReadFailed, {}};
        std::optional<TailPlan> next = PlanRemoval(*between, section, true);
        if (!next)
            return result;
        next->fillBefore = 0;
        next->oldFill.clear();
        if (round == kMaxRounds || between->endUnknown
            || !FoldPlan(text, result.plan, *between, *next))
            return CheckedPlan{PlanCheck::kWouldNotReadBack, {}};
    }
}

std::optional<TailPlan> PlanRemoveSection(const ProfileText &text, std::string_view section) {
    return PlanRemoval(text, section, false);
}

namespace {

// The most bytes one write may carry so that it reaches the file as one request: FUSE cuts
// writes at max_write, NFS at wsize, and neither is ever less than a page.
constexpr std::size_t kRequestBytes = 4096;

// `n` bytes that every reader skips where a line starts: a line of blanks, or a lone blank
// that the next line's reader trims.
std::string Gap(std::size_t n) {
    if (n < 2)
        return std::string(n, ' ');
    std::string gap(n - 2, ' ');
    gap += "\r\n";
    return gap;
}

// Whether a line of `s` ends just before `p`: after an LF, or a CR that no LF follows.
bool LineEndsBefore(std::string_view s, std::size_t p) {
    return p > 0 && (s[p - 1] == '\n' || (s[p - 1] == '\r' && (p == s.size() || s[p] != '\n')));
}

// The calls that change `oldTail` into `newTail` (both written at file offset `at`, the same
// from `begin` on to a different end) when the bytes after the change have to move and are
// more than one request holds: a shift of several KiB, cut by a share into requests, would
// leave a stretch of another program's lines doubled or lost at a request boundary. So the
// lines that follow move in pieces of at most kRequestBytes, each piece their whole lines at
// the new place together with a gap of blanks the size of the shift, which covers what is left
// of their old copy. After every piece the file holds the old or the new change, and every
// line after it once and whole, with one blank line among them. Growing: the gap opens before
// the last line (or the trailer, which stays last), climbs up, and the change fills it.
// Shrinking: the change leaves the gap behind it, the gap sinks to the end, and the trailer's
// move and the cut take it away as they take remains. Nothing when the change or a line (the
// trailer counts as one) does not fit a request with the gap: the caller writes it at once.
std::optional<std::vector<WriteStep>> MoveInPieces(std::string_view oldTail,
                                                   std::string_view newTail, std::size_t begin,
                                                   std::uint64_t at, std::size_t trailerAt) {
    using Op = WriteStep::Op;
    const bool grows = newTail.size() > oldTail.size();
    const std::size_t shift =
        grows ? newTail.size() - oldTail.size() : oldTail.size() - newTail.size();
    // The bytes both end in, from a line's start on, so that a gap never splits a line. The
    // line end before must be common too: then the line starts in both.
    std::size_t same = 0;
    const std::size_t most = std::min(oldTail.size(), newTail.size()) - begin;
    while (same < most && oldTail[oldTail.size() - 1 - same] == newTail[newTail.size() - 1 - same])
        ++same;
    const std::size_t commonBegin = oldTail.size() - same;
    const std::size_t linesEnd = std::min(trailerAt, oldTail.size());
    std::size_t first = commonBegin + 1;
    while (first <= linesEnd && !LineEndsBefore(oldTail, first))
        ++first;
    if (first > linesEnd || first == oldTail.size())
        return std::nullopt;
    // Where the pieces may be cut: at line starts, and before the trailer, never inside it.
    std::vector<std::size_t> cuts{first};
    for (std::size_t p = first + 1; p <= linesEnd; ++p) {
        if (LineEndsBefore(oldTail, p) || p == linesEnd)
            cuts.push_back(p);
    }
    if (linesEnd < oldTail.size())
        cuts.push_back(oldTail.size());
    const std::size_t changeOld = first - begin;
    const std::size_t changeNew = grows ? changeOld + shift : changeOld - shift;
    if (changeOld > kRequestBytes || changeNew > kRequestBytes)
        return std::nullopt;
    const std::string gap = Gap(shift);
    std::vector<WriteStep> steps;
    const auto piece = [&](std::size_t from, std::size_t to, std::uint64_t offset, bool gapFirst) {
        std::string bytes = gapFirst ? gap : std::string();
        bytes += oldTail.substr(from, to - from);
        if (!gapFirst)
            bytes += gap;
        steps.push_back({Op::kWrite, offset, std::move(bytes)});
    };
    if (grows) {
        // From the last line up; the trailer goes with the first piece and stays last.
        for (std::size_t j = cuts.size() - 1; j > 0;) {
            std::size_t i = j - 1;
            if (cuts[j] - cuts[i] + shift > kRequestBytes)
                return std::nullopt;
            while (i > 0 && cuts[j] - cuts[i - 1] + shift <= kRequestBytes)
                --i;
            piece(cuts[i], cuts[j], at + cuts[i], true);
            j = i;
        }
        steps.push_back({Op::kWrite, at + begin, std::string(newTail.substr(begin, changeNew))});
    } else {
        steps.push_back(
            {Op::kWrite, at + begin, std::string(newTail.substr(begin, changeNew)) + gap});
        // From the first line down, up to the trailer.
        const std::size_t lines = linesEnd < oldTail.size() ? cuts.size() - 2 : cuts.size() - 1;
        for (std::size_t i = 0; i < lines;) {
            std::size_t j = i + 1;
            if (cuts[j] - cuts[i] + shift > kRequestBytes)
                return std::nullopt;
            while (j < lines && cuts[j + 1] - cuts[i] + shift <= kRequestBytes)
                ++j;
            piece(cuts[i], cuts[j], at + cuts[i] - shift, false);
            i = j;
        }
        if (linesEnd < oldTail.size()) {
            // The trailer where the file is to end, over the gap, then the cut; when it would
            // reach into the old trailer, a copy after that first keeps the file ending in one.
            const std::string_view trailer = oldTail.substr(linesEnd);
            if (shift < trailer.size())
                steps.push_back({Op::kWrite, at + oldTail.size(), std::string(trailer)});
            steps.push_back({Op::kWrite, at + linesEnd - shift, std::string(trailer)});
        }
        steps.push_back({Op::kTruncate, at + newTail.size(), {}});
    }
    steps.push_back({Op::kSync, 0, {}});
    return steps;
}

// The calls that write the tail of `plan`.
std::vector<WriteStep> TailSteps(const ProfileText &text, const TailPlan &plan) {
    using Op = WriteStep::Op;
    // The old bytes from where the new tail goes: a fill that goes, then the text's.
    std::string oldFillThenTail;
    std::string_view oldTail = std::string_view(text.bytes).substr(plan.from);
    if (!plan.oldFill.empty()) {
        oldFillThenTail = plan.oldFill + std::string(oldTail);
        oldTail = oldFillThenTail;
    }
    const std::string_view newTail = plan.tail;
    // A plan that takes a fill whose bytes it does not carry writes its whole new tail.
    const bool oldKnown = plan.oldFill.size() == plan.fillBefore;
    if (oldKnown && oldTail == newTail)
        return {};
    // Only the bytes that differ are written.
    std::size_t begin = 0;
    while (oldKnown && begin < oldTail.size() && begin < newTail.size()
           && oldTail[begin] == newTail[begin])
        ++begin;
    std::size_t end = newTail.size();
    if (oldKnown && newTail.size() == oldTail.size()) {
        while (end > begin && newTail[end - 1] == oldTail[end - 1])
            --end;
    }
    const std::uint64_t at = TailOffset(text, plan);
    const std::uint64_t oldSize = text.base + text.bytes.size();
    const bool hasTrailer = text.trailerBegin < text.bytes.size();
    const std::uint64_t trailerAt = text.base + text.trailerBegin;
    // Lines after a change that moves them: more than one request holds, or a tail that
    // shrinks to an end that is no trailer, whose last bytes (a copy of the last line's end)
    // would stay until the cut.
    const bool moves = oldKnown && newTail.size() != oldTail.size() && trailerAt >= at;
    if (moves
        && (newTail.size() - begin > kRequestBytes
            || (newTail.size() < oldTail.size() && !hasTrailer))) {
        const std::size_t trailerInTail =
            hasTrailer ? static_cast<std::size_t>(trailerAt - at) : oldTail.size();
        if (std::optional<std::vector<WriteStep>> moved =
                MoveInPieces(oldTail, newTail, begin, at, trailerInTail))
            return std::move(*moved);
    }
    std::vector<WriteStep> steps;
    // A new end that reaches the old trailer would leave the file, until the cut, closing in
    // neither: a copy of the trailer after it first moves the trailer out of the way.
    const bool shrinks = !oldKnown || newTail.size() < oldTail.size();
    if (shrinks && hasTrailer && end > begin && at + newTail.size() > text.base + text.trailerBegin)
        steps.push_back({Op::kWrite, oldSize, std::string(Trailer(text))});
    if (end > begin)
        steps.push_back({Op::kWrite, at + begin, std::string(newTail.substr(begin, end - begin))});
    if (shrinks)
        steps.push_back({Op::kTruncate, at + newTail.size(), {}});
    steps.push_back({Op::kSync, 0, {}});
    return steps;
}

}  // namespace

std::vector<WriteStep> PlanSteps(const ProfileText &text, const TailPlan &plan) {
    using Op = WriteStep::Op;
    std::vector<WriteStep> steps;
    // A RIFF chunk that shrinks says so first: until the tail is cut, the chunks it no longer
    // counts still follow it, and the walk past a size they fill reads them as before.
    const bool sizeFirst = plan.riffSize && plan.riffSizeFirst;
    if (sizeFirst) {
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
    if (tail.empty() && steps.size() > (sizeFirst ? 2u : 0u))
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
