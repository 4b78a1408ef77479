// The pattern of `find`: a text to contain, or a POSIX extended regular expression.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace sondrix::cli {

class Matcher {
public:
    struct Options {
        bool ignoreCase = false;  // Unicode's simple case folding on both sides
        bool extended = false;    // PATTERN is a POSIX extended regular expression
    };

    // How much memory one expression may take to run (RE2's budget); one that needs more is
    // refused rather than run slowly.
    static constexpr long kBudget = 8L << 20;

    // The matcher for `pattern`, or nullptr with `error` set to the reason, for a usage
    // message, when it is not an expression that can run in time linear in the text: not
    // valid, over the budget, or holding a construct no linear matcher runs (a back-reference
    // such as \1; also GNU's \< and \>, and [=a=] and [.a.], which this matcher lacks). An
    // expression is compiled for UTF-8 (a "." is one character, not one byte) whatever the
    // user's locale, with the classes such as [:alpha:] as the C library's UTF-8 locale has them.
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
    std::unique_ptr<re2::RE2> m_regex;
};

// `pattern`, a POSIX extended regular expression, with its characters case folded, except the
// names inside "[:...:]", "[=...=]" and "[....]" and the character after a backslash, which
// are part of the syntax ("\W" is not "\w").
std::string FoldPattern(std::string_view pattern);

}  // namespace sondrix::cli
