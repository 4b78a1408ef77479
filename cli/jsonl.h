// Reading the JSON Lines that `export --format=jsonl` and `show --json` write.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sondrix::cli {

// The members of the one JSON object on `line` whose values are strings (UTF-8, escapes
// undone, so "\u0000" gives a NUL byte); members of other kinds (numbers, true, false, null)
// are checked and passed over. nullopt with `error` set when the line is not one JSON object
// of such members (a nested object or array included).
std::optional<std::map<std::string, std::string>> ParseJsonObject(std::string_view line,
                                                                  std::string *error);

// The bytes of the standard base64 text `text` (RFC 4648, padding needed), or nullopt.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace sondrix::cli
