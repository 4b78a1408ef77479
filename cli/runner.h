// The runner of sondrix-tag: one command line, its output and its messages, and the exit status.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "options.h"
#include "output.h"
#include "progress.h"
#include "sondrix/tagstore.h"
#include "walk.h"

namespace sondrix::cli {

class Matcher;
class Table;
class TagReader;
struct FileTag;

enum class Format { kTable, kJson, kList, kCsv };

// What a read command does with each file.
struct ReadPlan {
    Format format = Format::kTable;
    bool nulList = false;              // -l -0
    const Matcher *matcher = nullptr;  // find PATTERN
    bool untagged = false;             // find --untagged
    bool spreadsheet = false;          // export --spreadsheet
    std::string folder;                // export --absolute: the current folder
    bool other = false;                // --other: the other programs' fields shown too
    FieldChoice in{.sondrix = true};   // find: what PATTERN is matched against
};

// The reason for a list entry or an input field longer than any path.
inline constexpr std::string_view kPathTooLong = "longer than any path (4095 bytes at most)";

inline bool Untagged(const Tag &tag) {
    return tag.text.empty() && tag.version.empty();
}

class Runner {
public:
    Runner(std::ostream &out, std::ostream &err, bool outTerminal, bool errTerminal)
        : m_outStream(out), m_err(err), m_outTerminal(outTerminal), m_errTerminal(errTerminal) {}

    int Run(int argc, char **argv);

private:
    struct CommandRow;
    static const CommandRow kCommands[];

    int ShowUsage(const Usage &usage);
    int ListUsage(const std::string &list, const ListFault &fault);
    // "sondrix-tag: WHERE: reason", or with `file` "sondrix-tag: WHERE: FILE: reason".
    void Fail(std::string_view where, std::string_view reason, std::string_view file = {});
    void Begin(bool quiet);
    int End();

    int Show(Options &o);
    int Find(Options &o);
    int Export(Options &o);
    int ReadFiles(const Options &o, const std::vector<std::string> &paths, const ReadPlan &plan);
    void Print(const FileTag &file, const ReadPlan &plan, Table &table);
    // Hands the paths named and those of --files-from to `reader`, and waits for the last;
    // what stopped the list, if anything did.
    std::optional<ListFault> ReadAll(TagReader &reader, const Options &o,
                                     const std::vector<std::string> &paths);

    int Set(Options &o);
    int Clear(Options &o);
    int Import(Options &o);
    // Where an import row came from, and what it may do.
    struct ImportPlace {
        std::string_view input;  // the export's name
        std::size_t line = 0;
        bool hasVersion = false;        // the export has a version column
        bool checkSpreadsheet = false;  // refuse a text a spreadsheet seems to have changed
        bool dryRun = false;
    };

    // Runs `each` on `files`, then on the files of --files-from; the exit status when the
    // list stops the command before any file is touched.
    std::optional<int> EachFile(const Options &o, const std::vector<std::string> &files,
                                const std::function<void(const std::string &)> &each);
    void PrintChange(std::string_view path, const Tag &from, const Tag *to,
                     std::string_view mark = {});
    void ImportCsv(const Options &o, const std::string &name, std::string_view text);
    void ImportJsonLines(const Options &o, const std::string &name, std::string_view text);
    void ImportRow(const ImportPlace &at, const std::string &path, const Tag &wanted);
    int Adopt(Options &o);
    void AdoptFile(const FileTag &file, const Options &o);

    std::ostream &m_outStream;
    std::ostream &m_err;
    bool m_outTerminal;
    bool m_errTerminal;
    std::unique_ptr<Output> m_out;
    std::unique_ptr<Progress> m_progress;
    bool m_failed = false;
    bool m_matched = false;                         // find: a file was selected
    std::map<std::string, std::size_t> m_imported;  // import: each file's first line
    WriteOptions m_writing;                         // import: how each row is written
};

}  // namespace sondrix::cli
