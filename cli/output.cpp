// Output blocks and the escaped forms of paths and texts in JSON, CSV and on a terminal.
#include "output.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "sondrix/text_codec.h"

namespace sondrix::cli {
namespace {

// Turns paths and tag texts into the bytes each destination needs, and sends finished blocks to a
// stream. The Append functions only add to the string they are given, so a row can be built
// straight in an Output's buffer, and Flush later writes that buffer as one block. The JSON and
// terminal forms share one test of what is unsafe to show, and both walk the text with
// codec::DecodeChar, where a length of 0 marks a byte that is not UTF-8 and the walk moves on by
// one byte.
constexpr char kHex[] = "0123456789abcdef";

// C0 and C1 control characters and DEL: they move the cursor or drive the terminal.
bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// The bidirectional controls: marks, embeddings, overrides and isolates. They reorder what
// follows them on the line, so that a name can show as another.
bool IsBidiControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E)
           || (c >= 0x2066 && c <= 0x2069);
}

// The line separators U+2028 and U+2029 are not part of this test; AppendJsonString checks for
// them itself.
bool IsUnsafe(char32_t c) {
    return IsControl(c) || IsBidiControl(c);
}

// The escape a shell's $'...' gives a byte.
void AppendDollarEscape(std::string &out, unsigned char b) {
    switch (b) {
        case '\t':
            out += "\\t";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\'':
            out += "\\'";
            return;
        default:
            // Three octal digits come out even for small values, so a digit that follows in the
            // text cannot be read as part of the escape. 0xFC gives 3, 7, 4, that is \374.
            out += '\\';
            out += static_cast<char>('0' + (b >> 6));
            out += static_cast<char>('0' + ((b >> 3) & 7));
            out += static_cast<char>('0' + (b & 7));
    }
}

}  // namespace

void Output::Flush() {
    if (m_buffer.empty())
        return;
    // The hook runs only when there is something to write, and before the write, so that a
    // progress line is gone by the time the block appears.
    if (m_beforeFlush)
        m_beforeFlush();
    m_stream.write(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
    m_stream.flush();
    // The flush above comes first, so that an error the stream meets only on flushing is seen here
    // too. The flag is never reset, and the buffer is emptied even after a failure: the block is
    // dropped, not tried again.
    if (!m_stream)
        m_failed = true;
    m_buffer.clear();
}

void AppendJsonString(std::string &out, std::string_view s) {
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // Plain ASCII is copied without decoding; quote and backslash are left to the branches
        // below.
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        char32_t c = 0;
        const std::size_t n = codec::DecodeChar(s, i, &c);
        if (n == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (IsUnsafe(c) || c == 0x2028 || c == 0x2029) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kHex[(c >> shift) & 0xF];
        } else {
            out.append(s.substr(i, n));
        }
        i += n;
    }
    out += '"';
}

void AppendBase64(std::string &out, std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    const auto at = [&](std::size_t k) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]));
    };
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        for (int shift = 18; shift >= 0; shift -= 6)
            out += kAlphabet[(v >> shift) & 0x3F];
    }
    // One or two bytes are left over, and the missing low bits count as zero. A lone "M" (0x4D)
    // gives the indexes 19 and 16, so "TQ==".
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        const std::uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
        out += kAlphabet[(v >> 18) & 0x3F];
        out += kAlphabet[(v >> 12) & 0x3F];
        out += rest == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=';
        out += '=';
    }
}

void AppendCsvField(std::string &out, std::string_view s) {
    // Blanks at the ends are quoted too: some readers drop them from a bare field.
    const bool quote = s.find_first_of(",\"\r\n") != std::string_view::npos
                       || (!s.empty() && (s.front() == ' ' || s.back() == ' '));
    if (!quote) {
        out.append(s);
        return;
    }
    out += '"';
    for (const char c : s) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

bool HoldsUnsafeForTerminal(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b >= 0x20 && b < 0x7F) {
            ++i;
            continue;
        }
        char32_t c = 0;
        const std::size_t n = codec::DecodeChar(s, i, &c);
        if (n == 0 || IsUnsafe(c))
            return true;
        i += n;
    }
    return false;
}

std::string ForTerminal(std::string_view s) {
    if (!HoldsUnsafeForTerminal(s))
        return std::string(s);
    // Safe runs go in '...' (a quote in them as '\''), unsafe bytes in $'...' as octal or
    // the usual letters, as `ls` quotes a name on a terminal.
    std::string out;
    bool inQuotes = false, inDollar = false;
    const auto close = [&] {
        if (inQuotes || inDollar)
            out += '\'';
        inQuotes = inDollar = false;
    };
    for (std::size_t i = 0; i < s.size();) {
        char32_t c = 0;
        std::size_t n = codec::DecodeChar(s, i, &c);
        // Decided before n is raised to 1, since a length of 0 is what marks the bad byte.
        const bool unsafe = n == 0 || IsUnsafe(c);
        if (n == 0)
            n = 1;
        // A quote goes into $'...' as well, because '...' has no escape for it. This matters only
        // in a text that also holds something unsafe; otherwise the text was returned unchanged
        // above.
        if (unsafe || s[i] == '\'') {
            if (!inDollar) {
                close();
                out += "$'";
                inDollar = true;
            }
            // An unsafe character of several bytes is escaped byte by byte: U+202E becomes
            // \342\200\256.
            for (std::size_t k = 0; k < n; ++k)
                AppendDollarEscape(out, static_cast<unsigned char>(s[i + k]));
        } else {
            if (!inQuotes) {
                close();
                out += '\'';
                inQuotes = true;
            }
            out.append(s.substr(i, n));
        }
        i += n;
    }
    close();
    return out;
}

void AppendShown(std::string &out, std::string_view s, bool terminal) {
    if (terminal && HoldsUnsafeForTerminal(s))
        out += ForTerminal(s);
    else
        out.append(s);
}

std::size_t Columns(std::string_view s) {
    struct Range {
        char32_t first, last;
    };
    static constexpr Range kZero[] = {
        {0x0300, 0x036F}, {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}};
    static constexpr Range kWide[] = {{0x1100, 0x115F},   {0x2E80, 0x303E},  {0x3041, 0x33FF},
                                      {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},  {0xA000, 0xA4CF},
                                      {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},  {0xFE30, 0xFE4F},
                                      {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},  {0x1F300, 0x1F64F},
                                      {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD}};
    // Widths are summed per code point, not per visible cluster: "e" with U+0301 gives 1 + 0, but
    // two emoji joined by U+200D give 2 + 0 + 2.
    std::size_t width = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++width;
            ++i;
            continue;
        }
        char32_t c = 0;
        const std::size_t n = codec::DecodeChar(s, i, &c);
        if (n == 0) {
            ++width;
            ++i;
            continue;
        }
        const auto in = [c](const Range &r) { return c >= r.first && c <= r.last; };
        if (std::any_of(std::begin(kWide), std::end(kWide), in))
            width += 2;
        else if (!std::any_of(std::begin(kZero), std::end(kZero), in))
            width += 1;
        i += n;
    }
    return width;
}

void AppendNumber(std::string &out, std::uint64_t n) {
    // The largest 64-bit value has 20 digits, so to_chars cannot run out of room and its error
    // code needs no check. It writes no terminator; result.ptr marks the end.
    char digits[24];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), n);
    out.append(digits, result.ptr);
}

}  // namespace sondrix::cli
