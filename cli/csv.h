// Reading the CSV that `export` writes and a spreadsheet saves back (RFC 4180).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sondrix::cli {

struct CsvRow {
    std::size_t line = 0;  // the line the row starts on, from 1
    std::vector<std::string> fields;
};

struct CsvTable {
    std::vector<CsvRow> rows;  // the header first
    std::string error;         // why the text is not CSV, with its line; empty when it is
};

// The rows of `text`: fields split at commas, rows at CR LF or a lone LF (as spreadsheets on
// any system save them), a field in double quotes holding commas, quotes (doubled) and line
// breaks. A UTF-8 byte order mark at the start is dropped and empty lines are skipped. A quote
// that is never closed, or text after a closing quote, is an error.
CsvTable ParseCsv(std::string_view text);

}  // namespace sondrix::cli
