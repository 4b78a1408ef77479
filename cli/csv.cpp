// An RFC 4180 reader over the whole text.
#include "csv.h"

namespace sondrix::cli {

// Walks the text once with a single index: the outer loop skips line ends and starts rows, and the
// inner loops copy out one field at a time. An error returns at once with the rows finished so far
// still in the table, so a caller has to look at `error` before using `rows`.
CsvTable ParseCsv(std::string_view text) {
    CsvTable table;
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::size_t line = 1;
    std::size_t i = 0;
    while (i < text.size()) {
        // A row stops in front of its line end, so line breaks outside quotes are consumed and
        // counted here. A CR without an LF is ordinary data.
        if (text[i] == '\n' || (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            i += text[i] == '\r' ? 2 : 1;
            ++line;
            continue;
        }
        CsvRow row;
        row.line = line;
        for (;;) {
            std::string field;
            if (i < text.size() && text[i] == '"') {
                const std::size_t opened = line;
                ++i;
                for (;;) {
                    if (i >= text.size()) {
                        table.error =
                            "line " + std::to_string(opened) + ": a quoted field is never closed";
                        return table;
                    }
                    if (text[i] == '"') {
                        if (i + 1 < text.size() && text[i + 1] == '"') {
                            field += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    if (text[i] == '\n')
                        ++line;
                    field += text[i++];
                }
                if (i < text.size() && text[i] != ',' && text[i] != '\n'
                    && !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
                    table.error = "line " + std::to_string(line)
                                  + ": text after the closing quote of a field";
                    return table;
                }
            } else {
                while (i < text.size() && text[i] != ',' && text[i] != '\n'
                       && !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
                    field += text[i++];
            }
            row.fields.push_back(std::move(field));
            if (i < text.size() && text[i] == ',') {
                // A comma promises another field, even at the end of the text: `a,` gives two
                // fields, the second empty.
                ++i;
                continue;
            }
            break;
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

}  // namespace sondrix::cli
