// The options of sondrix-tag's commands: what each command takes, and the parser.
#pragma once

#include <getopt.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sondrix/mirror_plan.h"
#include "sondrix/other_fields.h"

namespace sondrix::cli {

// Which fields a list of field names (--in) chose: our tag's text and the fields of other
// programs.
struct FieldChoice {
    bool sondrix = false;
    std::array<bool, fields::kFieldCount> other{};

    bool AnyOther() const { return std::find(other.begin(), other.end(), true) != other.end(); }
};

// Long options without a short form.
enum LongOnly : int {
    kJson = 256,
    kFilesFrom,
    kUntagged,
    kFormat,
    kVersionOption,
    kOther,
    kIn,
    kFrom,
    kForce,
    kMirror,
    kMirrorForce,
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
    bool other = false;               // --other
    std::optional<FieldChoice> in;    // find --in
    std::vector<fields::Field> from;  // adopt --from, in its order
    bool force = false;               // adopt --force
    fields::MirrorRequest mirror;     // --mirror, --mirror-force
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
extern const Command kAdopt;

// The fields adopt takes a text from when --from does not say, in that order.
inline constexpr std::array<fields::Field, 3> kDefaultAdoptFrom = {
    fields::Field::kBextDescription, fields::Field::kInfoComment, fields::Field::kIxmlNote};

}  // namespace sondrix::cli
