// Reading the CSV that `export` writes and a spreadsheet saves back (RFC 4180 and its kin).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sondrix::cli {

struct CsvRow {
    std::size_t line = 0;  // the line the row starts on, from 1
    std::vector<std::string> fields;
};

// Calls `row` with each row of `text` in turn: fields split at `delimiter`, rows at CR LF, a
// lone LF or a lone CR (as spreadsheets on any system save them), a field in double quotes
// holding delimiters, quotes (doubled) and line breaks. Empty lines give no row. A quote that
// is never closed, or text after a closing quote, is an error: its reason with its line,
// returned after the rows before it; "" when the whole text is CSV.
std::string ParseCsv(std::string_view text, char delimiter,
                     const std::function<void(CsvRow &&)> &row);

// The separator of `text` as its header row shows it: ';' or a tab when the header, split at
// it, has both a "path" and a "text" column and split at commas has not; else ','.
char FindDelimiter(std::string_view text);

// `s` without the blanks at either end.
std::string_view Trimmed(std::string_view s);

// The index of the header's column named `name` (ASCII case, blanks around it and a
// spreadsheet's ="..." form ignored), or -1.
int Column(const std::vector<std::string> &header, std::string_view name);

}  // namespace sondrix::cli
