// An RFC 4180 reader over the whole text, lenient where spreadsheets differ.
#include "csv.h"

#include <optional>

#include "spreadsheet.h"

namespace sondrix::cli {

std::string ParseCsv(std::string_view text, char delimiter,
                     const std::function<void(CsvRow &&)> &row) {
    std::size_t line = 1;
    std::size_t i = 0;
    // The line break at `i`, if any: CR LF, LF or a lone CR; its length.
    const auto lineBreak = [&](std::size_t at) -> std::size_t {
        if (at >= text.size())
            return 0;
        if (text[at] == '\n')
            return 1;
        if (text[at] == '\r')
            return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
        return 0;
    };
    while (i < text.size()) {
        if (const std::size_t n = lineBreak(i)) {
            i += n;
            ++line;
            continue;
        }
        CsvRow current;
        current.line = line;
        for (;;) {
            std::string field;
            if (i < text.size() && text[i] == '"') {
                const std::size_t opened = line;
                ++i;
                for (;;) {
                    if (i >= text.size())
                        return "line " + std::to_string(opened)
                               + ": a quoted field is never closed";
                    if (text[i] == '"') {
                        if (i + 1 < text.size() && text[i + 1] == '"') {
                            field += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    if (const std::size_t n = lineBreak(i)) {
                        // Kept as it was written; the store refuses line breaks in a text.
                        field.append(text.substr(i, n));
                        i += n;
                        ++line;
                        continue;
                    }
                    field += text[i++];
                }
                if (i < text.size() && text[i] != delimiter && lineBreak(i) == 0)
                    return "line " + std::to_string(line)
                           + ": text after the closing quote of a field";
            } else {
                const std::size_t start = i;
                while (i < text.size() && text[i] != delimiter && lineBreak(i) == 0)
                    ++i;
                field.assign(text.substr(start, i - start));
            }
            current.fields.push_back(std::move(field));
            if (i < text.size() && text[i] == delimiter) {
                ++i;
                continue;
            }
            break;
        }
        row(std::move(current));
    }
    return {};
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

namespace {

// The header row of `text` split at `delimiter`; empty when it is not CSV.
std::vector<std::string> Header(std::string_view text, char delimiter) {
    std::optional<std::vector<std::string>> header;
    // Only the first row is wanted; the rest of a long file is not split for it.
    const std::size_t end = text.find_first_of("\r\n");
    std::string_view first = text.substr(0, end);
    if (first.find('"') != std::string_view::npos)
        first = text;  // a quoted header field may hold a line break
    ParseCsv(first, delimiter, [&](CsvRow &&row) {
        if (!header)
            header = std::move(row.fields);
    });
    return header.value_or(std::vector<std::string>{});
}

}  // namespace

int Column(const std::vector<std::string> &header, std::string_view name) {
    for (std::size_t i = 0; i < header.size(); ++i) {
        std::string_view h = Trimmed(header[i]);
        const std::optional<std::string> unwrapped = FromSpreadsheetText(h);
        if (unwrapped)
            h = Trimmed(*unwrapped);
        if (h.size() == name.size()
            && std::equal(h.begin(), h.end(), name.begin(), [](char a, char b) {
                   return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
               }))
            return static_cast<int>(i);
    }
    return -1;
}

char FindDelimiter(std::string_view text) {
    const auto fits = [&](char delimiter) {
        const std::vector<std::string> header = Header(text, delimiter);
        return Column(header, "path") >= 0 && Column(header, "text") >= 0;
    };
    if (fits(','))
        return ',';
    for (const char delimiter : {';', '\t'})
        if (fits(delimiter))
            return delimiter;
    return ',';
}

}  // namespace sondrix::cli
