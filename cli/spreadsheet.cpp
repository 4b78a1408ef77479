// The spreadsheet form of a text, and the conversions LibreOffice and Excel make on opening.
#include "spreadsheet.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "output.h"

namespace sondrix::cli {

std::string SpreadsheetText(std::string_view text) {
    std::string out = "=\"";
    for (const char c : text) {
        out += c;
        if (c == '"')
            out += '"';
    }
    out += '"';
    return out;
}

std::optional<std::string> FromSpreadsheetText(std::string_view field) {
    if (field.size() < 3 || !field.starts_with("=\"") || !field.ends_with('"'))
        return std::nullopt;
    const std::string_view inside = field.substr(2, field.size() - 3);
    std::string text;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        text += inside[i];
        if (inside[i] == '"') {
            if (i + 1 >= inside.size() || inside[i + 1] != '"')
                return std::nullopt;
            ++i;
        }
    }
    return text;
}

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A number as its significant digits: the value is 0.DIGITS times ten to `exponent`.
struct Decimal {
    bool negative = false;
    std::string digits;  // no leading or trailing zeros; empty for zero
    long exponent = 0;
    bool operator==(const Decimal &) const = default;
};

// `s` as a number. `typed`: any way a person writes one that a spreadsheet reads as a number
// (a sign, "(5)" for -5, a leading $, thousands grouped by commas, leading zeros, an
// exponent); otherwise only the forms a spreadsheet writes (no "+", no leading zeros, no
// trailing zeros after the point, an exponent only as d.dddE+nn).
std::optional<Decimal> ParseNumber(std::string_view s, bool typed) {
    Decimal d;
    if (typed && s.size() > 2 && s.front() == '(' && s.back() == ')') {
        d.negative = true;
        s = s.substr(1, s.size() - 2);
    }
    if (!s.empty() && (s.front() == '-' || (typed && s.front() == '+'))) {
        d.negative = d.negative != (s.front() == '-');
        s.remove_prefix(1);
    }
    if (typed && !s.empty() && s.front() == '$')
        s.remove_prefix(1);
    std::size_t i = 0;
    while (i < s.size() && (IsDigit(s[i]) || (typed && s[i] == ',')))
        ++i;
    std::string whole(s.substr(0, i));
    if (whole.find(',') != std::string::npos) {
        // Thousands grouped: 1,000 or 12,345,678; any other comma is no number's.
        const std::size_t first = whole.find(',');
        if (first == 0 || first > 3 || (whole.size() - first) % 4 != 0)
            return std::nullopt;
        for (std::size_t at = first; at < whole.size(); at += 4)
            if (whole[at] != ','
                || whole.substr(at + 1, 3).find_first_not_of("0123456789") != std::string::npos)
                return std::nullopt;
        whole.erase(std::remove(whole.begin(), whole.end(), ','), whole.end());
    }
    std::string fraction;
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && IsDigit(s[i]); ++i)
            fraction += s[i];
    }
    if (whole.empty() && fraction.empty())
        return std::nullopt;
    long exponent = 0;
    bool scientific = false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        scientific = true;
        if (!typed && s[i] != 'E')
            return std::nullopt;
        ++i;
        bool minus = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            minus = s[i++] == '-';
        else if (!typed)
            return std::nullopt;
        const std::size_t start = i;
        for (; i < s.size() && IsDigit(s[i]) && i - start < 6; ++i)
            exponent = exponent * 10 + (s[i] - '0');
        if (i == start)
            return std::nullopt;
        if (minus)
            exponent = -exponent;
    }
    if (i != s.size())
        return std::nullopt;
    if (!typed) {
        if (whole.empty() || (whole.size() > 1 && whole.front() == '0')
            || (!fraction.empty() && fraction.back() == '0')
            || (scientific && (whole.size() != 1 || whole == "0")))
            return std::nullopt;
    }
    std::string all = whole + fraction;
    long point = static_cast<long>(whole.size()) + exponent;
    const std::size_t first = all.find_first_not_of('0');
    if (first == std::string::npos)
        return Decimal{};  // zero, of any sign
    all.erase(0, first);
    point -= static_cast<long>(first);
    all.erase(all.find_last_not_of('0') + 1);
    d.digits = std::move(all);
    d.exponent = point;
    return d;
}

// `d` rounded half up to `n` significant digits.
Decimal Rounded(Decimal d, std::size_t n) {
    if (d.digits.size() <= n)
        return d;
    const bool up = d.digits[n] >= '5';
    d.digits.resize(n);
    if (up) {
        std::size_t i = n;
        while (i > 0 && d.digits[i - 1] == '9')
            d.digits[--i] = '0';
        if (i == 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        } else {
            ++d.digits[i - 1];
        }
    }
    d.digits.erase(d.digits.find_last_not_of('0') + 1);
    return d;
}

// Spreadsheets keep 15 significant digits; a longer number comes back rounded to them.
constexpr std::size_t kSpreadsheetDigits = 15;
// A rounding shorter than this is taken for an edit, not for a spreadsheet's display.
constexpr std::size_t kFewestRoundedDigits = 6;

bool SameNumber(std::string_view before, std::string_view after) {
    // A percentage stays one, shown with the decimals of its cell's format ("5%" -> "5.00%").
    bool formatted = false;
    if (before.ends_with('%') && after.ends_with('%')) {
        before.remove_suffix(1);
        after.remove_suffix(1);
        formatted = true;
    }
    // A number a spreadsheet formats as currency or in scientific notation comes back with
    // the decimals of that format ("$5" -> "$5.00", "1e3" -> "1.00E+03"); a plain one in the
    // shortest form.
    formatted = formatted || after.find_first_of("$E") != std::string_view::npos;
    const std::optional<Decimal> b = ParseNumber(before, true);
    const std::optional<Decimal> a = ParseNumber(after, formatted);
    if (!b || !a)
        return false;
    if (*a == *b)
        return true;
    return b->digits.size() > kSpreadsheetDigits && a->digits.size() >= kFewestRoundedDigits
           && a->digits.size() <= kSpreadsheetDigits && Rounded(*b, a->digits.size()) == *a;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The numbers of a date or a time, as spreadsheets read them: each run of digits, a month's
// name as its number, a year as its last two digits, an hour after noon on the 24-hour clock.
struct DateParts {
    std::vector<int> numbers;
    bool spreadsheetForm = false;  // in a form spreadsheets write
};

std::optional<DateParts> ParseDate(std::string_view s) {
    static constexpr std::array<std::string_view, 12> kMonths = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    DateParts parts;
    std::string shape;  // 9 a number's digit, M a month, P an AM or PM, else the separator
    int hourAt = -1;
    bool pm = false;
    bool am = false;
    bool separated = false;
    for (std::size_t i = 0; i < s.size();) {
        if (IsDigit(s[i])) {
            int n = 0;
            const std::size_t start = i;
            for (; i < s.size() && IsDigit(s[i]) && i - start < 4; ++i) {
                n = n * 10 + (s[i] - '0');
                shape += '9';
            }
            if (i < s.size() && IsDigit(s[i]))
                return std::nullopt;
            if (hourAt < 0 && i < s.size() && s[i] == ':')
                hourAt = static_cast<int>(parts.numbers.size());
            parts.numbers.push_back(n % 100);
        } else if (std::isalpha(static_cast<unsigned char>(s[i]))) {
            const std::size_t start = i;
            while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])))
                ++i;
            const std::string word = Lower(s.substr(start, i - start));
            if (word == "am" || word == "pm") {
                (word == "pm" ? pm : am) = true;
                shape += 'P';
                continue;
            }
            const auto month = std::find_if(kMonths.begin(), kMonths.end(), [&](auto m) {
                return word.size() >= 3 && std::string_view(word).substr(0, 3) == m;
            });
            if (month == kMonths.end())
                return std::nullopt;
            parts.numbers.push_back(static_cast<int>(month - kMonths.begin()) + 1);
            shape += 'M';
            separated = true;
        } else if (s[i] == '/' || s[i] == '-' || s[i] == '.' || s[i] == ':' || s[i] == ' '
                   || s[i] == ',') {
            separated = separated || s[i] != ' ';
            shape += s[i++];
        } else {
            return std::nullopt;
        }
    }
    if (parts.numbers.size() < 2 || !separated || (pm && am))
        return std::nullopt;
    if (hourAt >= 0 && (pm || am)) {
        int &hour = parts.numbers[static_cast<std::size_t>(hourAt)];
        if (pm && hour < 12)
            hour += 12;
        if (am && hour == 12)
            hour = 0;
    }
    // The forms LibreOffice and Excel write dates and times in: 01/02/2026, 1/2/26,
    // 2026-01-02, 02.01.2026, 2-Jan, 2-Jan-26, 12:30, 12:30:00 PM, and a date then a time.
    static constexpr std::array<std::string_view, 6> kDates = {
        "9/9/99", "99/9/99", "9/99/99", "99/99/99", "9999-99-99", "99.99.99"};
    static constexpr std::array<std::string_view, 4> kTimes = {"9:99", "99:99", "9:99:99",
                                                               "99:99:99"};
    const auto isDate = [&](std::string_view d) {
        for (std::string_view form : kDates) {
            if (d == form)
                return true;
            // A four-digit year.
            if (form.ends_with("99") && d == std::string(form) + "99")
                return true;
        }
        return d == "9-M" || d == "99-M" || d == "9-M-99" || d == "99-M-99";
    };
    const auto isTime = [&](std::string_view t) {
        if (t.ends_with(" P"))
            t.remove_suffix(2);
        return std::find(kTimes.begin(), kTimes.end(), t) != kTimes.end();
    };
    const std::size_t space = shape.find(' ');
    parts.spreadsheetForm =
        isDate(shape) || isTime(shape)
        || (space != std::string::npos && isDate(std::string_view(shape).substr(0, space))
            && isTime(std::string_view(shape).substr(space + 1)));
    return parts;
}

bool SameDate(std::string_view before, std::string_view after) {
    if (ParseNumber(before, true))
        return false;
    const std::optional<DateParts> b = ParseDate(before);
    const std::optional<DateParts> a = ParseDate(after);
    if (!b || !a || !a->spreadsheetForm)
        return false;
    // Each number of the text is among those of the date or time that came back, which may
    // add a year or seconds.
    std::vector<int> left = a->numbers;
    for (const int n : b->numbers) {
        const auto found = std::find(left.begin(), left.end(), n);
        if (found == left.end())
            return false;
        left.erase(found);
    }
    return std::count_if(left.begin(), left.end(), [](int n) { return n != 0; }) <= 1;
}

bool IsFormulaResult(std::string_view s) {
    static constexpr std::array<std::string_view, 9> kResults = {
        "TRUE", "FALSE", "#NAME?", "#VALUE!", "#REF!", "#DIV/0!", "#N/A", "#NUM!", "#NULL!"};
    if (std::find(kResults.begin(), kResults.end(), s) != kResults.end())
        return true;
    if (s.starts_with("Err:") && s.size() > 4 && std::all_of(s.begin() + 4, s.end(), IsDigit))
        return true;
    return ParseNumber(s, false).has_value();
}

}  // namespace

std::optional<std::string> SpreadsheetChange(std::string_view before, std::string_view after) {
    if (before == after || before.empty() || after.empty())
        return std::nullopt;
    const bool formula = (before.front() == '=' || before.front() == '+' || before.front() == '-'
                          || before.front() == '@')
                         && !ParseNumber(before, true);
    const bool capitals = (after == "TRUE" || after == "FALSE") && Lower(before) == Lower(after);
    if (!SameNumber(before, after) && !SameDate(before, after) && !capitals
        && !(formula && IsFormulaResult(after)))
        return std::nullopt;
    std::string reason = "looks changed by a spreadsheet (";
    AppendJsonString(reason, before);
    reason += " -> ";
    AppendJsonString(reason, after);
    reason += "); --force writes it";
    return reason;
}

}  // namespace sondrix::cli
