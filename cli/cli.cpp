// The commands of sondrix-tag over the tag store: options, then each file with its own error.
#include "cli.h"

#include <getopt.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "csv.h"
#include "help.h"
#include "match.h"
#include "output.h"
#include "pool.h"
#include "progress.h"
#include "reader.h"
#include "sondrix/profile_file.h"
#include "sondrix/tagstore.h"
#include "sondrix/text_codec.h"
#include "table.h"
#include "walk.h"

namespace sondrix::cli {
namespace {

// Turns a command line into tag reads or writes and an exit status: 0 for success, 1 when
// something failed, 2 for wrong usage. RunCli makes a Runner, whose Run reads the options before
// the command and hands the rest to that command's method, which parses its own options and checks
// them before Begin creates the output and the progress line. Reads go through a TagReader and its
// threads to Print; set, clear and import take their files one after another. A failing file goes
// to Fail, which records it and lets the run go on, and End flushes and picks the status.
constexpr std::string_view kProgram = "sondrix-tag";
constexpr unsigned kMaxThreads = 1024;

// Long options without a short form.
enum LongOnly : int {
    // Starts above the range of a character, so that these values cannot meet a short option's
    // letter in the switch of ParseOptions.
    kJson = 256,
    kFilesFrom,
    kUntagged,
    kFormat,
    kVersionOption,
};

// A usage error on its way to ShowUsage. The parser returns it instead of printing, so that the
// wording around it and the exit status 2 are settled in one place.
struct Usage {
    std::string command;  // "" for the program itself
    std::string reason;
};

// What the options of every command may set; each command takes only its own.
struct Options {
    bool help = false;
    bool version = false;
    bool recursive = false;
    bool json = false;
    bool null = false;
    bool quiet = false;
    bool dryRun = false;
    bool ignoreCase = false;
    bool extended = false;
    bool list = false;
    bool untagged = false;
    // Empty means the option was not given, which the commands test to tell whether paths may
    // still come from a list.
    std::optional<std::string> filesFrom;
    std::string format = "csv";
    unsigned threads = 0;  // 0: DefaultThreads()
    std::vector<std::string> operands;
};

// The option getopt_long just stopped at, as the user wrote it: "--name" of "--name=value", or
// "-x" of a bundle "-rx".
std::string OptionName(const std::string &arg) {
    // "--format=xml" gives "--format"; without a "=" find returns npos and substr keeps the whole
    // word.
    if (arg.rfind("--", 0) == 0)
        return arg.substr(0, arg.find('='));
    std::string name = "-";
    name.push_back(static_cast<char>(optopt));
    return name;
}

// Parses `args` (args[0] is the command's name) with getopt_long, which bundles short options
// (-rq), takes "--opt=value" and "-j4", permutes options after operands and stops at "--".
std::optional<Usage> ParseOptions(const std::string &command, std::vector<std::string> args,
                                  const char *shortOptions, const option *longOptions, Options &o) {
    // getopt_long reorders these pointers, not the strings in args. They point into args, so args
    // must stay unchanged until the operands have been copied out.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    // Ends the array with a null pointer, as main's argv does; argc leaves it out.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size());
    // getopt keeps its state in globals: optind 0 starts it afresh; opterr 0 leaves the
    // messages to us.
    optind = 0;
    opterr = 0;
    for (;;) {
        const int c = getopt_long(argc, argv.data(), shortOptions, longOptions, nullptr);
        if (c == -1)
            break;
        const std::string arg = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        switch (c) {
            case 'h':
                // As soon as it is seen, as GNU tools do; what follows is left unread.
                o.help = true;
                // What is left goes into the operands so that Run can refuse "--help extra";
                // Parse, for a command's help, ignores it. The end is argv.begin() + argc, which
                // keeps the closing null pointer out.
                o.operands.assign(argv.begin() + optind, argv.begin() + argc);
                return std::nullopt;
            case kVersionOption:
                o.version = true;
                break;
            case 'r':
                o.recursive = true;
                break;
            case '0':
                o.null = true;
                break;
            case 'q':
                o.quiet = true;
                break;
            case 'n':
                o.dryRun = true;
                break;
            case 'i':
                o.ignoreCase = true;
                break;
            case 'E':
                o.extended = true;
                break;
            case 'l':
                o.list = true;
                break;
            case kJson:
                o.json = true;
                break;
            case kUntagged:
                o.untagged = true;
                break;
            case kFilesFrom:
                // optarg is not null here, as the option is declared with required_argument. Given
                // twice, the later value replaces the earlier.
                o.filesFrom = optarg;
                break;
            case kFormat:
                o.format = optarg;
                // Refused here, so that Export can take whatever is not "csv" as JSON lines.
                if (o.format != "csv" && o.format != "jsonl")
                    return Usage{command, "unknown format '" + o.format + "' (csv or jsonl)"};
                break;
            case 'j': {
                const std::string_view v = optarg;
                unsigned n = 0;
                // from_chars takes no blanks and no sign, and the end check refuses what follows
                // the digits: "8" passes, "4x" stops at the x, and a number too large for unsigned
                // sets ec. 0 is refused too, since a stored 0 means that no count was given.
                const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
                if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > kMaxThreads)
                    return Usage{command, "-j needs a number of threads from 1 to "
                                              + std::to_string(kMaxThreads) + ", not '"
                                              + std::string(v) + "'"};
                o.threads = n;
                break;
            }
            // getopt_long returns ':' for a missing value only because the short option string has
            // a ':' in front, after the "+" if there is one; otherwise it would return '?' and end
            // in the default case.
            case ':':
                return Usage{command, "option '" + OptionName(arg) + "' needs a value"};
            // optopt tells the long cases apart: getopt_long sets it to the option's own value for
            // "--json=1", which takes none, and to 0 for a name it does not know.
            default:
                // An unknown short option (maybe inside a bundle), an unknown or ambiguous
                // long one, or a long one given a value it does not take.
                if (optopt != 0 && arg.rfind("--", 0) == 0)
                    return Usage{command, "option '" + OptionName(arg) + "' takes no value"};
                return Usage{command, "unknown option '" + OptionName(arg) + "'"};
        }
    }
    // getopt has moved the operands behind the options in argv, not in args.
    o.operands.assign(argv.begin() + optind, argv.begin() + argc);
    // Success, also when no operand was given; how many are needed is for each command to check.
    return std::nullopt;
}

// The long options; each command's table takes those it has.
constexpr option kHelpOption{"help", no_argument, nullptr, 'h'};
// The last member repeats the short option's letter, so that "--recursive" and "-r" reach the same
// case in ParseOptions.
constexpr option kRecursiveOption{"recursive", no_argument, nullptr, 'r'};
constexpr option kFilesFromOption{"files-from", required_argument, nullptr, kFilesFrom};
constexpr option kNullOption{"null", no_argument, nullptr, '0'};
constexpr option kJobsOption{"jobs", required_argument, nullptr, 'j'};
constexpr option kQuietOption{"quiet", no_argument, nullptr, 'q'};
constexpr option kJsonOption{"json", no_argument, nullptr, kJson};
constexpr option kDryRunOption{"dry-run", no_argument, nullptr, 'n'};
// getopt_long finds the end of a table by this zero entry, so each table must close with it.
constexpr option kEnd{nullptr, 0, nullptr, 0};

const option kShowOptions[] = {kHelpOption, kRecursiveOption, kFilesFromOption, kNullOption,
                               kJobsOption, kQuietOption,     kJsonOption,      kEnd};
const option kFindOptions[] = {kHelpOption,
                               kRecursiveOption,
                               kFilesFromOption,
                               kNullOption,
                               kJobsOption,
                               kQuietOption,
                               kJsonOption,
                               {"ignore-case", no_argument, nullptr, 'i'},
                               {"extended-regexp", no_argument, nullptr, 'E'},
                               {"list", no_argument, nullptr, 'l'},
                               {"untagged", no_argument, nullptr, kUntagged},
                               kEnd};
const option kExportOptions[] = {kHelpOption,
                                 kRecursiveOption,
                                 kFilesFromOption,
                                 kNullOption,
                                 kJobsOption,
                                 kQuietOption,
                                 {"format", required_argument, nullptr, kFormat},
                                 kEnd};
// One table for both commands, whose short option strings are the same as well.
const option kSetClearOptions[] = {kHelpOption, kDryRunOption, kFilesFromOption,
                                   kNullOption, kQuietOption,  kEnd};
// No --files-from here: the paths come from the CSV file's own column.
const option kImportOptions[] = {kHelpOption, kDryRunOption, kQuietOption, kEnd};

// Ties a command's two option lists together. An option with both spellings must stand in
// shortOptions and in longOptions, or one of the spellings is refused as unknown.
struct Command {
    std::string_view name;
    const char *shortOptions;  // ":" first, so that a missing value is told from an unknown option
    const option *longOptions;
    std::string_view help;
};

// A ':' after a letter means that the option takes a value, so of these only j does.
const Command kShow{"show", ":hr0j:q", kShowOptions, kShowHelp};
const Command kFind{"find", ":hr0j:qiEl", kFindOptions, kFindHelp};
const Command kExport{"export", ":hr0j:q", kExportOptions, kExportHelp};
const Command kSet{"set", ":hn0q", kSetClearOptions, kSetHelp};
const Command kClear{"clear", ":hn0q", kSetClearOptions, kClearHelp};
const Command kImport{"import", ":hnq", kImportOptions, kImportHelp};

// kJson, one object on each line, serves both --json and export's jsonl.
enum class Format { kTable, kJson, kList, kCsv };

// What a read command does with each file.
struct ReadPlan {
    Format format = Format::kTable;
    bool nulList = false;              // -l -0
    // Borrowed: Find owns the matcher and keeps it until ReadFiles has returned.
    const Matcher *matcher = nullptr;  // find PATTERN
    bool untagged = false;             // find --untagged
};

// Both parts must be empty. A file with a version but an empty text therefore counts as tagged:
// --untagged passes over it, and import does not take such a row as a wish to clear.
bool Untagged(const Tag &tag) {
    return tag.text.empty() && tag.version.empty();
}

// Holds the state of one run. It keeps references to the two streams, which must outlive it, and
// nothing sets m_failed back, so each run needs a new Runner.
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
    // Null until Begin. Fail allows for that; Print, PrintChange, EachFile and End do not, so
    // Begin has to come before them.
    std::unique_ptr<Output> m_out;
    std::unique_ptr<Progress> m_progress;
    bool m_failed = false;
};

int Runner::Run(int argc, char **argv) {
    std::vector<std::string> args(argv, argv + argc);
    // getopt_long starts reading at index 1 and takes index 0 for the program's name, so an empty
    // argument list gets one.
    if (args.empty())
        args.emplace_back(kProgram);
    static const option kMain[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersionOption},
        {nullptr, 0, nullptr, 0},
    };
    // "+": the first argument that is not an option is the command; its options are its own.
    Options o;
    // For "find -i x dir" parsing stops at find, and the operands become find, -i, x and dir,
    // leaving -i to Find's own options.
    if (std::optional<Usage> u = ParseOptions("", std::move(args), "+:h", kMain, o))
        return ShowUsage(*u);
    // rest still begins with the command's name, which fills index 0 when the command parses its
    // own options.
    const std::vector<std::string> &rest = o.operands;
    if (o.help || o.version) {
        // "--version show" ends here as a usage error. So does "--help --version", since parsing
        // stops at --help and leaves the other word as an operand.
        if (!rest.empty())
            return ShowUsage(
                {"", std::string(o.help ? "--help" : "--version") + " takes no arguments"});
        if (o.help)
            m_outStream << kMainHelp;
        else
            m_outStream << kProgram << ' ' << SONDRIX_VERSION << '\n';
        m_outStream.flush();
        // Tested after the flush, so that a write that fails only then, on a full disk for
        // example, still gives 1.
        return m_outStream ? 0 : 1;
    }
    if (rest.empty())
        return ShowUsage({"", "missing command"});
    const std::string &command = rest.front();
    if (command == "show")
        return Show(rest);
    if (command == "find")
        return Find(rest);
    if (command == "export")
        return Export(rest);
    if (command == "set")
        return Set(rest);
    if (command == "clear")
        return Clear(rest);
    if (command == "import")
        return Import(rest);
    return ShowUsage({"", "unknown command '" + command + "'"});
}

// For find the lines read "sondrix-tag: find: missing PATH" and "Try 'sondrix-tag find --help'.";
// with an empty command both leave the name out.
int Runner::ShowUsage(const Usage &usage) {
    const std::string prefix = usage.command.empty() ? "" : usage.command + ": ";
    const std::string hint = usage.command.empty() ? "" : usage.command + " ";
    m_err << kProgram << ": " << prefix << usage.reason << "\nTry '" << kProgram << ' ' << hint
          << "--help'.\n";
    return 2;
}

// Parses a command's options; the exit status when that is all the command does (its help, or
// a usage error), else nullopt.
std::optional<int> Runner::Parse(const Command &command, std::vector<std::string> args,
                                 Options &o) {
    if (std::optional<Usage> u = ParseOptions(std::string(command.name), std::move(args),
                                              command.shortOptions, command.longOptions, o))
        return ShowUsage(*u);
    if (!o.help)
        return std::nullopt;
    m_outStream << command.help << std::flush;
    return m_outStream ? 0 : 1;
}

// Each command calls this after its usage checks and before its first row or failure, so a usage
// error leaves no output behind, not even a CSV header.
void Runner::Begin(bool quiet) {
    m_out = std::make_unique<Output>(m_outStream, m_outTerminal);
    m_progress = std::make_unique<Progress>(m_err, m_errTerminal && !quiet);
    // Rows and a progress line on one terminal: the line goes before the rows do.
    if (m_outTerminal)
        m_out->SetBeforeFlush([this] { m_progress->Clear(); });
}

// The flush comes first because failed() can tell of the last rows only once they have been
// written, and the status is read last because that check may itself call Fail.
int Runner::End() {
    m_out->Flush();
    m_progress->Clear();
    if (m_out->failed())
        Fail("standard output", "cannot write the output");
    return m_failed ? 1 : 0;
}

// Reports one failure and returns, so the caller goes on to its next file; the only lasting effect
// is m_failed, which makes End return 1.
void Runner::Fail(std::string_view path, std::string_view reason) {
    m_failed = true;
    if (m_progress)
        m_progress->Clear();
    // On one terminal the rows before the message come before it.
    if (m_out && m_outTerminal)
        m_out->Flush();
    // The message is put together first and handed to the stream in one piece.
    std::string line(kProgram);
    line += ": ";
    AppendShown(line, path, m_errTerminal);
    line += ": ";
    line += reason;
    line += '\n';
    m_err << line << std::flush;
}

// ---- show, find, export

int Runner::Show(std::vector<std::string> args) {
    Options o;
    if (std::optional<int> done = Parse(kShow, std::move(args), o))
        return *done;
    // Operands and a list may be given together; only having neither is an error.
    if (o.operands.empty() && !o.filesFrom)
        return ShowUsage({"show", "missing PATH"});
    // For show, -0 says how the names in the list are separated, so without a list it would have
    // no effect and is refused.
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
    // The combinations are checked before PATTERN is compiled and before any file is opened.
    if (o.untagged && (o.ignoreCase || o.extended))
        return ShowUsage({"find", "--untagged takes no PATTERN, so -i and -E do not apply"});
    if (o.list && o.json)
        return ShowUsage({"find", "-l and --json do not go together"});
    // -0 has two uses in find: it ends the names that -l prints and separates those read from the
    // list. Either one is enough to allow it, and with both it applies to both.
    if (o.null && !o.list && !o.filesFrom)
        return ShowUsage({"find", "-0 needs -l or --files-from"});
    std::vector<std::string> paths = o.operands;
    std::unique_ptr<Matcher> matcher;
    if (!o.untagged) {
        // With --untagged this block is skipped, and the first operand is a path like the others.
        if (paths.empty())
            return ShowUsage({"find", "missing PATTERN"});
        std::string error;
        // A bad expression leaves matcher null and is a usage error, status 2, not a failure of
        // some file.
        matcher = Matcher::Make(paths.front(), {o.ignoreCase, o.extended}, &error);
        if (!matcher)
            return ShowUsage({"find", "PATTERN is not a valid regular expression: " + error});
        // "find foo a b" searches a and b for foo; "find foo" leaves no path and needs
        // --files-from.
        paths.erase(paths.begin());
    }
    if (paths.empty() && !o.filesFrom)
        return ShowUsage({"find", "missing PATH"});
    ReadPlan plan;
    // -l with --json was refused above, so the order of these tests hides neither option.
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
    // Must precede the table, which writes to the Output made here.
    Begin(o.quiet);
    Table table(*m_out);
    // Written before any file is read, so an export without rows still has its header. Import
    // finds path, text and version by these names and ignores size.
    if (plan.format == Format::kCsv)
        m_out->Write("path,size,text,version\r\n");

    TagReader::Hooks hooks;
    // On the pool's threads, beside the read, which costs far more.
    if (plan.untagged)
        hooks.select = [](const Tag &tag) { return Untagged(tag); };
    else if (plan.matcher)
        hooks.select = [&plan](const Tag &tag) {
            // Files without a tag are left out first; otherwise a pattern that matches an empty
            // text, such as "x*", would list them all.
            return !Untagged(tag) && plan.matcher->Matches(tag.text);
        };
    // A reason means that the file could not be read, and is reported whatever was searched for. A
    // file that was read but not selected leaves no row and no message.
    hooks.emit = [&](FileTag &&file) {
        if (!file.reason.empty())
            Fail(file.path, file.reason);
        else if (file.selected)
            Print(file, plan, table);
    };
    hooks.found = [this] { m_progress->Found(); };
    hooks.done = [this] { m_progress->Done(); };
    // Shows the rows so far on a terminal while more results are awaited; output to a file or a
    // pipe is not flushed from here.
    hooks.idle = [this] {
        if (m_outTerminal)
            m_out->Flush();
        m_progress->Tick();
    };
    // A count of 0 means -j was not given, since parsing refuses "-j 0". The reader comes after
    // the table and the hooks, so it is destroyed before them.
    TagReader reader(o.threads != 0 ? o.threads : DefaultThreads(), o.recursive, hooks);
    for (const std::string &path : paths)
        reader.Read(path);
    if (o.filesFrom) {
        const Result<Ok> listed = ReadPathList(
            *o.filesFrom, o.null, [&](std::string &&path) { reader.Read(std::move(path)); },
            [&] { reader.Flush(); });
        // Comes before the message about the list, so that the paths already handed over are
        // finished first. The call below then runs as well, so Finish has to bear being called
        // twice.
        reader.Finish();
        if (!listed)
            Fail(InputName(*o.filesFrom), listed.error().Message());
    }
    reader.Finish();
    // Needs the last row, so it follows the reader's Finish, and must come before End flushes the
    // output.
    table.Finish();
    return End();
}

// The table takes a file's values through Row and returns at once; the other formats append a
// whole row to the output's buffer and then call Written once, so it is not called in the middle
// of a row.
void Runner::Print(const FileTag &file, const ReadPlan &plan, Table &table) {
    std::string &out = m_out->buffer();
    switch (plan.format) {
        case Format::kTable:
            table.Row(file.path, file.size, file.tag.version, file.tag.text);
            return;
        case Format::kList:
            AppendShown(out, file.path, m_outTerminal);
            // A file name may hold a line break but not a NUL, so only -0 keeps such names apart
            // for the program that reads them.
            out += plan.nulList ? '\0' : '\n';
            break;
        case Format::kJson:
            out += "{\"path\": ";
            AppendJsonString(out, file.path);
            // JSON strings hold text, not bytes: a name that is not UTF-8 also gets its bytes,
            // so that a script can open the very file.
            if (!codec::IsValidUtf8(file.path)) {
                // Present only for such names, so a script should look for this key first and fall
                // back on "path".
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
                // Both conditions count: a file or a pipe gets the value unchanged even when it
                // holds bytes that a terminal should not be sent.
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

// ---- set, clear, import

constexpr WriteOptions kWaveOnly{.waveOnly = true};

// Runs `each` on the operands first, then on each name as the list delivers it. When the list
// fails part of the way through, the names before that point have been dealt with and stay so; the
// failure is reported after them.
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

// Prints a line such as: a.wav: "old" -> "new". A null `to` stands for a cleared tag. Only texts
// are shown, so a change of version alone has the same text on both sides.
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

// Why `text` cannot be a tag, or "" when it can; the same for every file, so checked once.
std::string Refusal(std::string_view text) {
    if (const Result<Ok> check = CheckStorableValue(text); !check)
        return check.error().Message();
    return {};
}

int Runner::Set(std::vector<std::string> args) {
    Options o;
    if (std::optional<int> done = Parse(kSet, std::move(args), o))
        return *done;
    // The first operand is TEXT and the others are files: "set Hello a.wav b.wav" tags two files,
    // while "set Hello" alone needs --files-from.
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
    // Serves the dry run's comparison and its printed line; the real write takes only the text.
    const Tag wanted{text, std::string(kTagVersion)};
    EachFile(o, files, [&](const std::string &file) {
        // The refusal is reported for each file by name, those from the list included, and the run
        // ends with status 1.
        if (!refusal.empty()) {
            Fail(file, refusal);
            return;
        }
        if (o.dryRun) {
            // A dry run reads the tag and prints only the files whose text or version would
            // change; one that holds both already gets no line.
            const Result<Tag> now = TryReadTag(file, "");
            if (!now)
                Fail(file, now.error().Message());
            else if (now->text != wanted.text || now->version != wanted.version)
                PrintChange(file, *now, &wanted);
            return;
        }
        // A write that succeeds prints nothing; only import lists the changes it has made.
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
            // A file that has no tag is passed over, as there is nothing to clear.
            const Result<Tag> now = TryReadTag(file, "");
            if (!now)
                Fail(file, now.error().Message());
            else if (!Untagged(*now))
                PrintChange(file, *now, nullptr);
            return;
        }
        // `!removed` asks whether the call failed; the bool it carries on success is not looked
        // at.
        if (const Result<bool> removed = RemoveProfileSection(file, kTagSection, kWaveOnly);
            !removed)
            Fail(file, removed.error().Message());
    });
    return End();
}

// The header's column named `name` (ASCII case and blanks around it ignored), if any.
std::optional<std::size_t> Column(const std::vector<std::string> &header, std::string_view name) {
    // The first match wins when a header repeats a name.
    for (std::size_t i = 0; i < header.size(); ++i) {
        std::string_view h = header[i];
        while (!h.empty() && h.front() == ' ')
            h.remove_prefix(1);
        while (!h.empty() && h.back() == ' ')
            h.remove_suffix(1);
        // The equal sizes are what allow std::equal to run without an end for `name`. Only the
        // header's letters are lowered, so `name` must be given in lower case: " Path " matches
        // "path".
        if (h.size() == name.size()
            && std::equal(h.begin(), h.end(), name.begin(), [](char a, char b) {
                   return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
               }))
            return i;
    }
    return std::nullopt;
}

int Runner::Import(std::vector<std::string> args) {
    Options o;
    if (std::optional<int> done = Parse(kImport, std::move(args), o))
        return *done;
    if (o.operands.empty())
        return ShowUsage({"import", "missing FILE"});
    // A second operand is more likely a mistake than a wish, so nothing is read at all.
    if (o.operands.size() > 1)
        return ShowUsage({"import", "takes one FILE, not " + std::to_string(o.operands.size())});

    Begin(o.quiet);
    const std::string &source = o.operands.front();
    const std::string name = InputName(source);
    // The whole file first: a file that is not CSV, or lacks a column, changes nothing at all.
    const Result<std::string> text = ReadInput(source);
    if (!text) {
        // From here to the column check, each failure goes through Fail and End: status 1 with the
        // source's name, not a usage error.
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
    // Names one column even when both are missing, and then it is path.
    if (!pathColumn || !textColumn) {
        Fail(name,
             std::string("the header row has no '") + (pathColumn ? "text" : "path") + "' column");
        return End();
    }
    // Row 0 is the header. A failing row does not stop those after it, and rows already carried
    // out stay so.
    for (std::size_t r = 1; r < csv.rows.size(); ++r) {
        const CsvRow &row = csv.rows[r];
        m_progress->Found();
        // The highest column used, plus one: with path, size, text and version in that order a row
        // needs 4 fields. A missing version column counts as 0 and so never raises the number.
        const std::size_t needed =
            std::max({*pathColumn, *textColumn, versionColumn.value_or(0)}) + 1;
        // The length is tested first, because the path's field may be indexed only in a row that
        // is long enough.
        if (row.fields.size() < needed || row.fields[*pathColumn].empty()) {
            Fail(name, "line " + std::to_string(row.line)
                           + (row.fields.size() < needed ? ": too few fields" : ": no path"));
            m_progress->Done();
            continue;
        }
        const std::string &path = row.fields[*pathColumn];
        // Without a version column the version is empty, so an empty text alone asks for the tag
        // to be cleared; with the column, the version's field must be empty too.
        const Tag wanted{row.fields[*textColumn],
                         versionColumn ? row.fields[*versionColumn] : std::string()};
        ImportRow(path, wanted, versionColumn.has_value(), o.dryRun);
        m_progress->Done();
    }
    return End();
}

void Runner::ImportRow(const std::string &path, const Tag &wanted, bool hasVersion, bool dryRun) {
    // A row to be cleared skips the check of its text, as no text will be written.
    const bool clear = Untagged(wanted);
    if (!clear) {
        if (const std::string refusal = Refusal(wanted.text); !refusal.empty()) {
            Fail(path, refusal);
            return;
        }
    }
    // Read even when a write follows: it lets an unchanged file be left alone and gives the old
    // text for the printed change.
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
    // A row with "A" and 2.00 is content with a file that holds "A" and 1.00, since a write would
    // leave just that. Without this, importing the same file again would rewrite such files each
    // time.
    if (same)
        return;
    if (!dryRun) {
        // Gathers the error of either branch, so that a failed change is reported once and never
        // printed as made.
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
    // Reached by a dry run as well as after a change that succeeded, so both print the same lines.
    PrintChange(path, *now, clear ? nullptr : &wanted);
}

}  // namespace

// A stream counts as a terminal only when it is the standard one itself and its descriptor is a
// terminal; a caller that passes a string stream gets the plain form, without a progress line.
int RunCli(int argc, char **argv, std::ostream &out, std::ostream &err) {
    const bool outTerminal = &out == &std::cout && isatty(STDOUT_FILENO) == 1;
    const bool errTerminal = &err == &std::cerr && isatty(STDERR_FILENO) == 1;
    return Runner(out, err, outTerminal, errTerminal).Run(argc, argv);
}

}  // namespace sondrix::cli
