// The table of `show` and `find`: PATH, SIZE, VERSION, TEXT, in columns, streamed; below a row,
// indented lines of notes about the file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output.h"

namespace sondrix::cli {

// Lines up rows without holding them all: the first kBatch rows set the column widths and
// are printed together, every later row at once, and a wider cell widens its column from there
// on. On a terminal, cells that hold anything a terminal would act on are quoted as `ls` quotes
// names; elsewhere bytes go as they are and control characters show as "?".
class Table {
public:
    static constexpr std::size_t kBatch = 512;

    // A line below a row: "  LABEL: TEXT", outside the columns.
    struct Note {
        std::string_view label;
        std::string_view text;
    };

    explicit Table(Output &out) : m_out(out) {}
    void Row(std::string_view path, std::uint64_t size, std::string_view version,
             std::string_view text, std::span<const Note> notes = {});
    // Prints what is held; a table without rows prints nothing, not even its header.
    void Finish();

private:
    struct Cell {
        std::string text;
        std::size_t width = 0;
    };
    using Line = std::array<Cell, 4>;
    struct Held {
        Line line;
        std::vector<std::string> notes;  // each a whole line but its line break
    };

    Cell MakeCell(std::string_view s) const;
    void Print(const Line &line);
    void PrintNotes(const std::vector<std::string> &notes);

    Output &m_out;
    std::vector<Held> m_held;
    bool m_started = false;
    std::array<std::size_t, 4> m_widths{};
};

}  // namespace sondrix::cli
