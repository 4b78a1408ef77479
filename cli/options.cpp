// Parsing a command's options with getopt_long, and the options each command takes.
#include "options.h"

#include <algorithm>
#include <charconv>
#include <functional>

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
constexpr option kOtherOption{"other", no_argument, nullptr, kOther};
constexpr option kEnd{nullptr, 0, nullptr, 0};

const option kShowOptions[] = {kHelpOption, kRecursiveOption, kFilesFromOption,
                               kNullOption, kJobsOption,      kQuietOption,
                               kJsonOption, kOtherOption,     kEnd};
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
                               kOtherOption,
                               {"in", required_argument, nullptr, kIn},
                               kEnd};
const option kExportOptions[] = {kHelpOption,
                                 kRecursiveOption,
                                 kFilesFromOption,
                                 kNullOption,
                                 kJobsOption,
                                 kQuietOption,
                                 {"format", required_argument, nullptr, kFormat},
                                 kOtherOption,
                                 kEnd};
constexpr option kMirrorOption{"mirror", required_argument, nullptr, kMirror};
constexpr option kMirrorForceOption{"mirror-force", no_argument, nullptr, kMirrorForce};
const option kSetOptions[] = {kHelpOption,  kDryRunOption, kFilesFromOption,   kNullOption,
                              kQuietOption, kMirrorOption, kMirrorForceOption, kEnd};
const option kClearOptions[] = {
    kHelpOption, kDryRunOption, kFilesFromOption, kNullOption, kQuietOption, kMirrorOption, kEnd};
const option kImportOptions[] = {kHelpOption,   kDryRunOption,      kQuietOption,
                                 kMirrorOption, kMirrorForceOption, kEnd};
const option kAdoptOptions[] = {kHelpOption,
                                kDryRunOption,
                                kRecursiveOption,
                                kFilesFromOption,
                                kNullOption,
                                kQuietOption,
                                {"from", required_argument, nullptr, kFrom},
                                {"force", no_argument, nullptr, kForce},
                                kEnd};

// Whether `take` takes every name of a comma-separated list (an empty one included).
bool TakeEachName(std::string_view list, const std::function<bool(std::string_view)> &take) {
    for (;;) {
        const std::size_t comma = list.find(',');
        if (!take(list.substr(0, comma)))
            return false;
        if (comma == std::string_view::npos)
            return true;
        list.remove_prefix(comma + 1);
    }
}

// The fields a list names: "sondrix" (our text), a field name, or "all".
std::optional<FieldChoice> ParseFieldChoice(std::string_view list) {
    FieldChoice choice;
    const bool ok = TakeEachName(list, [&](std::string_view name) {
        const std::optional<fields::Field> field = fields::FieldByName(name);
        if (name == "sondrix" || name == "all")
            choice.sondrix = true;
        if (name == "all")
            choice.other.fill(true);
        else if (field)
            choice.other[static_cast<std::size_t>(*field)] = true;
        return name == "sondrix" || name == "all" || field.has_value();
    });
    return ok ? std::optional(choice) : std::nullopt;
}

// The fields a mirror writes, from a list: info.icmt, bext.description, ixml.note or all.
std::optional<fields::MirrorRequest> ParseMirror(std::string_view list) {
    fields::MirrorRequest request;
    const auto &mirrorable = fields::kMirrorFields;
    const bool ok = TakeEachName(list, [&](std::string_view name) {
        const std::optional<fields::Field> field = fields::FieldByName(name);
        if (name == "all") {
            for (const fields::Field f : mirrorable)
                request.fields[static_cast<std::size_t>(f)] = true;
            return true;
        }
        if (!field || std::find(mirrorable.begin(), mirrorable.end(), *field) == mirrorable.end())
            return false;
        request.fields[static_cast<std::size_t>(*field)] = true;
        return true;
    });
    return ok ? std::optional(request) : std::nullopt;
}

// The fields of a list of field names, in its order, each once.
std::optional<std::vector<fields::Field>> ParseFieldOrder(std::string_view list) {
    std::vector<fields::Field> order;
    const bool ok = TakeEachName(list, [&](std::string_view name) {
        const std::optional<fields::Field> field = fields::FieldByName(name);
        if (field && std::find(order.begin(), order.end(), *field) == order.end())
            order.push_back(*field);
        return field.has_value();
    });
    return ok ? std::optional(order) : std::nullopt;
}

}  // namespace

const option kMainOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
};

const Command kShow{"show", ":hr0j:q", kShowOptions, kShowHelp};
const Command kFind{"find", ":hr0j:qiEl", kFindOptions, kFindHelp};
const Command kExport{"export", ":hr0j:q", kExportOptions, kExportHelp};
const Command kSet{"set", ":hn0q", kSetOptions, kSetHelp};
const Command kClear{"clear", ":hn0q", kClearOptions, kClearHelp};
const Command kImport{"import", ":hnq", kImportOptions, kImportHelp};
const Command kAdopt{"adopt", ":hnr0q", kAdoptOptions, kAdoptHelp};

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
            case kOther:
                o.other = true;
                break;
            case kForce:
                o.force = true;
                break;
            case kMirrorForce:
                o.mirror.force = true;
                break;
            case kMirror: {
                const std::optional<fields::MirrorRequest> request = ParseMirror(optarg);
                if (!request)
                    return Usage{command,
                                 "--mirror takes field names separated by commas "
                                 "(info.icmt, bext.description, ixml.note or all), not '"
                                     + std::string(optarg) + "'"};
                o.mirror.fields = request->fields;
                break;
            }
            case kFrom: {
                std::optional<std::vector<fields::Field>> order = ParseFieldOrder(optarg);
                if (!order)
                    return Usage{command,
                                 "--from takes field names separated by commas "
                                 "(info.icmt, info.inam, bext.description, ixml.note), "
                                 "not '"
                                     + std::string(optarg) + "'"};
                o.from = std::move(*order);
                break;
            }
            case kIn:
                o.in = ParseFieldChoice(optarg);
                if (!o.in)
                    return Usage{command,
                                 "--in takes field names separated by commas (sondrix, "
                                 "info.icmt, info.inam, bext.description, ixml.note or "
                                 "all), not '"
                                     + std::string(optarg) + "'"};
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
