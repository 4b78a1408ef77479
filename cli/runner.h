// The runner of sondrix-tag: one command line, its output and its messages, and the exit status.
#pragma once

#include <functional>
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

namespace sondrix::cli {

class Matcher;
class Table;
struct FileTag;

enum class Format { kTable, kJson, kList, kCsv };

// What a read command does with each file.
struct ReadPlan {
    Format format = Format::kTable;
    bool nulList = false;              // -l -0
    const Matcher *matcher = nullptr;  // find PATTERN
    bool untagged = false;             // find --untagged
};

inline bool Untagged(const Tag &tag) {
    return tag.text.empty() && tag.version.empty();
}

class Runner {
public:
    Runner(std::ostream &out, std::ostream &err, bool outTerminal, bool errTerminal)
        : m_outStream(out), m_err(err), m_outTerminal(outTerminal), m_errTerminal(errTerminal) {}

    int Run(int argc, char **argv);

private:
    int ShowUsage(const Usage &usage);
    std::optional<int> Parse(const Command &command, std::vector<std::string> args, Options &o);
    void Fail(std::string_view path, std::string_view reason);
    void Begin(bool quiet);
    int End();

    int Show(std::vector<std::string> args);
    int Find(std::vector<std::string> args);
    int Export(std::vector<std::string> args);
    int ReadFiles(const Options &o, const std::vector<std::string> &paths, const ReadPlan &plan);
    void Print(const FileTag &file, const ReadPlan &plan, Table &table);

    int Set(std::vector<std::string> args);
    int Clear(std::vector<std::string> args);
    int Import(std::vector<std::string> args);
    void EachFile(const Options &o, const std::vector<std::string> &files,
                  const std::function<void(const std::string &)> &each);
    void PrintChange(std::string_view path, const Tag &from, const Tag *to);
    void ImportRow(const std::string &path, const Tag &wanted, bool hasVersion, bool dryRun);

    std::ostream &m_outStream;
    std::ostream &m_err;
    bool m_outTerminal;
    bool m_errTerminal;
    std::unique_ptr<Output> m_out;
    std::unique_ptr<Progress> m_progress;
    bool m_failed = false;
};

}  // namespace sondrix::cli
