// The options of sondrix-tag's commands: one table of every option, and the parser.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <span>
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
    // import: write rows that look changed by a spreadsheet; adopt: also files with a tag.
    bool force = false;
    bool spreadsheet = false;         // export: texts in the form spreadsheets keep as text
    bool absolute = false;            // export: absolute paths
    bool other = false;               // --other
    std::optional<FieldChoice> in;    // find --in
    std::vector<fields::Field> from;  // adopt --from, in its order
    fields::MirrorRequest mirror;     // --mirror, --mirror-force
    std::optional<std::string> filesFrom;
    std::string format = "csv";
    char delimiter = 0;    // import: 0 finds it from the header row
    unsigned threads = 0;  // 0: DefaultThreads()
    std::vector<std::string> operands;
};

// Each command as one bit, so that an option's row names every command that takes it.
enum CommandBit : unsigned {
    kMainBit = 1U << 0,
    kShowBit = 1U << 1,
    kFindBit = 1U << 2,
    kExportBit = 1U << 3,
    kSetBit = 1U << 4,
    kClearBit = 1U << 5,
    kImportBit = 1U << 6,
    kAdoptBit = 1U << 7,
};

// The fields adopt takes a text from when --from does not say, in that order.
inline constexpr std::array<fields::Field, 3> kDefaultAdoptFrom = {
    fields::Field::kBextDescription, fields::Field::kInfoComment, fields::Field::kIxmlNote};

struct OptionSpec {
    std::string_view name;  // the long form, without "--"
    char shortName;         // 0 when there is none
    bool takesValue;
    unsigned commands;  // the CommandBit of each command that takes it
    // Sets the option from its value ("" when it takes none); the reason it is refused, if so.
    std::optional<std::string> (*apply)(Options &o, std::string_view value);
};

// Every option of every command.
std::span<const OptionSpec> OptionTable();

struct Command {
    std::string_view name;  // "" for the program itself
    CommandBit bit;
    std::string_view help;
};

// Parses `args` (args[0] is the command's name) with getopt_long, which bundles short options
// (-rq), takes "--opt=value" and "-j4", takes a long option shortened while it stays
// unambiguous, permutes options after operands and stops at "--"; with `stopAtOperand` the
// first operand and all after it are operands. `--help` stops the parse where it stands, as
// GNU tools do: what follows it is left unread, in `o.operands`. Returns the usage error, or
// nullopt with `o` filled in.
std::optional<Usage> ParseOptions(const Command &command, std::vector<std::string> args, Options &o,
                                  bool stopAtOperand = false);

}  // namespace sondrix::cli
