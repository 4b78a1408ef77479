// Matching a tag text: a substring search, or glibc's regular expressions in UTF-8.
#include "match.h"

#include <locale.h>

#include "sondrix/text_codec.h"

namespace sondrix::cli {
namespace {

// Expressions are compiled and run under a UTF-8 character type, as the texts are UTF-8: in
// the "C" locale "." would match one byte of "é" and "[é]" would be two bytes.
locale_t Utf8Locale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

class ScopedLocale {
public:
    explicit ScopedLocale(locale_t locale)
        : m_previous(locale != static_cast<locale_t>(0) ? uselocale(locale)
                                                        : static_cast<locale_t>(0)) {}
    ~ScopedLocale() {
        if (m_previous != static_cast<locale_t>(0))
            uselocale(m_previous);
    }
    ScopedLocale(const ScopedLocale &) = delete;
    ScopedLocale &operator=(const ScopedLocale &) = delete;

private:
    locale_t m_previous;
};

}  // namespace

std::string FoldPattern(std::string_view pattern) {
    std::string out;
    bool inBracket = false;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (!inBracket && c == '\\' && i + 1 < pattern.size()) {
            out.append(pattern.substr(i, 2));
            i += 2;
            continue;
        }
        if (!inBracket && c == '[') {
            inBracket = true;
            out += c;
            ++i;
            // A "]" (after an optional "^") right at the start is a member, not the end.
            if (i < pattern.size() && pattern[i] == '^')
                out += pattern[i++];
            if (i < pattern.size() && pattern[i] == ']')
                out += pattern[i++];
            continue;
        }
        if (inBracket && c == '[' && i + 1 < pattern.size()
            && (pattern[i + 1] == ':' || pattern[i + 1] == '=' || pattern[i + 1] == '.')) {
            const char kind = pattern[i + 1];
            const std::size_t close = pattern.find(std::string{kind, ']'}, i + 2);
            const std::size_t end = close == std::string_view::npos ? pattern.size() : close + 2;
            out.append(pattern.substr(i, end - i));
            i = end;
            continue;
        }
        if (inBracket && c == ']')
            inBracket = false;
        char32_t cp = 0;
        const std::size_t n = codec::DecodeChar(pattern, i, &cp);
        if (n == 0) {
            out += c;
            ++i;
            continue;
        }
        codec::AppendChar(out, codec::FoldCase(cp));
        i += n;
    }
    return out;
}

std::unique_ptr<Matcher> Matcher::Make(std::string_view pattern, Options options,
                                       std::string *error) {
    std::unique_ptr<Matcher> m(new Matcher);
    m->m_options = options;
    if (!options.extended) {
        m->m_pattern = options.ignoreCase ? codec::FoldCase(pattern) : std::string(pattern);
        return m;
    }
    m->m_pattern = options.ignoreCase ? FoldPattern(pattern) : std::string(pattern);
    const ScopedLocale utf8(Utf8Locale());
    // REG_ICASE as well: a class such as [[:upper:]] then matches as it does for grep -i.
    const int flags = REG_EXTENDED | REG_NOSUB | (options.ignoreCase ? REG_ICASE : 0);
    const int rc = regcomp(&m->m_regex, m->m_pattern.c_str(), flags);
    if (rc != 0) {
        char message[256];
        regerror(rc, &m->m_regex, message, sizeof message);
        *error = message;
        return nullptr;
    }
    m->m_compiled = true;
    return m;
}

Matcher::~Matcher() {
    if (m_compiled)
        regfree(&m_regex);
}

bool Matcher::Matches(std::string_view text) const {
    const std::string folded = m_options.ignoreCase ? codec::FoldCase(text) : std::string();
    const std::string_view subject = m_options.ignoreCase ? std::string_view(folded) : text;
    if (!m_options.extended)
        return subject.find(m_pattern) != std::string_view::npos;
    const std::string terminated(subject);
    const ScopedLocale utf8(Utf8Locale());
    return regexec(&m_regex, terminated.c_str(), 0, nullptr, 0) == 0;
}

}  // namespace sondrix::cli
