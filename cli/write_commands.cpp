// The write commands: set, clear and import.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "csv.h"
#include "output.h"
#include "runner.h"
#include "sondrix/profile_file.h"
#include "sondrix/tagstore.h"
#include "walk.h"

namespace sondrix::cli {

namespace {

constexpr WriteOptions kWaveOnly{.waveOnly = true};

}  // namespace

void Runner::EachFile(const Options &o, const std::vector<std::string> &files,
                      const std::function<void(const std::string &)> &each) {
    const auto one = [&](const std::string &file) {
        m_progress->Found();
        each(file);
        m_progress->Done();
    };
    for (const std::string &file : files)
        one(file);
    if (o.filesFrom) {
        const Result<Ok> listed =
            ReadPathList(*o.filesFrom, o.null, [&](std::string &&file) { one(file); });
        if (!listed)
            Fail(InputName(*o.filesFrom), listed.error().Message());
    }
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
    EachFile(o, files, [&](const std::string &file) {
        if (!refusal.empty()) {
            Fail(file, refusal);
            return;
        }
        if (o.dryRun) {
            const Result<Tag> now = TryReadTag(file, "");
            if (!now)
                Fail(file, now.error().Message());
            else if (now->text != wanted.text || now->version != wanted.version)
                PrintChange(file, *now, &wanted);
            return;
        }
        if (const Result<Ok> written = TryWriteTag(file, text, kWaveOnly); !written)
            Fail(file, written.error().Message());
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
    EachFile(o, o.operands, [&](const std::string &file) {
        if (o.dryRun) {
            const Result<Tag> now = TryReadTag(file, "");
            if (!now)
                Fail(file, now.error().Message());
            else if (!Untagged(*now))
                PrintChange(file, *now, nullptr);
            return;
        }
        if (const Result<bool> removed = RemoveProfileSection(file, kTagSection, kWaveOnly);
            !removed)
            Fail(file, removed.error().Message());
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
    for (std::size_t r = 1; r < csv.rows.size(); ++r) {
        const CsvRow &row = csv.rows[r];
        m_progress->Found();
        const std::size_t needed =
            std::max({*pathColumn, *textColumn, versionColumn.value_or(0)}) + 1;
        if (row.fields.size() < needed || row.fields[*pathColumn].empty()) {
            Fail(name, "line " + std::to_string(row.line)
                           + (row.fields.size() < needed ? ": too few fields" : ": no path"));
            m_progress->Done();
            continue;
        }
        const std::string &path = row.fields[*pathColumn];
        const Tag wanted{row.fields[*textColumn],
                         versionColumn ? row.fields[*versionColumn] : std::string()};
        ImportRow(path, wanted, versionColumn.has_value(), o.dryRun);
        m_progress->Done();
    }
    return End();
}

void Runner::ImportRow(const std::string &path, const Tag &wanted, bool hasVersion, bool dryRun) {
    const bool clear = Untagged(wanted);
    if (!clear) {
        if (const std::string refusal = Refusal(wanted.text); !refusal.empty()) {
            Fail(path, refusal);
            return;
        }
    }
    const Result<Tag> now = TryReadTag(path, "");
    if (!now) {
        Fail(path, now.error().Message());
        return;
    }
    // As its row says: the same text and version, or those a write would leave (the row's
    // text with 1.00), or, when the file has no version column, the same text.
    const bool same = clear ? Untagged(*now)
                            : now->text == wanted.text
                                  && (!hasVersion || now->version == wanted.version
                                      || now->version == kTagVersion);
    if (same)
        return;
    if (!dryRun) {
        std::optional<Error> failed;
        if (clear) {
            if (const Result<bool> removed = RemoveProfileSection(path, kTagSection, kWaveOnly);
                !removed)
                failed = removed.error();
        } else if (const Result<Ok> written = TryWriteTag(path, wanted.text, kWaveOnly); !written) {
            failed = written.error();
        }
        if (failed) {
            Fail(path, failed->Message());
            return;
        }
    }
    PrintChange(path, *now, clear ? nullptr : &wanted);
}

}  // namespace sondrix::cli
