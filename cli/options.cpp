// Parsing a command's options with getopt_long, and the options each command takes.
#include "options.h"

#include <charconv>

#include "help.h"

namespace sondrix::cli {
namespace {

constexpr unsigned kMaxThreads = 1024;

// The option getopt_long just stopped at, as the user wrote it: "--name" of "--name=value", or
// "-x" of a bundle "-rx".
std::string OptionName(const std::string &arg) {
    if (arg.rfind("--", 0) == 0)
        return arg.substr(0, arg.find('='));
    std::string name = "-";
    name.push_back(static_cast<char>(optopt));
    return name;
}

// The long options; each command's table takes those it has.
constexpr option kHelpOption{"help", no_argument, nullptr, 'h'};
constexpr option kRecursiveOption{"recursive", no_argument, nullptr, 'r'};
constexpr option kFilesFromOption{"files-from", required_argument, nullptr, kFilesFrom};
constexpr option kNullOption{"null", no_argument, nullptr, '0'};
constexpr option kJobsOption{"jobs", required_argument, nullptr, 'j'};
constexpr option kQuietOption{"quiet", no_argument, nullptr, 'q'};
constexpr option kJsonOption{"json", no_argument, nullptr, kJson};
constexpr option kDryRunOption{"dry-run", no_argument, nullptr, 'n'};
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
const option kSetClearOptions[] = {kHelpOption, kDryRunOption, kFilesFromOption,
                                   kNullOption, kQuietOption,  kEnd};
const option kImportOptions[] = {kHelpOption, kDryRunOption, kQuietOption, kEnd};

}  // namespace

const option kMainOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
};

const Command kShow{"show", ":hr0j:q", kShowOptions, kShowHelp};
const Command kFind{"find", ":hr0j:qiEl", kFindOptions, kFindHelp};
const Command kExport{"export", ":hr0j:q", kExportOptions, kExportHelp};
const Command kSet{"set", ":hn0q", kSetClearOptions, kSetHelp};
const Command kClear{"clear", ":hn0q", kSetClearOptions, kClearHelp};
const Command kImport{"import", ":hnq", kImportOptions, kImportHelp};

std::optional<Usage> ParseOptions(const std::string &command, std::vector<std::string> args,
                                  const char *shortOptions, const option *longOptions, Options &o) {
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    for (std::string &a : args)
        argv.push_back(a.data());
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
                o.filesFrom = optarg;
                break;
            case kFormat:
                o.format = optarg;
                if (o.format != "csv" && o.format != "jsonl")
                    return Usage{command, "unknown format '" + o.format + "' (csv or jsonl)"};
                break;
            case 'j': {
                const std::string_view v = optarg;
                unsigned n = 0;
                const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
                if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > kMaxThreads)
                    return Usage{command, "-j needs a number of threads from 1 to "
                                              + std::to_string(kMaxThreads) + ", not '"
                                              + std::string(v) + "'"};
                o.threads = n;
                break;
            }
            case ':':
                return Usage{command, "option '" + OptionName(arg) + "' needs a value"};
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
    return std::nullopt;
}

}  // namespace sondrix::cli
