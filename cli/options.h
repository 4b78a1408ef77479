// The options of sondrix-tag's commands: what each command takes, and the parser.
#pragma once

#include <getopt.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sondrix::cli {

// Long options without a short form.
enum LongOnly : int {
    kJson = 256,
    kFilesFrom,
    kUntagged,
    kFormat,
    kVersionOption,
};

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
    std::optional<std::string> filesFrom;
    std::string format = "csv";
    unsigned threads = 0;  // 0: DefaultThreads()
    std::vector<std::string> operands;
};

// Parses `args` (args[0] is the command's name) with getopt_long, which bundles short options
// (-rq), takes "--opt=value" and "-j4", permutes options after operands and stops at "--".
// Returns the usage error, or nullopt with `o` filled in.
std::optional<Usage> ParseOptions(const std::string &command, std::vector<std::string> args,
                                  const char *shortOptions, const option *longOptions, Options &o);

struct Command {
    std::string_view name;
    const char *shortOptions;  // ":" first, so that a missing value is told from an unknown option
    const option *longOptions;
    std::string_view help;
};

extern const option kMainOptions[];

extern const Command kShow;
extern const Command kFind;
extern const Command kExport;
extern const Command kSet;
extern const Command kClear;
extern const Command kImport;

}  // namespace sondrix::cli
