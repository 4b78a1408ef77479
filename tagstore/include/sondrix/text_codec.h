// Conversion between the UTF-8 texts of the programs and the bytes stored in a profile.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sondrix::codec {

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view text);

// The length of the well-formed UTF-8 sequence that starts at byte `pos` of `text` (1 to 4), its
// code point put in `*cp`; 0 when that byte starts none (a stray continuation byte, a cut or
// overlong sequence, a surrogate, a value past U+10FFFF), `*cp` then undefined.
std::size_t DecodeChar(std::string_view text, std::size_t pos, char32_t *cp);

// Appends the UTF-8 form of the code point `cp` (not a surrogate, at most U+10FFFF) to `out`.
void AppendChar(std::string &out, char32_t cp);

// Unicode's simple case folding (one character to one character): the character that `cp`
// and every other case form of it fold to, so that two texts equal but for case fold alike.
char32_t FoldCase(char32_t cp);

// `text` with every well-formed UTF-8 character folded as FoldCase(char32_t) folds it; bytes
// that start no well-formed sequence stay as they are, so that any name can be folded.
std::string FoldCase(std::string_view text);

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
