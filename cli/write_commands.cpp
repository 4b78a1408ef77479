// The write commands: set, clear and import.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "csv.h"
#include "output.h"
#include "pool.h"
#include "runner.h"
#include "sondrix/profile_file.h"
#include "sondrix/tagstore.h"
#include "walk.h"
#include "write_queue.h"

namespace sondrix::cli {

namespace {

constexpr WriteOptions kWaveOnly{.waveOnly = true};

}  // namespace

std::unique_ptr<WriteQueue> Runner::Writes(const Options &o, std::size_t files) {
    // No more threads than files: a thread costs more to start than one write.
    const std::size_t threads =
        std::min<std::size_t>(o.threads != 0 ? o.threads : DefaultThreads(), files);
    return std::make_unique<WriteQueue>(
        static_cast<unsigned>(threads),
        [this](const std::string &path, WriteOutcome &&outcome) {
            if (!outcome.failure.empty())
                Fail(path, outcome.failure);
            else if (outcome.change)
                PrintChange(path, outcome.change->from,
                            outcome.change->to ? &*outcome.change->to : nullptr);
            m_progress->Done();
        },
        [this] {
            if (m_outTerminal)
                m_out->Flush();
            m_progress->Tick();
        });
}

void Runner::EachFile(const Options &o, const std::vector<std::string> &files,
                      const std::function<WriteOutcome(const std::string &)> &each) {
    const std::unique_ptr<WriteQueue> writes = Writes(o, o.filesFrom ? SIZE_MAX : files.size());
    const auto one = [&](const std::string &file) {
        m_progress->Found();
        writes->Add(file, [&each, file] { return each(file); });
    };
    for (const std::string &file : files)
        one(file);
    if (o.filesFrom) {
        const Result<Ok> listed =
            ReadPathList(*o.filesFrom, o.null, [&](std::string &&file) { one(file); });
        writes->Finish();
        if (!listed)
            Fail(InputName(*o.filesFrom), listed.error().Message());
    }
    writes->Finish();
}

void Runner::PrintChange(std::string_view path, const Tag &from, const Tag *to) {
    std::string &out = m_out->buffer();
    AppendShown(out, path, m_outTerminal);
    out += ": ";
    if (Untagged(from))
        out += "(none)";
    else
        AppendJsonString(out, from.text);
    out += " -> ";
    if (to == nullptr)
        out += "(none)";
    else
        AppendJsonString(out, to->text);
    out += '\n';
    m_out->Written();
}

namespace {

// Why `text` cannot be a tag, or "" when it can; the same for every file, so checked once.
std::string Refusal(std::string_view text) {
    if (const Result<Ok> check = CheckStorableValue(text); !check)
        return check.error().Message();
    return {};
}

}  // namespace

int Runner::Set(std::vector<std::string> args) {
    Options o;
    if (std::optional<int> done = Parse(kSet, std::move(args), o))
        return *done;
    if (o.operands.empty())
        return ShowUsage({"set", "missing TEXT"});
    const std::string text = o.operands.front();
    const std::vector<std::string> files(o.operands.begin() + 1, o.operands.end());
    if (files.empty() && !o.filesFrom)
        return ShowUsage({"set", "missing FILE"});
    if (o.null && !o.filesFrom)
        return ShowUsage({"set", "-0 needs --files-from"});

    Begin(o.quiet);
    // Refused before any file is touched: a text that would not read back whole is lost data.
    const std::string refusal = Refusal(text);
    const Tag wanted{text, std::string(kTagVersion)};
    EachFile(o, files, [&](const std::string &file) -> WriteOutcome {
        if (!refusal.empty())
            return WriteOutcome::Failed(refusal);
        if (o.dryRun) {
            const Result<Tag> now = TryReadTag(file, "");
            if (!now)
                return WriteOutcome::Failed(now.error().Message());
            if (now->text != wanted.text || now->version != wanted.version)
                return WriteOutcome::Changed(*now, wanted);
            return {};
        }
        if (const Result<Ok> written = TryWriteTag(file, text, kWaveOnly); !written)
            return WriteOutcome::Failed(written.error().Message());
        return {};
    });
    return End();
}

int Runner::Clear(std::vector<std::string> args) {
    Options o;
    if (std::optional<int> done = Parse(kClear, std::move(args), o))
        return *done;
    if (o.operands.empty() && !o.filesFrom)
        return ShowUsage({"clear", "missing FILE"});
    if (o.null && !o.filesFrom)
        return ShowUsage({"clear", "-0 needs --files-from"});

    Begin(o.quiet);
    EachFile(o, o.operands, [&](const std::string &file) -> WriteOutcome {
        if (o.dryRun) {
            const Result<Tag> now = TryReadTag(file, "");
            if (!now)
                return WriteOutcome::Failed(now.error().Message());
            if (!Untagged(*now))
                return WriteOutcome::Changed(*now, std::nullopt);
            return {};
        }
        if (const Result<bool> removed = RemoveProfileSection(file, kTagSection, kWaveOnly);
            !removed)
            return WriteOutcome::Failed(removed.error().Message());
        return {};
    });
    return End();
}

namespace {

// The header's column named `name` (ASCII case and blanks around it ignored), if any.
std::optional<std::size_t> Column(const std::vector<std::string> &header, std::string_view name) {
    for (std::size_t i = 0; i < header.size(); ++i) {
        std::string_view h = header[i];
        while (!h.empty() && h.front() == ' ')
            h.remove_prefix(1);
        while (!h.empty() && h.back() == ' ')
            h.remove_suffix(1);
        if (h.size() == name.size()
            && std::equal(h.begin(), h.end(), name.begin(), [](char a, char b) {
                   return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
               }))
            return i;
    }
    return std::nullopt;
}

}  // namespace

int Runner::Import(std::vector<std::string> args) {
    Options o;
    if (std::optional<int> done = Parse(kImport, std::move(args), o))
        return *done;
    if (o.operands.empty())
        return ShowUsage({"import", "missing FILE"});
    if (o.operands.size() > 1)
        return ShowUsage({"import", "takes one FILE, not " + std::to_string(o.operands.size())});

    Begin(o.quiet);
    const std::string &source = o.operands.front();
    const std::string name = InputName(source);
    // The whole file first: a file that is not CSV, or lacks a column, changes nothing at all.
    const Result<std::string> text = ReadInput(source);
    if (!text) {
        Fail(name, text.error().Message());
        return End();
    }
    const CsvTable csv = ParseCsv(*text);
    if (!csv.error.empty()) {
        Fail(name, csv.error);
        return End();
    }
    if (csv.rows.empty()) {
        Fail(name, "no header row");
        return End();
    }
    const std::vector<std::string> &header = csv.rows.front().fields;
    const std::optional<std::size_t> pathColumn = Column(header, "path");
    const std::optional<std::size_t> textColumn = Column(header, "text");
    const std::optional<std::size_t> versionColumn = Column(header, "version");
    if (!pathColumn || !textColumn) {
        Fail(name,
             std::string("the header row has no '") + (pathColumn ? "text" : "path") + "' column");
        return End();
    }
    const std::unique_ptr<WriteQueue> writes = Writes(o, csv.rows.size() - 1);
    for (std::size_t r = 1; r < csv.rows.size(); ++r) {
        const CsvRow &row = csv.rows[r];
        m_progress->Found();
        const std::size_t needed =
            std::max({*pathColumn, *textColumn, versionColumn.value_or(0)}) + 1;
        if (row.fields.size() < needed || row.fields[*pathColumn].empty()) {
            writes->Tell(name,
                         WriteOutcome::Failed(
                             "line " + std::to_string(row.line)
                             + (row.fields.size() < needed ? ": too few fields" : ": no path")));
            continue;
        }
        writes->Add(row.fields[*pathColumn],
                    [this, path = row.fields[*pathColumn],
                     wanted = Tag{row.fields[*textColumn],
                                  versionColumn ? row.fields[*versionColumn] : std::string()},
                     hasVersion = versionColumn.has_value(),
                     dryRun = o.dryRun] { return ImportRow(path, wanted, hasVersion, dryRun); });
    }
    writes->Finish();
    return End();
}

WriteOutcome Runner::ImportRow(const std::string &path, const Tag &wanted, bool hasVersion,
                               bool dryRun) {
    const bool clear = Untagged(wanted);
    if (!clear) {
        if (const std::string refusal = Refusal(wanted.text); !refusal.empty())
            return WriteOutcome::Failed(refusal);
    }
    const Result<Tag> now = TryReadTag(path, "");
    if (!now)
        return WriteOutcome::Failed(now.error().Message());
    // As its row says: the same text and version, or those a write would leave (the row's
    // text with 1.00), or, when the file has no version column, the same text.
    const bool same = clear ? Untagged(*now)
                            : now->text == wanted.text
                                  && (!hasVersion || now->version == wanted.version
                                      || now->version == kTagVersion);
    if (same)
        return {};
    if (!dryRun) {
        std::optional<Error> failed;
        if (clear) {
            if (const Result<bool> removed = RemoveProfileSection(path, kTagSection, kWaveOnly);
                !removed)
                failed = removed.error();
        } else if (const Result<Ok> written = TryWriteTag(path, wanted.text, kWaveOnly); !written) {
            failed = written.error();
        }
        if (failed)
            return WriteOutcome::Failed(failed->Message());
    }
    return WriteOutcome::Changed(*now, clear ? std::nullopt : std::optional<Tag>(wanted));
}

}  // namespace sondrix::cli
