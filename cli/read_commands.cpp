// The read commands: show, find and export.
#include <filesystem>
#include <string>
#include <vector>

#include "spreadsheet.h"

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

int Runner::Show(Options &o) {
    if (o.operands.empty() && !o.filesFrom)
        return ShowUsage({"show", "missing PATH"});
    if (o.null && !o.filesFrom)
        return ShowUsage({"show", "-0 needs --files-from"});
    ReadPlan plan;
    plan.format = o.json ? Format::kJson : Format::kTable;
    plan.other = o.other;
    return ReadFiles(o, o.operands, plan);
}

int Runner::Find(Options &o) {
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
            return ShowUsage({"find", error});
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
    // As grep: whether anything matched, unless something could not be read.
    const int status = ReadFiles(o, paths, plan);
    if (status != 0)
        return 2;
    return m_matched ? 0 : 1;
}

int Runner::Export(Options &o) {
    if (o.operands.empty() && !o.filesFrom)
        return ShowUsage({"export", "missing PATH"});
    if (o.null && !o.filesFrom)
        return ShowUsage({"export", "-0 needs --files-from"});
    if (o.spreadsheet && o.format != "csv")
        return ShowUsage({"export", "--spreadsheet is a form of CSV, not of " + o.format});
    ReadPlan plan;
    plan.format = o.format == "csv" ? Format::kCsv : Format::kJson;
    plan.other = o.other;
    plan.spreadsheet = o.spreadsheet;
    if (o.absolute) {
        std::error_code ec;
        plan.folder = std::filesystem::current_path(ec).string();
        if (ec) {
            Begin(o.quiet);
            Fail("the current folder", ErrorFromErrno(ec.value(), "").Message());
            return End();
        }
    }
    return ReadFiles(o, o.operands, plan);
}

int Runner::ReadFiles(const Options &o, const std::vector<std::string> &paths,
                      const ReadPlan &plan) {
    Begin(o.quiet);
    Table table(*m_out);
    if (plan.format == Format::kCsv) {
        std::string header(plan.spreadsheet ? kSpreadsheetHeader : kCsvHeader);
        if (plan.other) {
            // The other fields' columns after ours, before the CR LF that ends the row.
            header.resize(header.size() - 2);
            for (const std::string_view name : fields::kFieldNames)
                (header += ',') += name;
            header += "\r\n";
        }
        m_out->Write(header);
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
        m_matched = m_matched || file.selected;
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
    const std::optional<ListFault> fault = ReadAll(reader, o, paths);
    table.Finish();
    const int status = End();
    if (fault && fault->usage)
        return ListUsage(*o.filesFrom, *fault);
    return status;
}

std::optional<ListFault> Runner::ReadAll(TagReader &reader, const Options &o,
                                         const std::vector<std::string> &paths) {
    for (const std::string &path : paths)
        reader.Read(path);
    std::optional<ListFault> fault;
    if (o.filesFrom) {
        const std::string list = InputName(*o.filesFrom);
        fault = ReadPathList(
            *o.filesFrom, o.null, [&](std::string &&path) { reader.Read(std::move(path)); },
            [&](std::size_t line) {
                reader.Refuse(list + ":" + std::to_string(line), std::string(kPathTooLong));
            },
            [&] { reader.Flush(); });
        reader.Finish();
        if (fault && !fault->usage)
            Fail(list, fault->message);
    }
    reader.Finish();
    return fault;
}

namespace {

// `path` from `folder` (absolute), "." names dropped: "./lib//a.wav" from /m is /m/lib/a.wav.
// ".." stays, as a link may lead elsewhere.
std::string Absolute(const std::string &folder, std::string_view path) {
    if (path.starts_with('/'))
        return std::string(path);
    std::string out = folder;
    while (!path.empty()) {
        const std::size_t slash = std::min(path.find('/'), path.size());
        const std::string_view name = path.substr(0, slash);
        if (!name.empty() && name != ".") {
            if (out.empty() || out.back() != '/')
                out += '/';
            out.append(name);
        }
        path.remove_prefix(std::min(slash + 1, path.size()));
    }
    return out;
}

}  // namespace

void Runner::Print(const FileTag &file, const ReadPlan &plan, Table &table) {
    std::string &out = m_out->buffer();
    if (!plan.folder.empty()) {
        FileTag absolute = file;
        absolute.path = Absolute(plan.folder, file.path);
        ReadPlan relative = plan;
        relative.folder.clear();
        Print(absolute, relative, table);
        return;
    }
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
                std::string shown = m_outTerminal && HoldsUnsafeForTerminal(value)
                                        ? ForTerminal(value)
                                        : std::string(value);
                AppendCsvField(out, plan.spreadsheet ? SpreadsheetText(shown) : shown);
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
