// One table of every option, and getopt_long run over the rows a command takes.
#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>

namespace sondrix::cli {
namespace {

constexpr unsigned kMaxThreads = 1024;
constexpr unsigned kReadBits = kShowBit | kFindBit | kExportBit;
constexpr unsigned kWriteBits = kSetBit | kClearBit | kImportBit;
// getopt_long's value for the row at index i of the table: past every short option's byte.
constexpr int kLongValue = 256;

using Refusal = std::optional<std::string>;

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

// --in: "sondrix" (our text), a field name, or "all".
Refusal SetIn(Options &o, std::string_view list) {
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
    if (!ok)
        return "--in takes field names separated by commas (sondrix, info.icmt, info.inam, "
               "bext.description, ixml.note or all), not '"
               + std::string(list) + "'";
    o.in = choice;
    return {};
}

// --mirror: info.icmt, bext.description, ixml.note or all.
Refusal SetMirror(Options &o, std::string_view list) {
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
    if (!ok)
        return "--mirror takes field names separated by commas (info.icmt, bext.description, "
               "ixml.note or all), not '"
               + std::string(list) + "'";
    o.mirror.fields = request.fields;
    return {};
}

// --from: field names in their order, each once.
Refusal SetFrom(Options &o, std::string_view list) {
    std::vector<fields::Field> order;
    const bool ok = TakeEachName(list, [&](std::string_view name) {
        const std::optional<fields::Field> field = fields::FieldByName(name);
        if (field && std::find(order.begin(), order.end(), *field) == order.end())
            order.push_back(*field);
        return field.has_value();
    });
    if (!ok)
        return "--from takes field names separated by commas (info.icmt, info.inam, "
               "bext.description, ixml.note), not '"
               + std::string(list) + "'";
    o.from = std::move(order);
    return {};
}

template <bool Options::*flag>
Refusal SetFlag(Options &o, std::string_view) {
    o.*flag = true;
    return {};
}

constexpr OptionSpec kTable[] = {
    {"help", 'h', false, ~0U, SetFlag<&Options::help>},
    {"version", 0, false, kMainBit, SetFlag<&Options::version>},
    {"recursive", 'r', false, kReadBits | kAdoptBit, SetFlag<&Options::recursive>},
    {"files-from", 0, true, kReadBits | kSetBit | kClearBit | kAdoptBit,
     [](Options &o, std::string_view v) -> Refusal {
         o.filesFrom = std::string(v);
         return {};
     }},
    {"null", '0', false, kReadBits | kSetBit | kClearBit | kAdoptBit, SetFlag<&Options::null>},
    {"jobs", 'j', true, kReadBits | kWriteBits | kAdoptBit,
     [](Options &o, std::string_view v) -> Refusal {
         unsigned n = 0;
         const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
         if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > kMaxThreads)
             return "-j needs a number of threads from 1 to " + std::to_string(kMaxThreads)
                    + ", not '" + std::string(v) + "'";
         o.threads = n;
         return {};
     }},
    {"quiet", 'q', false, kReadBits | kWriteBits | kAdoptBit, SetFlag<&Options::quiet>},
    {"json", 0, false, kShowBit | kFindBit, SetFlag<&Options::json>},
    {"ignore-case", 'i', false, kFindBit, SetFlag<&Options::ignoreCase>},
    {"extended-regexp", 'E', false, kFindBit, SetFlag<&Options::extended>},
    {"list", 'l', false, kFindBit, SetFlag<&Options::list>},
    {"untagged", 0, false, kFindBit, SetFlag<&Options::untagged>},
    {"other", 0, false, kReadBits, SetFlag<&Options::other>},
    {"in", 0, true, kFindBit, SetIn},
    {"format", 0, true, kExportBit | kImportBit,
     [](Options &o, std::string_view v) -> Refusal {
         if (v != "csv" && v != "jsonl")
             return "unknown format '" + std::string(v) + "' (csv or jsonl)";
         o.format = std::string(v);
         return {};
     }},
    {"spreadsheet", 0, false, kExportBit, SetFlag<&Options::spreadsheet>},
    {"absolute", 0, false, kExportBit, SetFlag<&Options::absolute>},
    {"dry-run", 'n', false, kWriteBits | kAdoptBit, SetFlag<&Options::dryRun>},
    {"force", 0, false, kImportBit | kAdoptBit, SetFlag<&Options::force>},
    {"from", 0, true, kAdoptBit, SetFrom},
    {"mirror", 0, true, kWriteBits, SetMirror},
    {"mirror-force", 0, false, kSetBit | kImportBit,
     [](Options &o, std::string_view) -> Refusal {
         o.mirror.force = true;
         return {};
     }},
    {"delimiter", 0, true, kImportBit,
     [](Options &o, std::string_view v) -> Refusal {
         if (v == "\\t" || v == "tab")
             v = "\t";
         if (v.size() != 1 || v == "\"" || v == "\r" || v == "\n")
             return "--delimiter needs one character other than a quote or a line break, not '"
                    + std::string(v) + "'";
         o.delimiter = v.front();
         return {};
     }},
};

// The option getopt_long just stopped at, as the user wrote it: "--name" of "--name=value", or
// "-x" of a bundle "-rx".
std::string OptionName(const std::string &arg) {
    if (arg.rfind("--", 0) == 0)
        return arg.substr(0, arg.find('='));
    std::string name = "-";
    name.push_back(static_cast<char>(optopt));
    return name;
}

// Why getopt_long refused the long option `arg`: unknown, ambiguous (naming the candidates,
// which getopt only prints itself), or given a value it does not take.
std::string LongRefusal(const std::string &arg, unsigned bit) {
    const std::string name = OptionName(arg);
    const std::string_view typed = std::string_view(name).substr(2);
    std::vector<std::string_view> candidates;
    for (const OptionSpec &row : kTable) {
        if ((row.commands & bit) == 0 || row.name.substr(0, typed.size()) != typed)
            continue;
        if (row.name == typed) {
            candidates = {row.name};
            break;
        }
        candidates.push_back(row.name);
    }
    if (candidates.empty())
        return "unknown option '" + name + "'";
    if (candidates.size() == 1)
        return "option '--" + std::string(candidates.front()) + "' takes no value";
    std::string reason = "option '" + name + "' is ambiguous; possibilities:";
    for (const std::string_view c : candidates)
        reason += " '--" + std::string(c) + "'";
    return reason;
}

}  // namespace

std::span<const OptionSpec> OptionTable() {
    return kTable;
}

std::optional<Usage> ParseOptions(const Command &command, std::vector<std::string> args, Options &o,
                                  bool stopAtOperand) {
    const std::string name(command.name);
    // ":" first, so that a missing value is told from an unknown option.
    std::string shortOptions = stopAtOperand ? "+:" : ":";
    std::vector<option> longOptions;
    for (std::size_t i = 0; i < std::size(kTable); ++i) {
        const OptionSpec &row = kTable[i];
        if ((row.commands & command.bit) == 0)
            continue;
        if (row.shortName != 0) {
            shortOptions += row.shortName;
            if (row.takesValue)
                shortOptions += ':';
        }
        longOptions.push_back({row.name.data(), row.takesValue ? required_argument : no_argument,
                               nullptr, kLongValue + static_cast<int>(i)});
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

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
        const int c =
            getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (c == -1)
            break;
        const std::string arg = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        if (c == ':')
            return Usage{name, "option '" + OptionName(arg) + "' needs a value"};
        const OptionSpec *row = nullptr;
        if (c >= kLongValue)
            row = &kTable[c - kLongValue];
        for (const OptionSpec &s : kTable)
            if (row == nullptr && c != '?' && s.shortName == c && (s.commands & command.bit))
                row = &s;
        if (row == nullptr) {
            // An unknown short option (maybe inside a bundle), an unknown or ambiguous long
            // one, or a long one given a value it does not take.
            if (arg.rfind("--", 0) == 0)
                return Usage{name, LongRefusal(arg, command.bit)};
            return Usage{name, "unknown option '" + OptionName(arg) + "'"};
        }
        if (Refusal refused = row->apply(o, optarg != nullptr ? optarg : ""))
            return Usage{name, std::move(*refused)};
        if (o.help)
            break;
    }
    // getopt has moved the operands behind the options in argv, not in args.
    o.operands.assign(argv.begin() + optind, argv.begin() + argc);
    return std::nullopt;
}

}  // namespace sondrix::cli
