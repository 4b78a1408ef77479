// Windows-1252 and UTF-8 conversion for stored profile values.
#include "sondrix/text_codec.h"

#include <array>
#include <cstdint>

namespace sondrix::codec {
namespace {

// Windows-1252 bytes 0x80-0x9F. The five bytes the code page leaves undefined map to the C1
// code points of the same value, as Windows' own conversion does.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Decodes one UTF-8 sequence at `pos`; returns its length, or 0 when it is malformed.
std::size_t DecodeOne(std::string_view s, std::size_t pos, char32_t &cp) {
    // The casts to uint8_t matter because char may be signed, which would make a byte such as 0xC3
    // negative and pass the ASCII test below. The caller must keep pos below s.size(), as the
    // first byte is read unchecked.
    const auto b0 = static_cast<std::uint8_t>(s[pos]);
    std::size_t len = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    // The high bits of the first byte give the length, and its low bits start the code point. A
    // stray continuation byte (0x80-0xBF) or 0xF8 and above matches no pattern and is malformed.
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // This has to come before the loop, which reads all len bytes without checking the end again.
    if (pos + len > s.size())
        return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<std::uint8_t>(s[pos + i]);
        if ((b & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 BC starts with 3, then (3 << 6) | 0x3C gives
        // 0xFC, "ü".
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past the Unicode range. C0 80 would decode to
    // 0, which is below the two-byte minimum of 0x80. By now cp has been overwritten, so callers
    // must go by the returned length.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

// Does not check cp: a surrogate or a value above 0x10FFFF would be written as bytes that
// DecodeOne refuses.
void AppendUtf8(std::string &out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::optional<char> ToCp1252(char32_t cp) {
    // Outside 0x80-0x9F the code page agrees with Unicode, so the value itself is the byte. Only
    // the 32 entries of the table need a search.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<char>(cp);
    for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
        if (kCp1252High[i] == cp)
            return static_cast<char>(0x80 + i);
    }
    return std::nullopt;
}

bool HoldsNonAscii(std::string_view s) {
    for (char c : s) {
        if (static_cast<std::uint8_t>(c) >= 0x80)
            return true;
    }
    return false;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    char32_t cp = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t len = DecodeOne(text, pos, cp);
        if (len == 0)
            return false;
        pos += len;
    }
    return true;
}

std::size_t CountChars(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) {
        // Continuation bytes look like 10xxxxxx, so counting all others counts the characters. The
        // text is not validated here.
        if ((static_cast<std::uint8_t>(c) & 0xC0) != 0x80)
            ++n;
    }
    return n;
}

std::string_view CutToChars(std::string_view text, std::size_t maxChars) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        // Cuts where the character after the last permitted one begins, so no sequence is split.
        // With "aüb" and maxChars 2, "b" at byte 3 finds n equal to 2 and the first three bytes
        // are returned. A limit of 0 gives an empty view.
        if ((static_cast<std::uint8_t>(text[pos]) & 0xC0) != 0x80 && n++ == maxChars)
            return text.substr(0, pos);
    }
    return text;
}

bool HoldsControlChar(std::string_view text) {
    char32_t cp = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t len = DecodeOne(text, pos, cp);
        // Malformed text counts as holding a control character. Going on with a length of 0 would
        // also loop forever.
        if (len == 0)
            return true;
        if ((cp < 0x20 && cp != '\t') || (cp >= 0x7F && cp <= 0x9F))
            return true;
        pos += len;
    }
    return false;
}

std::optional<std::string> Encode(std::string_view text) {
    // Checking the whole text first means DecodeOne cannot return 0 in the loop below, which adds
    // the length without testing it.
    if (!IsValidUtf8(text))
        return std::nullopt;
    std::string cp1252;
    cp1252.reserve(text.size());
    char32_t cp = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        pos += DecodeOne(text, pos, cp);
        const std::optional<char> b = ToCp1252(cp);
        // One character outside the code page keeps the entire text in UTF-8; the two encodings
        // are never mixed in one value.
        if (!b)
            return std::string(text);
        cp1252.push_back(*b);
    }
    // Bytes that happen to form UTF-8 (such as "Ã©") would read back as other characters.
    if (HoldsNonAscii(cp1252) && IsValidUtf8(cp1252))
        return std::string(text);
    return cp1252;
}

std::string Decode(std::string_view stored) {
    // No marker tells the encodings apart, so UTF-8 is tried first. This relies on Encode never
    // returning non-ASCII Windows-1252 bytes that are also valid UTF-8; the two must change
    // together.
    if (IsValidUtf8(stored))
        return std::string(stored);
    std::string out;
    out.reserve(stored.size() * 2);
    for (char c : stored) {
        const auto b = static_cast<std::uint8_t>(c);
        // Byte 0x80 becomes U+20AC through the table and is written as E2 82 AC, while 0xFC stands
        // for itself and takes two bytes.
        AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char32_t{b});
    }
    return out;
}

std::size_t DecodeChar(std::string_view text, std::size_t pos, char32_t *cp) {
    return DecodeOne(text, pos, *cp);
}

void AppendChar(std::string &out, char32_t cp) {
    AppendUtf8(out, cp);
}

}  // namespace sondrix::codec
