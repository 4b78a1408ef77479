// Column widths from the first rows, then one line a row.
#include "table.h"

#include <algorithm>

#include "sondrix/text_codec.h"

namespace sondrix::cli {
namespace {

constexpr std::size_t kSizeColumn = 1;

}  // namespace

Table::Cell Table::MakeCell(std::string_view s) const {
    if (m_out.terminal()) {
        Cell cell{ForTerminal(s), 0};
        cell.width = Columns(cell.text);
        return cell;
    }
    // Not a terminal: the bytes as they are, so that a name can be copied out whole, but a
    // control character (a tab, an escape) would break the line apart or the columns.
    Cell cell;
    cell.text.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t c = 0;
        const std::size_t n = codec::DecodeChar(s, i, &c);
        if (n != 0 && (c < 0x20 || (c >= 0x7F && c < 0xA0))) {
            cell.text += '?';
        } else {
            cell.text.append(s.substr(i, n == 0 ? 1 : n));
        }
        i += n == 0 ? 1 : n;
    }
    cell.width = Columns(cell.text);
    return cell;
}

void Table::Row(std::string_view path, std::uint64_t size, std::string_view version,
                std::string_view text, std::span<const Note> notes) {
    std::string sizeText;
    AppendNumber(sizeText, size);
    Line line{MakeCell(path), Cell{sizeText, sizeText.size()}, MakeCell(version), MakeCell(text)};
    std::vector<std::string> noteLines;
    for (const Note &note : notes)
        noteLines.push_back("  " + std::string(note.label) + ": " + MakeCell(note.text).text);
    if (m_started) {
        Print(line);
        PrintNotes(noteLines);
        return;
    }
    m_held.push_back({std::move(line), std::move(noteLines)});
    if (m_held.size() >= kBatch)
        Finish();
}

void Table::Finish() {
    if (m_started || m_held.empty())
        return;
    m_started = true;
    const Line header{MakeCell("PATH"), MakeCell("SIZE"), MakeCell("VERSION"), MakeCell("TEXT")};
    for (std::size_t c = 0; c < m_widths.size(); ++c)
        m_widths[c] = header[c].width;
    for (const Held &held : m_held) {
        for (std::size_t c = 0; c < m_widths.size(); ++c)
            m_widths[c] = std::max(m_widths[c], held.line[c].width);
    }
    Print(header);
    for (const Held &held : m_held) {
        Print(held.line);
        PrintNotes(held.notes);
    }
    m_held.clear();
    m_held.shrink_to_fit();
}

void Table::PrintNotes(const std::vector<std::string> &notes) {
    for (const std::string &note : notes) {
        m_out.buffer() += note;
        m_out.buffer() += '\n';
    }
    m_out.Written();
}

void Table::Print(const Line &line) {
    // Empty cells at the end of a line get no padding, so no line ends in blanks we added.
    std::size_t used = line.size();
    while (used > 1 && line[used - 1].width == 0)
        --used;
    std::string &out = m_out.buffer();
    for (std::size_t c = 0; c < used; ++c) {
        m_widths[c] = std::max(m_widths[c], line[c].width);
        const std::size_t pad = m_widths[c] - line[c].width;
        if (c > 0)
            out += "  ";
        if (c == kSizeColumn) {
            out.append(pad, ' ');
            out += line[c].text;
        } else {
            out += line[c].text;
            if (c + 1 < used)
                out.append(pad, ' ');
        }
    }
    out += '\n';
    m_out.Written();
}

}  // namespace sondrix::cli
