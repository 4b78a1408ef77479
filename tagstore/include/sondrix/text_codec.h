// Conversion between the UTF-8 texts of the programs and the bytes stored in a profile.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sondrix::codec {

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view text);

// The number of characters (code points) of well-formed UTF-8 `text`.
std::size_t CountChars(std::string_view text);

// The first `maxChars` characters of well-formed UTF-8 `text`.
std::string_view CutToChars(std::string_view text, std::size_t maxChars);

// Whether `text` (UTF-8) holds a character a profile line cannot carry: a C0 or C1 control
// character or DEL; tab is allowed.
bool HoldsControlChar(std::string_view text);

// The stored bytes of UTF-8 `text`: Windows-1252 when every character fits and those bytes
// would not read back as UTF-8, otherwise the UTF-8 itself. nullopt when `text` is not UTF-8.
std::optional<std::string> Encode(std::string_view text);

// The UTF-8 text of stored bytes: UTF-8 when they are well-formed UTF-8 holding a non-ASCII
// character, Windows-1252 otherwise.
std::string Decode(std::string_view stored);

}  // namespace sondrix::codec
