// The profile text parser: lines, section headers and key lines over bytes in memory, read the
// way the old profile functions read them. Knows nothing of files or RIFF.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sondrix::profile {

// One line of `bytes`: its content [begin, end), and where the next line starts (after a CR
// LF, a lone CR or a lone LF).
struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
};

// The line that starts at `pos`, looking no further than `limit`.
Line ReadLine(std::string_view bytes, std::size_t pos, std::size_t limit);

// Whether a line's content is one a profile holds: blank, a comment, a section header or a
// key line.
bool IsProfileLine(std::string_view content);

// What a section and one of its keys occupy in the lines [begin, end) of some bytes.
struct SectionScan {
    bool found = false;           // whether the section is there
    Line header;                  // its header line
    std::size_t bracket = 0;      // the header's "["
    std::size_t spanEnd = 0;      // after its last key line, or after the header line
    bool spanTerminated = true;   // whether that last line has a line break
    std::optional<Line> keyLine;  // the first line of the wanted key
    std::string_view value;       // that key's value, as a reader hands it out
};

// The first `section` (names match ASCII-case-insensitively) in the lines [begin, end) of
// `bytes`, and the first line of `key` in it; `key` may be empty to find the section alone.
// A value is read as the old profile functions read it: blanks, vertical tabs, form feeds and
// ^Z trimmed at its ends, one pair of matching quotes removed, cut at a zero byte.
SectionScan ScanSection(std::string_view bytes, std::size_t begin, std::size_t end,
                        std::string_view section, std::string_view key);

// The line that stores `value` (already encoded) under `key`: quoted when a reader would
// otherwise take blanks or quotes off its ends.
std::string KeyLineText(std::string_view key, std::string_view value);

// Whether `name` can be a section or key name: not empty, no control characters, no blanks at
// either end, and none of the characters that end a name ("]" for a section, "=" for a key,
// "[" or ";" at the start of a key).
bool IsValidSectionName(std::string_view name);
bool IsValidKeyName(std::string_view name);

}  // namespace sondrix::profile
