// A reader of flat JSON objects (RFC 8259), one a line, as export writes them.
#include "jsonl.h"

#include "sondrix/text_codec.h"

namespace sondrix::cli {
namespace {

class Parser {
public:
    explicit Parser(std::string_view s) : m_s(s) {}

    std::optional<std::map<std::string, std::string>> Object(std::string *error) {
        std::map<std::string, std::string> members;
        Blanks();
        if (!Take('{'))
            return Fail(error, "not a JSON object");
        Blanks();
        if (!Take('}')) {
            for (;;) {
                Blanks();
                std::optional<std::string> key = String();
                if (!key)
                    return Fail(error, "a member's name is not a JSON string");
                Blanks();
                if (!Take(':'))
                    return Fail(error, "no ':' after a member's name");
                Blanks();
                if (At('"')) {
                    std::optional<std::string> value = String();
                    if (!value)
                        return Fail(error, "a broken JSON string");
                    members[*key] = std::move(*value);
                } else if (!Scalar()) {
                    return Fail(error,
                                "a value that is not a string, a number, true, false or null");
                }
                Blanks();
                if (Take(','))
                    continue;
                if (Take('}'))
                    break;
                return Fail(error, "no ',' or '}' after a member");
            }
        }
        Blanks();
        if (m_at != m_s.size())
            return Fail(error, "text after the object");
        return members;
    }

private:
    static std::nullopt_t Fail(std::string *error, const char *why) {
        *error = why;
        return std::nullopt;
    }
    bool At(char c) const { return m_at < m_s.size() && m_s[m_at] == c; }
    bool Take(char c) {
        if (!At(c))
            return false;
        ++m_at;
        return true;
    }
    void Blanks() {
        while (m_at < m_s.size()
               && (m_s[m_at] == ' ' || m_s[m_at] == '\t' || m_s[m_at] == '\r' || m_s[m_at] == '\n'))
            ++m_at;
    }
    std::optional<unsigned> Hex4() {
        if (m_s.size() - m_at < 4)
            return std::nullopt;
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_s[m_at++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<unsigned>(c - 'A' + 10);
            else
                return std::nullopt;
        }
        return v;
    }
    std::optional<std::string> String() {
        if (!Take('"'))
            return std::nullopt;
        std::string out;
        for (;;) {
            if (m_at >= m_s.size())
                return std::nullopt;
            const char c = m_s[m_at++];
            if (c == '"')
                return out;
            if (static_cast<unsigned char>(c) < 0x20)
                return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_at >= m_s.size())
                return std::nullopt;
            const char e = m_s[m_at++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    std::optional<unsigned> u = Hex4();
                    if (!u)
                        return std::nullopt;
                    char32_t cp = *u;
                    if (*u >= 0xD800 && *u < 0xDC00 && m_s.substr(m_at, 2) == "\\u") {
                        m_at += 2;
                        const std::optional<unsigned> low = Hex4();
                        if (!low || *low < 0xDC00 || *low >= 0xE000)
                            return std::nullopt;
                        cp = 0x10000 + ((*u - 0xD800) << 10) + (*low - 0xDC00);
                    } else if (*u >= 0xD800 && *u < 0xE000) {
                        return std::nullopt;  // a lone surrogate is no character
                    }
                    codec::AppendChar(out, cp);
                    break;
                }
                default:
                    return std::nullopt;
            }
        }
    }
    std::size_t Digits() {
        const std::size_t start = m_at;
        while (m_at < m_s.size() && m_s[m_at] >= '0' && m_s[m_at] <= '9')
            ++m_at;
        return m_at - start;
    }
    bool Scalar() {
        for (const std::string_view word : {"true", "false", "null"}) {
            if (m_s.substr(m_at, word.size()) == word) {
                m_at += word.size();
                return true;
            }
        }
        const std::size_t start = m_at;
        Take('-');
        if (Digits() == 0)
            return false;
        if (Take('.') && Digits() == 0)
            return false;
        if (Take('e') || Take('E')) {
            if (!Take('+'))
                Take('-');
            if (Digits() == 0)
                return false;
        }
        return m_at > start;
    }

    std::string_view m_s;
    std::size_t m_at = 0;
};

}  // namespace

std::optional<std::map<std::string, std::string>> ParseJsonObject(std::string_view line,
                                                                  std::string *error) {
    return Parser(line).Object(error);
}

std::optional<std::string> DecodeBase64(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    unsigned bits = 0;
    int count = 0;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        unsigned v = 0;
        if (c >= 'A' && c <= 'Z')
            v = static_cast<unsigned>(c - 'A');
        else if (c >= 'a' && c <= 'z')
            v = static_cast<unsigned>(c - 'a' + 26);
        else if (c >= '0' && c <= '9')
            v = static_cast<unsigned>(c - '0' + 52);
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=' && i + 2 >= text.size()) {
            ++padding;
            continue;
        } else
            return std::nullopt;
        if (padding > 0)
            return std::nullopt;
        bits = (bits << 6) | v;
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

}  // namespace sondrix::cli
