// The pattern of `find`: a text to contain, or a POSIX extended regular expression.
#pragma once

#include <regex.h>

#include <memory>
#include <string>
#include <string_view>

namespace sondrix::cli {

class Matcher {
public:
    struct Options {
        bool ignoreCase = false;  // Unicode's simple case folding on both sides
        bool extended = false;    // PATTERN is a POSIX extended regular expression
    };

    // The matcher for `pattern`, or nullptr with `error` set when it is not a valid expression.
    // An expression is compiled for UTF-8 (a "." is one character, not one byte) whatever the
    // user's locale.
    static std::unique_ptr<Matcher> Make(std::string_view pattern, Options options,
                                         std::string *error);
    ~Matcher();
    Matcher(const Matcher &) = delete;
    Matcher &operator=(const Matcher &) = delete;

    // Whether the tag text `text` (UTF-8) contains the pattern. Safe to call from many threads.
    bool Matches(std::string_view text) const;

private:
    Matcher() = default;

    Options m_options;
    std::string m_pattern;  // folded when ignoring case
    bool m_compiled = false;
    regex_t m_regex{};
};

// `pattern`, a POSIX extended regular expression, with its characters case folded, except the
// names inside "[:...:]", "[=...=]" and "[....]" and the character after a backslash, which
// are part of the syntax ("\W" is not "\w").
std::string FoldPattern(std::string_view pattern);

}  // namespace sondrix::cli
