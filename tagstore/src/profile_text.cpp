// Profile lines over bytes: one loop reads headers and key lines; everything else is skipped.
#include "sondrix/profile_text.h"

#include <algorithm>
#include <cstdint>

namespace sondrix::profile {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// What a reader trims from the ends of names and values: blanks, vertical tab, form feed, and
// ^Z, the end-of-file mark that editors of old disks left at the end of a text file.
bool IsTrimmed(char c) {
    return IsBlank(c) || c == '\v' || c == '\f' || c == '\x1A';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsTrimmed(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsTrimmed(s.back()))
        s.remove_suffix(1);
    return s;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

std::optional<std::string_view> SectionName(std::string_view content) {
    content = Trim(content);
    if (content.empty() || content.front() != '[')
        return std::nullopt;
    content.remove_prefix(1);
    const std::size_t close = content.find(']');
    return Trim(content.substr(0, close));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyLine> ParseKeyLine(std::string_view content) {
    const std::string_view trimmed = Trim(content);
    const std::size_t eq = trimmed.find('=');
    // A zero byte before the "=" makes the line binary (a trailer, junk), never a key.
    if (trimmed.empty() || trimmed.front() == ';' || eq == std::string_view::npos
        || trimmed.substr(0, eq).find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string_view value = Trim(trimmed.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
        && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    // Values are handed out as C strings: a zero byte ends one.
    value = value.substr(0, value.find('\0'));
    return KeyLine{Trim(trimmed.substr(0, eq)), value};
}

bool HoldsControl(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) {
        const auto b = static_cast<std::uint8_t>(c);
        return b < 0x20 || b == 0x7F;
    });
}

bool IsValidName(std::string_view name) {
    return !name.empty() && !HoldsControl(name) && !IsBlank(name.front()) && !IsBlank(name.back());
}

}  // namespace

Line ReadLine(std::string_view s, std::size_t pos, std::size_t limit) {
    Line l{pos, pos, pos};
    while (l.end < limit && s[l.end] != '\r' && s[l.end] != '\n')
        ++l.end;
    l.next = l.end;
    if (l.next < limit && s[l.next] == '\r')
        ++l.next;
    if (l.next < limit && s[l.next] == '\n' && (l.next == l.end || s[l.end] == '\r'))
        ++l.next;
    return l;
}

bool IsProfileLine(std::string_view content) {
    const std::string_view t = Trim(content);
    return t.empty() || t.front() == ';' || SectionName(t).has_value()
           || ParseKeyLine(t).has_value();
}

SectionScan ScanSection(std::string_view s, std::size_t begin, std::size_t end,
                        std::string_view section, std::string_view key) {
    SectionScan scan;
    for (std::size_t pos = begin; pos < end;) {
        const Line line = ReadLine(s, pos, end);
        pos = line.next;
        if (line.next == line.begin)
            break;
        const std::string_view content = s.substr(line.begin, line.end - line.begin);
        if (const auto name = SectionName(content)) {
            if (scan.found)
                break;
            if (EqualNoCase(*name, section)) {
                scan.found = true;
                scan.header = line;
                scan.bracket = s.find('[', line.begin);
                scan.spanEnd = line.next;
                scan.spanTerminated = line.next != line.end;
            }
            continue;
        }
        if (!scan.found)
            continue;
        const auto kv = ParseKeyLine(content);
        if (!kv)
            continue;
        scan.spanEnd = line.next;
        scan.spanTerminated = line.next != line.end;
        if (!scan.keyLine && EqualNoCase(kv->key, key)) {
            scan.keyLine = line;
            scan.value = kv->value;
        }
    }
    return scan;
}

// Blanks at either end and a pair of quotes around the text would be taken off by a reader,
// so such a text travels inside one more pair of double quotes.
std::string KeyLineText(std::string_view key, std::string_view value) {
    const bool wrap = !value.empty()
                      && (IsBlank(value.front()) || IsBlank(value.back())
                          || (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
                              && (value.back() == '"' || value.back() == '\'')));
    std::string line(key);
    line += '=';
    if (wrap)
        line += '"';
    line += value;
    if (wrap)
        line += '"';
    return line;
}

bool IsValidSectionName(std::string_view name) {
    return IsValidName(name) && name.find(']') == std::string_view::npos && name.front() != '[';
}

bool IsValidKeyName(std::string_view name) {
    return IsValidName(name) && name.find('=') == std::string_view::npos && name.front() != '['
           && name.front() != ';';
}

}  // namespace sondrix::profile
