// Matching a tag text: a substring search, or RE2 over POSIX syntax in UTF-8.
#include "match.h"

#include <locale.h>
#include <re2/re2.h>
#include <wctype.h>

#include <cstdio>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "sondrix/text_codec.h"

namespace sondrix::cli {
namespace {

// The C library's character classes in its UTF-8 locale, as ranges: RE2's [:alpha:] knows
// ASCII alone, and a tag's words are in every script.
std::string ClassRanges(std::string_view name) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    static std::map<std::string, std::string, std::less<>> cache;
    if (const auto found = cache.find(name); found != cache.end())
        return found->second;
    std::string ranges;
    const wctype_t type =
        utf8 != static_cast<locale_t>(0) ? wctype_l(std::string(name).c_str(), utf8) : 0;
    if (type == 0)
        return "[:" + std::string(name) + ":]";  // RE2 names what it does not know
    const auto append = [&](char32_t first, char32_t last) {
        char buffer[32];
        snprintf(buffer, sizeof buffer, "\\x{%X}", static_cast<unsigned>(first));
        ranges += buffer;
        if (last != first) {
            snprintf(buffer, sizeof buffer, "-\\x{%X}", static_cast<unsigned>(last));
            ranges += buffer;
        }
    };
    std::optional<char32_t> start;
    for (char32_t c = 0; c <= 0x110000; ++c) {
        const bool in = c < 0x110000 && (c < 0xD800 || c > 0xDFFF)
                        && iswctype_l(static_cast<wint_t>(c), type, utf8) != 0;
        if (in && !start)
            start = c;
        if (!in && start) {
            append(*start, c - 1);
            start.reset();
        }
    }
    return cache.emplace(std::string(name), ranges).first->second;
}

// `pattern` in RE2's POSIX syntax with the meaning POSIX gives it: a backslash inside
// brackets is a member, classes cover every script. The construct it cannot run, if any, in
// `refused`.
std::string ToRe2(std::string_view pattern, std::string *refused) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size()) {
            const char next = pattern[i + 1];
            if (next >= '1' && next <= '9') {
                *refused = "PATTERN holds a back-reference (\\" + std::string(1, next)
                           + "), which no matcher runs in time linear in the text; find -E "
                             "takes none";
                return {};
            }
            if (next == '<' || next == '>') {
                *refused = std::string("PATTERN holds \\") + next
                           + " (a word's start or end), which is not supported; \\b is either";
                return {};
            }
            out.append(pattern.substr(i, 2));
            i += 2;
            continue;
        }
        if (c != '[') {
            out += c;
            ++i;
            continue;
        }
        out += '[';
        ++i;
        // A "]" (after an optional "^") right at the start is a member, not the end.
        if (i < pattern.size() && pattern[i] == '^')
            out += pattern[i++];
        if (i < pattern.size() && pattern[i] == ']') {
            out += "\\]";
            ++i;
        }
        while (i < pattern.size() && pattern[i] != ']') {
            if (pattern[i] == '[' && i + 1 < pattern.size()
                && (pattern[i + 1] == '=' || pattern[i + 1] == '.')) {
                *refused = std::string("PATTERN holds [") + pattern[i + 1] + "..." + pattern[i + 1]
                           + "], which is not supported";
                return {};
            }
            if (pattern[i] == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':') {
                const std::size_t close = pattern.find(":]", i + 2);
                if (close != std::string_view::npos) {
                    out += ClassRanges(pattern.substr(i + 2, close - i - 2));
                    i = close + 2;
                    continue;
                }
            }
            if (pattern[i] == '\\')
                out += '\\';
            out += pattern[i++];
        }
        if (i < pattern.size())
            out += pattern[i++];
    }
    return out;
}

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
    const std::string translated = ToRe2(m->m_pattern, error);
    if (!error->empty())
        return nullptr;
    RE2::Options re;
    re.set_posix_syntax(true);
    re.set_longest_match(true);  // POSIX's leftmost-longest
    re.set_perl_classes(true);   // \d \s \w, as GNU grep takes them
    re.set_word_boundary(true);  // \b \B
    re.set_one_line(true);
    re.set_never_capture(true);  // only whether it matches counts
    re.set_max_mem(kBudget);
    re.set_log_errors(false);
    // The text is folded too; RE2's own folding on top lets [[:upper:]] match as for grep -i.
    re.set_case_sensitive(!options.ignoreCase);
    m->m_regex = std::make_unique<RE2>(translated, re);
    if (!m->m_regex->ok()) {
        if (m->m_regex->error_code() == RE2::ErrorPatternTooLarge)
            *error = "PATTERN needs more than " + std::to_string(kBudget >> 20)
                     + " MiB to match in linear time; make it simpler";
        else
            *error = "PATTERN is not a valid regular expression: " + m->m_regex->error();
        return nullptr;
    }
    return m;
}

Matcher::~Matcher() = default;

bool Matcher::Matches(std::string_view text) const {
    const std::string folded = m_options.ignoreCase ? codec::FoldCase(text) : std::string();
    const std::string_view subject = m_options.ignoreCase ? std::string_view(folded) : text;
    if (!m_options.extended)
        return subject.find(m_pattern) != std::string_view::npos;
    return RE2::PartialMatch(subject, *m_regex);
}

}  // namespace sondrix::cli
