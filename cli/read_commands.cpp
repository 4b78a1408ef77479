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
    return ReadFiles(o, o.operands, plan);
}

int Runner::ReadFiles(const Options &o, const std::vector<std::string> &paths,
                      const ReadPlan &plan) {
    Begin(o.quiet);
    Table table(*m_out);
    if (plan.format == Format::kCsv)
        m_out->Write("path,size,text,version\r\n");

    TagReader::Hooks hooks;
    // On the pool's threads, beside the read, which costs far more.
    if (plan.untagged)
        hooks.select = [](const Tag &tag) { return Untagged(tag); };
    else if (plan.matcher)
        hooks.select = [&plan](const Tag &tag) {
            return !Untagged(tag) && plan.matcher->Matches(tag.text);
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
    TagReader reader(o.threads != 0 ? o.threads : DefaultThreads(), o.recursive, hooks);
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
    table.Finish();
    return End();
}

void Runner::Print(const FileTag &file, const ReadPlan &plan, Table &table) {
    std::string &out = m_out->buffer();
    switch (plan.format) {
        case Format::kTable:
            table.Row(file.path, file.size, file.tag.version, file.tag.text);
            return;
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
            out += "\r\n";
            break;
        }
    }
    m_out->Written();
}

}  // namespace sondrix::cli
