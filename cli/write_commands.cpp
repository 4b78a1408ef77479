// The write commands: set, clear, import and adopt.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "csv.h"
#include "jsonl.h"
#include "output.h"
#include "pool.h"
#include "reader.h"
#include "runner.h"
#include "sondrix/profile_file.h"
#include "sondrix/tagstore.h"
#include "spreadsheet.h"
#include "walk.h"

namespace sondrix::cli {

namespace {

constexpr WriteOptions kWaveOnly{.waveOnly = true};

// How a write command writes: wave files only, with the mirror its options ask for.
WriteOptions Writing(const Options &o) {
    WriteOptions options = kWaveOnly;
    options.mirror = o.mirror;
    return options;
}

// A failed write's message, with the option that would let a mirror through.
std::string WriteFailure(const Error &error) {
    if (error.code == Errc::kFieldHoldsOther)
        return error.Message() + "; --mirror-force replaces it";
    return error.Message();
}
// Far more than the export of any library (a million files is about 150 MiB), and a bound on
// what a wrong FILE (a device, a disk image) can take before it is refused.
constexpr std::size_t kMaxInput = std::size_t{1} << 30;
constexpr std::size_t kMaxFirstLine = std::size_t{64} << 10;

// Why `text` cannot be a tag, or "" when it can; the same for every file, so checked once.
std::string Refusal(std::string_view text) {
    if (const Result<Ok> check = CheckStorableValue(text); !check)
        return check.error().Message();
    return {};
}

std::string Fields(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " field" : " fields");
}

}  // namespace

std::optional<int> Runner::EachFile(const Options &o, const std::vector<std::string> &files,
                                    const std::function<void(const std::string &)> &each) {
    // The whole list first: a list that turns out not to be one (a find -print0 read as
    // lines) or that cannot be read to its end has written nothing.
    std::vector<std::string> listed;
    if (o.filesFrom) {
        const std::string list = InputName(*o.filesFrom);
        std::vector<std::size_t> tooLong;
        const std::optional<ListFault> fault = ReadPathList(
            *o.filesFrom, o.null, [&](std::string &&file) { listed.push_back(std::move(file)); },
            [&](std::size_t line) { tooLong.push_back(line); });
        if (fault && fault->usage)
            return ListUsage(*o.filesFrom, *fault);
        if (fault) {
            Fail(list, fault->message);
            return End();
        }
        for (const std::size_t line : tooLong)
            Fail(list + ":" + std::to_string(line), kPathTooLong);
    }
    const auto one = [&](const std::string &file) {
        m_progress->Found();
        each(file);
        m_progress->Done();
    };
    for (const std::string &file : files)
        one(file);
    for (const std::string &file : listed)
        one(file);
    return std::nullopt;
}

void Runner::PrintChange(std::string_view path, const Tag &from, const Tag *to,
                         std::string_view mark) {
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
    if (!mark.empty()) {
        out += " (";
        out += mark;
        out += ')';
    }
    out += '\n';
    m_out->Written();
}

int Runner::Set(Options &o) {
    if (o.operands.empty())
        return ShowUsage({"set", "missing TEXT"});
    const std::string text = o.operands.front();
    const std::vector<std::string> files(o.operands.begin() + 1, o.operands.end());
    if (files.empty() && !o.filesFrom)
        return ShowUsage({"set", "missing FILE"});
    if (o.null && !o.filesFrom)
        return ShowUsage({"set", "-0 needs --files-from"});
    if (o.mirror.force && !o.mirror.Any())
        return ShowUsage({"set", "--mirror-force needs --mirror"});

    Begin(o.quiet);
    // Refused before any file is touched: a text that would not read back whole is lost data.
    const std::string refusal = Refusal(text);
    const Tag wanted{text, std::string(kTagVersion)};
    if (const std::optional<int> stop = EachFile(o, files, [&](const std::string &file) {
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
            if (const Result<Ok> written = TryWriteTag(file, text, Writing(o)); !written)
                Fail(file, WriteFailure(written.error()));
        }))
        return *stop;
    return End();
}

int Runner::Clear(Options &o) {
    if (o.operands.empty() && !o.filesFrom)
        return ShowUsage({"clear", "missing FILE"});
    if (o.null && !o.filesFrom)
        return ShowUsage({"clear", "-0 needs --files-from"});

    Begin(o.quiet);
    if (const std::optional<int> stop = EachFile(o, o.operands, [&](const std::string &file) {
            if (o.dryRun) {
                const Result<Tag> now = TryReadTag(file, "");
                if (!now)
                    Fail(file, now.error().Message());
                else if (!Untagged(*now))
                    PrintChange(file, *now, nullptr);
                return;
            }
            if (const Result<bool> removed = TryClearTag(file, Writing(o)); !removed)
                Fail(file, removed.error().Message());
        }))
        return *stop;
    return End();
}

int Runner::Import(Options &o) {
    if (o.operands.empty())
        return ShowUsage({"import", "missing FILE"});
    if (o.operands.size() > 1)
        return ShowUsage({"import", "takes one FILE, not " + std::to_string(o.operands.size())});
    if (o.mirror.force && !o.mirror.Any())
        return ShowUsage({"import", "--mirror-force needs --mirror"});
    m_writing = Writing(o);
    if (o.delimiter != 0 && o.format != "csv")
        return ShowUsage({"import", "--delimiter is for CSV, not for " + o.format});

    Begin(o.quiet);
    const std::string &source = o.operands.front();
    const std::string name = InputName(source);
    // The whole file first: a file that is not an export, or lacks a column, changes nothing.
    std::string text;
    std::string reason;
    if (!ReadInput(source, kMaxInput, kMaxFirstLine, text, reason)) {
        Fail(name, reason);
        return End();
    }
    m_imported.clear();
    if (o.format == "jsonl")
        ImportJsonLines(o, name, text);
    else
        ImportCsv(o, name, text);
    return End();
}

void Runner::ImportCsv(const Options &o, const std::string &name, std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    const char delimiter = o.delimiter != 0 ? o.delimiter : FindDelimiter(text);
    std::optional<CsvRow> header;
    const std::string broken = ParseCsv(text, delimiter, [&](CsvRow &&row) {
        if (!header)
            header = std::move(row);
    });
    if (!broken.empty()) {
        Fail(name, broken);
        return;
    }
    if (!header) {
        Fail(name, "no header row");
        return;
    }
    const int pathColumn = Column(header->fields, "path");
    const int textColumn = Column(header->fields, "text");
    const int versionColumn = Column(header->fields, "version");
    if (pathColumn < 0 || textColumn < 0) {
        Fail(name, std::string("the header row has no '") + (pathColumn >= 0 ? "text" : "path")
                       + "' column");
        return;
    }
    // An export --spreadsheet not yet opened by a spreadsheet, or one saved with its
    // formulas: its header says so, and each field in that form is the text inside it.
    const bool spreadsheetForm =
        FromSpreadsheetText(Trimmed(header->fields[static_cast<std::size_t>(pathColumn)]))
            .has_value();
    const auto cell = [&](const CsvRow &row, int column) {
        const std::string &field = row.fields[static_cast<std::size_t>(column)];
        if (spreadsheetForm)
            if (std::optional<std::string> inside = FromSpreadsheetText(field))
                return *inside;
        return field;
    };
    bool first = true;
    ParseCsv(text, delimiter, [&](CsvRow &&row) {
        if (first) {
            first = false;
            return;
        }
        // Rows of nothing (a spreadsheet's emptied row), and the header again (exports
        // joined with cat), are no rows for a file.
        if (std::all_of(row.fields.begin(), row.fields.end(),
                        [](const std::string &f) { return f.empty(); })
            || row.fields == header->fields)
            return;
        m_progress->Found();
        if (row.fields.size() != header->fields.size()) {
            Fail(name + ":" + std::to_string(row.line),
                 Fields(row.fields.size()) + ", the header has "
                     + std::to_string(header->fields.size()));
        } else {
            const Tag wanted{cell(row, textColumn),
                             versionColumn >= 0 ? cell(row, versionColumn) : std::string()};
            ImportRow({name, row.line, versionColumn >= 0, !o.force, o.dryRun},
                      cell(row, pathColumn), wanted);
        }
        m_progress->Done();
    });
}

void Runner::ImportJsonLines(const Options &o, const std::string &name, std::string_view text) {
    const auto eachLine = [&](const std::function<void(std::size_t, std::string_view)> &each) {
        std::size_t number = 1;
        for (std::size_t at = 0; at < text.size(); ++number) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            std::string_view line = text.substr(at, end - at);
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            if (line.find_first_not_of(" \t") != std::string_view::npos)
                each(number, line);
            at = end + 1;
        }
    };
    std::string broken;
    eachLine([&](std::size_t number, std::string_view line) {
        std::string error;
        if (broken.empty() && !ParseJsonObject(line, &error))
            broken = "line " + std::to_string(number) + ": " + error;
    });
    if (!broken.empty()) {
        Fail(name, broken);
        return;
    }
    eachLine([&](std::size_t number, std::string_view line) {
        m_progress->Found();
        std::string error;
        std::map<std::string, std::string> members = *ParseJsonObject(line, &error);
        const std::string where = name + ":" + std::to_string(number);
        std::optional<std::string> path;
        // The exact bytes of a name that is not UTF-8; "path" then holds U+FFFD for them.
        if (const auto bytes = members.find("path_base64"); bytes != members.end()) {
            path = DecodeBase64(bytes->second);
            if (!path)
                Fail(where, "path_base64 is not base64");
        } else if (const auto p = members.find("path"); p != members.end()) {
            path = p->second;
        } else {
            Fail(where, "no path");
        }
        const auto textMember = members.find("text");
        if (path && textMember == members.end())
            Fail(where, "no text");
        else if (path) {
            const auto version = members.find("version");
            const Tag wanted{textMember->second,
                             version != members.end() ? version->second : std::string()};
            ImportRow({name, number, version != members.end(), false, o.dryRun}, *path, wanted);
        }
        m_progress->Done();
    });
}

void Runner::ImportRow(const ImportPlace &at, const std::string &path, const Tag &wanted) {
    const std::string where = std::string(at.input) + ":" + std::to_string(at.line);
    if (path.empty()) {
        Fail(where, "no path");
        return;
    }
    if (path.find('\0') != std::string::npos) {
        Fail(where, "the path holds a NUL byte, which no path can");
        return;
    }
    if (path.size() > kMaxPathBytes) {
        Fail(where, kPathTooLong);
        return;
    }
    // One row for each file, whatever path names it ("./a.wav", "a.wav", a hard link): a
    // second would undo the first, and which was meant cannot be known.
    struct stat st {};
    const std::string identity = stat(path.c_str(), &st) == 0
                                     ? std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)
                                     : "/" + path;
    if (const auto [first, fresh] = m_imported.emplace(identity, at.line); !fresh) {
        Fail(where,
             "a second row for this file; the one on line " + std::to_string(first->second)
                 + " stands",
             path);
        return;
    }
    const bool clear = Untagged(wanted);
    if (!clear) {
        if (const std::string refusal = Refusal(wanted.text); !refusal.empty()) {
            Fail(where, refusal, path);
            return;
        }
    }
    const Result<Tag> now = TryReadTag(path, "");
    if (!now) {
        std::string reason = now.error().Message();
        if (now.error().code == Errc::kNotFound && !path.starts_with('/')) {
            std::error_code ec;
            reason += " (paths are taken from the current folder, "
                      + std::filesystem::current_path(ec).string() + ")";
        }
        Fail(where, reason, path);
        return;
    }
    // As its row says: the same text and version, or those a write would leave (the row's
    // text with 1.00), or, when the file has no version column, the same text.
    const bool same = clear ? Untagged(*now)
                            : now->text == wanted.text
                                  && (!at.hasVersion || now->version == wanted.version
                                      || now->version == kTagVersion);
    if (same)
        return;
    if (at.checkSpreadsheet && !clear && !Untagged(*now)) {
        if (const std::optional<std::string> damage = SpreadsheetChange(now->text, wanted.text)) {
            if (at.dryRun)
                PrintChange(path, *now, &wanted, "looks changed by a spreadsheet");
            Fail(where, *damage);
            return;
        }
    }
    if (!at.dryRun) {
        std::optional<Error> failed;
        if (clear) {
            if (const Result<bool> removed = TryClearTag(path, m_writing); !removed)
                failed = removed.error();
        } else if (const Result<Ok> written = TryWriteTag(path, wanted.text, m_writing); !written) {
            failed = written.error();
        }
        if (failed) {
            Fail(where, WriteFailure(*failed), path);
            return;
        }
    }
    PrintChange(path, *now, clear ? nullptr : &wanted);
}

int Runner::Adopt(Options &o) {
    if (o.operands.empty() && !o.filesFrom)
        return ShowUsage({"adopt", "missing FILE"});
    if (o.null && !o.filesFrom)
        return ShowUsage({"adopt", "-0 needs --files-from"});
    if (o.from.empty())
        o.from.assign(kDefaultAdoptFrom.begin(), kDefaultAdoptFrom.end());

    Begin(o.quiet);
    // Tags and fields are read on the pool, each file under one lock; the writes follow on
    // this thread in the order of the files.
    TagReader::Hooks hooks;
    hooks.emit = [&](FileTag &&file) {
        if (!file.reason.empty())
            Fail(file.path, file.reason);
        else
            AdoptFile(file, o);
    };
    hooks.found = [this] { m_progress->Found(); };
    hooks.done = [this] { m_progress->Done(); };
    hooks.idle = [this] { m_progress->Tick(); };
    TagReader reader(DefaultThreads(), o.recursive, true, hooks);
    const std::optional<ListFault> fault = ReadAll(reader, o, o.operands);
    const int status = End();
    if (fault && fault->usage)
        return ListUsage(*o.filesFrom, *fault);
    return status;
}

void Runner::AdoptFile(const FileTag &file, const Options &o) {
    if (!Untagged(file.tag) && !o.force)
        return;
    // The first field in the order asked for that holds a text; an empty one gives none.
    const auto chosen = std::find_if(o.from.begin(), o.from.end(), [&](fields::Field f) {
        return file.other[f] && !file.other[f]->empty();
    });
    if (chosen == o.from.end())
        return;
    const Tag wanted{*file.other[*chosen], std::string(kTagVersion)};
    if (file.tag.text == wanted.text && file.tag.version == wanted.version)
        return;
    if (const std::string refusal = Refusal(wanted.text); !refusal.empty()) {
        Fail(file.path, std::string(fields::FieldName(*chosen)) + ": " + refusal);
        return;
    }
    if (!o.dryRun) {
        if (const Result<Ok> written = TryWriteTag(file.path, wanted.text, kWaveOnly); !written) {
            Fail(file.path, written.error().Message());
            return;
        }
    }
    PrintChange(file.path, file.tag, &wanted);
}

}  // namespace sondrix::cli
