// What the programs that take options print for --help and --version.
#pragma once

#include <optional>
#include <string_view>

namespace sondrix::platform {

// The suite's version, as --version prints it after the program's name.
extern const char *const kSuiteVersion;

// When `argument` is "--help" or "--version": writes `help`, or `program` and kSuiteVersion, to
// standard output and returns the exit status: 0, or 1 with a message on standard error when
// the output cannot be written. nullopt for any other argument, without writing anything.
std::optional<int> AnswerInfoOption(std::string_view argument, std::string_view program,
                                    std::string_view help);

}  // namespace sondrix::platform
