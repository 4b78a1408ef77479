// The read commands: show, find and export.
#include <string>
#include <vector>

#include "match.h"
#include "output.h"
#include "pool.h"
#include "reader.h"
#include "runner.h"
#include "sondrix/text_codec.h"
#include "table.h"
#include "walk.h"

namespace sondrix::cli {
namespace {

// Whether field `f` is one the file's tag says a mirror wrote, and it holds another text now:
// another program, or a set without the mirror, changed one side.
bool Diverged(const FileTag &file, std::size_t f) {
    return file.other.mirrored[f] && file.other.texts[f] != file.tag.text;
}

}  // namespace

int Runner::Show(std::vector<std::string> args) {
    Options o;
    if (std::optional<int> done = Parse(kShow, std::move(args), o))
        return *done;
    if (o.operands.empty() && !o.filesFrom)
        return ShowUsage({"show", "missing PATH"});
    if (o.null && !o.filesFrom)
        return ShowUsage({"show", "-0 needs --files-from"});
    ReadPlan plan;
    plan.format = o.json ? Format::kJson : Format::kTable;
    plan.other = o.other;
    return ReadFiles(o, o.operands, plan);
}

int Runner::Find(std::vector<std::string> args) {
    Options o;
    if (std::optional<int> done = Parse(kFind, std::move(args), o))
        return *done;
    if (o.untagged && (o.ignoreCase || o.extended))
        return ShowUsage({"find", "--untagged takes no PATTERN, so -i and -E do not apply"});
    if (o.list && o.json)
        return ShowUsage({"find", "-l and --json do not go together"});
    if (o.null && !o.list && !o.filesFrom)
        return ShowUsage({"find", "-0 needs -l or --files-from"});
    if (o.untagged && o.in)
        return ShowUsage({"find", "--untagged takes no PATTERN, so --in does not apply"});
    if (o.list && o.other)
        return ShowUsage({"find", "-l shows only the paths, so --other does not apply"});
    std::vector<std::string> paths = o.operands;
    std::unique_ptr<Matcher> matcher;
    if (!o.untagged) {
        if (paths.empty())
            return ShowUsage({"find", "missing PATTERN"});
        std::string error;
        matcher = Matcher::Make(paths.front(), {o.ignoreCase, o.extended}, &error);
        if (!matcher)
            return ShowUsage({"find", "PATTERN is not a valid regular expression: " + error});
        paths.erase(paths.begin());
    }
    if (paths.empty() && !o.filesFrom)
        return ShowUsage({"find", "missing PATH"});
    ReadPlan plan;
    plan.format = o.list ? Format::kList : o.json ? Format::kJson : Format::kTable;
    plan.nulList = o.null;
    plan.matcher = matcher.get();
    plan.untagged = o.untagged;
    plan.other = o.other;
    if (o.in)
        plan.in = *o.in;
    return ReadFiles(o, paths, plan);
}

int Runner::Export(std::vector<std::string> args) {
    Options o;
    if (std::optional<int> done = Parse(kExport, std::move(args), o))
        return *done;
    if (o.operands.empty() && !o.filesFrom)
        return ShowUsage({"export", "missing PATH"});
    if (o.null && !o.filesFrom)
        return ShowUsage({"export", "-0 needs --files-from"});
    ReadPlan plan;
    plan.format = o.format == "csv" ? Format::kCsv : Format::kJson;
    plan.other = o.other;
    return ReadFiles(o, o.operands, plan);
}

int Runner::ReadFiles(const Options &o, const std::vector<std::string> &paths,
                      const ReadPlan &plan) {
    Begin(o.quiet);
    Table table(*m_out);
    if (plan.format == Format::kCsv) {
        std::string header = "path,size,text,version";
        if (plan.other) {
            for (const std::string_view name : fields::kFieldNames)
                (header += ',') += name;
        }
        m_out->Write(header + "\r\n");
    }

    TagReader::Hooks hooks;
    // On the pool's threads, beside the read, which costs far more.
    if (plan.untagged)
        hooks.select = [](const Tag &tag, const fields::OtherFields &) { return Untagged(tag); };
    else if (plan.matcher)
        hooks.select = [&plan](const Tag &tag, const fields::OtherFields &other) {
            if (plan.in.sondrix && !Untagged(tag) && plan.matcher->Matches(tag.text))
                return true;
            for (std::size_t f = 0; f < fields::kFieldCount; ++f) {
                if (plan.in.other[f] && other.texts[f] && plan.matcher->Matches(*other.texts[f]))
                    return true;
            }
            return false;
        };
    hooks.emit = [&](FileTag &&file) {
        if (!file.reason.empty())
            Fail(file.path, file.reason);
        else if (file.selected)
            Print(file, plan, table);
    };
    hooks.found = [this] { m_progress->Found(); };
    hooks.done = [this] { m_progress->Done(); };
    hooks.idle = [this] {
        if (m_outTerminal)
            m_out->Flush();
        m_progress->Tick();
    };
    TagReader reader(o.threads != 0 ? o.threads : DefaultThreads(), o.recursive,
                     plan.other || plan.in.AnyOther(), hooks);
    ReadAll(reader, o, paths);
    table.Finish();
    return End();
}

void Runner::ReadAll(TagReader &reader, const Options &o, const std::vector<std::string> &paths) {
    for (const std::string &path : paths)
        reader.Read(path);
    if (o.filesFrom) {
        const Result<Ok> listed = ReadPathList(
            *o.filesFrom, o.null, [&](std::string &&path) { reader.Read(std::move(path)); },
            [&] { reader.Flush(); });
        reader.Finish();
        if (!listed)
            Fail(InputName(*o.filesFrom), listed.error().Message());
    }
    reader.Finish();
}

void Runner::Print(const FileTag &file, const ReadPlan &plan, Table &table) {
    std::string &out = m_out->buffer();
    switch (plan.format) {
        case Format::kTable: {
            std::vector<Table::Note> notes;
            std::vector<std::string> labels;
            labels.reserve(fields::kFieldCount);
            if (plan.other) {
                for (std::size_t f = 0; f < fields::kFieldCount; ++f) {
                    if (!file.other.texts[f])
                        continue;
                    labels.push_back(std::string(fields::kFieldNames[f])
                                     + (Diverged(file, f) ? " (diverged)" : ""));
                    notes.push_back({labels.back(), *file.other.texts[f]});
                }
            }
            table.Row(file.path, file.size, file.tag.version, file.tag.text, notes);
            return;
        }
        case Format::kList:
            AppendShown(out, file.path, m_outTerminal);
            out += plan.nulList ? '\0' : '\n';
            break;
        case Format::kJson:
            out += "{\"path\": ";
            AppendJsonString(out, file.path);
            // JSON strings hold text, not bytes: a name that is not UTF-8 also gets its bytes,
            // so that a script can open the very file.
            if (!codec::IsValidUtf8(file.path)) {
                out += ", \"path_base64\": \"";
                AppendBase64(out, file.path);
                out += '"';
            }
            out += ", \"size\": ";
            AppendNumber(out, file.size);
            out += ", \"text\": ";
            AppendJsonString(out, file.tag.text);
            out += ", \"version\": ";
            AppendJsonString(out, file.tag.version);
            if (plan.other) {
                // Only the fields present: an absent field is told from an empty one.
                out += ", \"other\": {";
                bool first = true;
                for (std::size_t f = 0; f < fields::kFieldCount; ++f) {
                    if (!file.other.texts[f])
                        continue;
                    out += first ? "" : ", ";
                    first = false;
                    AppendJsonString(out, fields::kFieldNames[f]);
                    out += ": ";
                    AppendJsonString(out, *file.other.texts[f]);
                }
                out += '}';
                // The fields a mirror wrote that no longer hold the tag's text.
                std::string diverged;
                for (std::size_t f = 0; f < fields::kFieldCount; ++f) {
                    if (!Diverged(file, f))
                        continue;
                    diverged += diverged.empty() ? "" : ", ";
                    AppendJsonString(diverged, fields::kFieldNames[f]);
                }
                if (!diverged.empty())
                    out += ", \"diverged\": [" + diverged + ']';
            }
            out += "}\n";
            break;
        case Format::kCsv: {
            // Exact bytes for a file or a pipe; on a terminal, for eyes, quoted as elsewhere.
            const auto field = [&](std::string_view value) {
                if (m_outTerminal && HoldsUnsafeForTerminal(value))
                    AppendCsvField(out, ForTerminal(value));
                else
                    AppendCsvField(out, value);
            };
            field(file.path);
            out += ',';
            AppendNumber(out, file.size);
            out += ',';
            field(file.tag.text);
            out += ',';
            field(file.tag.version);
            if (plan.other) {
                for (const std::optional<std::string> &text : file.other.texts) {
                    out += ',';
                    field(text ? *text : std::string_view());
                }
            }
            out += "\r\n";
            break;
        }
    }
    m_out->Written();
}

}  // namespace sondrix::cli
