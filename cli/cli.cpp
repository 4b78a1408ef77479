// The commands of sondrix-tag over the tag store, with errors reported per file.
#include "cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "sondrix/profile_file.h"
#include "sondrix/tagstore.h"

namespace sondrix::cli {
namespace {

constexpr std::string_view kProgram = "sondrix-tag";

constexpr std::string_view kHelp =
    "Usage: sondrix-tag COMMAND [ARG]...\n"
    "Shows, sets and clears the tag text kept inside wave files.\n"
    "\n"
    "  show [--json] [-r] PATH...  the size, tag text and version of each file named and of\n"
    "                              each *.wav (any case, hidden ones too) in each folder named\n"
    "      -r, --recursive         also list the folders below\n"
    "      --json                  one JSON object a line: path, size, text, version\n"
    "  set TEXT FILE...            tag each file with TEXT and version 1.00\n"
    "  clear FILE...               remove the tag, restoring the file as it was before tagging\n"
    "  --help                      show this help\n"
    "  --version                   show the version\n"
    "\n"
    "TEXT is stored exactly as given, also when it begins with \"-\". An argument \"--\"\n"
    "ends the options: after it a PATH may begin with \"-\" and a TEXT may be \"--\".\n"
    "\n"
    "Exit status: 0 when every file was handled, 1 when any file failed, 2 on a usage error.\n";

constexpr std::string_view kNotUtf8 = "the text is not valid UTF-8";

struct Row {
    std::string path;
    std::int64_t size = 0;
    std::string text;
    std::string version;
};

struct ShowOptions {
    bool json = false;
    bool recursive = false;
};

// One run's streams and outcome; a fresh one per RunCli call.
class Runner {
public:
    Runner(std::ostream &out, std::ostream &err) : m_out(out), m_err(err) {}

    int Run(const std::vector<std::string> &args);

private:
    int Usage(std::string_view reason);
    void Fail(const std::string &path, std::string_view reason);
    void FailErrno(const std::string &path, int osError);

    int Show(const std::vector<std::string> &args);
    void ShowPath(const std::string &path, const ShowOptions &options);
    void ShowFolder(const std::string &folder, const ShowOptions &options);
    void ShowFile(const std::string &path, const ShowOptions &options);
    void Emit(Row row, const ShowOptions &options);
    void PrintTable();

    int Set(const std::vector<std::string> &args);
    int Clear(const std::vector<std::string> &args);

    std::ostream &m_out;
    std::ostream &m_err;
    bool m_failed = false;
    std::vector<Row> m_rows;
};

// Length of the well-formed UTF-8 sequence at `i`, or 0 for a byte that starts none (overlong
// forms, surrogates and code points past U+10FFFF included).
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(i);
    if (b < 0x80)
        return 1;
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        lo = b == 0xE0 ? 0xA0 : 0x80;
        hi = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        lo = b == 0xF0 ? 0x90 : 0x80;
        hi = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (i + n > s.size() || byte(i + 1) < lo || byte(i + 1) > hi)
        return 0;
    for (std::size_t k = 2; k < n; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    }
    return n;
}

bool IsValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = Utf8SequenceAt(s, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

// The code point of the well-formed `n`-byte UTF-8 sequence at `i`.
char32_t CodePointAt(std::string_view s, std::size_t i, std::size_t n) {
    static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t c = static_cast<unsigned char>(s[i]) & kLeadMask[n];
    for (std::size_t k = 1; k < n; ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return c;
}

// C0 and C1 control characters and DEL: they would drive a terminal or break a line apart.
bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// A JSON string holding `s`, one line whatever `s` holds: control characters and the Unicode
// line and paragraph separators are escaped, other characters stay UTF-8. JSON has no room for
// bytes that are not UTF-8 (a file name may hold them), so each such byte becomes U+FFFD.
std::string JsonString(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = Utf8SequenceAt(s, i);
        if (n == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        const char32_t c = CodePointAt(s, i, n);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (IsControl(c) || c == 0x2028 || c == 0x2029) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kHex[(c >> shift) & 0xF];
        } else {
            out.append(s.substr(i, n));
        }
        i += n;
    }
    out += '"';
    return out;
}

// Terminal columns of a printable code point: 2 for East Asian wide and fullwidth forms and
// emoji, 0 for combining marks and joiners, else 1. Close enough to line up a table.
std::size_t Columns(char32_t c) {
    struct Range {
        char32_t first, last;
    };
    static constexpr Range kZero[] = {
        {0x0300, 0x036F}, {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}};
    static constexpr Range kWide[] = {{0x1100, 0x115F},   {0x2E80, 0x303E},  {0x3041, 0x33FF},
                                      {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},  {0xA000, 0xA4CF},
                                      {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},  {0xFE30, 0xFE4F},
                                      {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},  {0x1F300, 0x1F64F},
                                      {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD}};
    const auto in = [c](const Range &r) { return c >= r.first && c <= r.last; };
    if (std::any_of(std::begin(kZero), std::end(kZero), in))
        return 0;
    if (std::any_of(std::begin(kWide), std::end(kWide), in))
        return 2;
    return 1;
}

// A table cell: control characters (C0, DEL, C1) would move the cursor or drive the terminal,
// so they show as "?". The text is otherwise exact; --json gives every text exactly.
struct Cell {
    std::string text;
    std::size_t width = 0;  // terminal columns, not bytes, so that non-ASCII texts line up
};

Cell MakeCell(std::string_view s) {
    Cell cell;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = Utf8SequenceAt(s, i);
        if (n == 0) {
            // A byte that is not UTF-8 (file names may hold them) stands as it is, one column.
            cell.text += s[i];
            ++cell.width;
            ++i;
            continue;
        }
        const char32_t c = CodePointAt(s, i, n);
        if (IsControl(c)) {
            cell.text += '?';
            ++cell.width;
        } else {
            cell.text.append(s.substr(i, n));
            cell.width += Columns(c);
        }
        i += n;
    }
    return cell;
}

bool EndsWithWav(std::string_view name) {
    constexpr std::string_view kExt = ".wav";
    if (name.size() < kExt.size())
        return false;
    const std::string_view tail = name.substr(name.size() - kExt.size());
    return std::equal(tail.begin(), tail.end(), kExt.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

// Folder order: by name with ASCII case folded, so that "B.WAV" stands between "a.wav" and
// "c.wav"; names equal but for case keep a fixed byte order.
bool NameLess(const std::string &a, const std::string &b) {
    const auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    const auto cmp = [&](char x, char y) {
        return fold(static_cast<unsigned char>(x)) < fold(static_cast<unsigned char>(y));
    };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), cmp))
        return true;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), cmp))
        return false;
    return a < b;
}

std::string JoinPath(const std::string &folder, const std::string &name) {
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// The operands of set and clear: every argument but one leading "--", so that a TEXT or FILE
// may begin with "-".
std::vector<std::string> Operands(const std::vector<std::string> &args) {
    if (!args.empty() && args.front() == "--")
        return {args.begin() + 1, args.end()};
    return args;
}

int Runner::Run(const std::vector<std::string> &args) {
    if (args.empty())
        return Usage("missing command");
    const std::string &command = args.front();
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "--help" || command == "-h") {
        m_out << kHelp;
    } else if (command == "--version") {
        m_out << kProgram << ' ' << SONDRIX_VERSION << '\n';
    } else if (command == "show" || command == "set" || command == "clear") {
        const int status = command == "show"  ? Show(rest)
                           : command == "set" ? Set(rest)
                                              : Clear(rest);
        if (status == 2)
            return status;
    } else {
        return Usage("unknown command '" + command + "'");
    }
    m_out.flush();
    if (!m_out) {
        Fail("standard output", "cannot write the output");
    }
    return m_failed ? 1 : 0;
}

int Runner::Usage(std::string_view reason) {
    m_err << kProgram << ": " << reason << "\nTry 'sondrix-tag --help'.\n";
    return 2;
}

void Runner::Fail(const std::string &path, std::string_view reason) {
    m_err << kProgram << ": " << path << ": " << reason << '\n';
    m_failed = true;
}

void Runner::FailErrno(const std::string &path, int osError) {
    Fail(path, ErrorFromErrno(osError, path).Message());
}

int Runner::Show(const std::vector<std::string> &args) {
    ShowOptions options;
    std::vector<std::string> paths;
    bool optionsEnded = false;
    for (const std::string &arg : args) {
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            paths.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "-r" || arg == "--recursive") {
            options.recursive = true;
        } else {
            return Usage("show: unknown option '" + arg + "'");
        }
    }
    if (paths.empty())
        return Usage("show: missing PATH");
    for (const std::string &path : paths)
        ShowPath(path, options);
    if (!options.json)
        PrintTable();
    return 0;
}

void Runner::ShowPath(const std::string &path, const ShowOptions &options) {
    // stat before open: opening a device or a fifo can block or have effects of its own.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        FailErrno(path, errno);
        return;
    }
    if (S_ISDIR(st.st_mode))
        ShowFolder(path, options);
    else if (!S_ISREG(st.st_mode))
        Fail(path, Error{Errc::kNotRegularFile, 0, path}.Message());
    else
        ShowFile(path, options);
}

void Runner::ShowFolder(const std::string &folder, const ShowOptions &options) {
    namespace fs = std::filesystem;
    // Regular files by the folder's own entry type need no stat of their own.
    std::vector<std::pair<std::string, bool>> files;
    std::vector<std::string> folders;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code statEc;
        const bool isFolder = it->is_directory(statEc);
        if (isFolder) {
            // Links to folders are not followed: they can loop back above themselves.
            if (options.recursive && !it->is_symlink(statEc))
                folders.push_back(name);
        } else if (EndsWithWav(name)) {
            files.emplace_back(name, !it->is_symlink(statEc) && it->is_regular_file(statEc));
        }
    }
    if (ec) {
        FailErrno(folder, ec.value());
        return;
    }
    std::sort(files.begin(), files.end(),
              [](const auto &a, const auto &b) { return NameLess(a.first, b.first); });
    std::sort(folders.begin(), folders.end(), NameLess);
    for (const auto &[name, regular] : files) {
        if (regular)
            ShowFile(JoinPath(folder, name), options);
        else
            ShowPath(JoinPath(folder, name), options);
    }
    for (const std::string &name : folders)
        ShowFolder(JoinPath(folder, name), options);
}

void Runner::ShowFile(const std::string &path, const ShowOptions &options) {
    // A file we cannot read must not pass for an untagged one.
    std::uint64_t size = 0;
    Result<Tag> tag = TryReadTag(path, "", &size);
    if (!tag) {
        Fail(path, tag.error().Message());
        return;
    }
    Emit(Row{path, static_cast<std::int64_t>(size), std::move(tag->text), std::move(tag->version)},
         options);
}

void Runner::Emit(Row row, const ShowOptions &options) {
    if (!options.json) {
        m_rows.push_back(std::move(row));
        return;
    }
    m_out << "{\"path\": " << JsonString(row.path) << ", \"size\": " << row.size
          << ", \"text\": " << JsonString(row.text) << ", \"version\": " << JsonString(row.version)
          << "}\n";
}

void Runner::PrintTable() {
    if (m_rows.empty())
        return;
    constexpr std::size_t kColumns = 4;
    constexpr std::size_t kSizeColumn = 1;
    std::vector<std::array<Cell, kColumns>> lines;
    lines.push_back({MakeCell("PATH"), MakeCell("SIZE"), MakeCell("VERSION"), MakeCell("TEXT")});
    for (const Row &row : m_rows) {
        lines.push_back({MakeCell(row.path), MakeCell(std::to_string(row.size)),
                         MakeCell(row.version), MakeCell(row.text)});
    }
    std::array<std::size_t, kColumns> widths{};
    for (const auto &line : lines) {
        for (std::size_t c = 0; c < kColumns; ++c)
            widths[c] = std::max(widths[c], line[c].width);
    }
    for (const auto &line : lines) {
        // Empty cells at the end of a line get no padding, so no line ends in blanks we added.
        std::size_t used = kColumns;
        while (used > 1 && line[used - 1].width == 0)
            --used;
        std::string text;
        for (std::size_t c = 0; c < used; ++c) {
            const std::string pad(widths[c] - line[c].width, ' ');
            if (c > 0)
                text += "  ";
            if (c == kSizeColumn)
                text += pad + line[c].text;
            else
                text += line[c].text + (c + 1 < used ? pad : "");
        }
        m_out << text << '\n';
    }
    m_rows.clear();
}

int Runner::Set(const std::vector<std::string> &args) {
    const std::vector<std::string> operands = Operands(args);
    if (operands.empty())
        return Usage("set: missing TEXT");
    const std::string &text = operands.front();
    const std::vector<std::string> files(operands.begin() + 1, operands.end());
    if (files.empty())
        return Usage("set: missing FILE");

    // Refused before any file is touched: a text that would not read back whole is lost data.
    std::string refusal;
    if (!IsValidUtf8(text)) {
        refusal = kNotUtf8;
    } else if (Result<Ok> check = CheckStorableValue(text); !check) {
        refusal = check.error().Message();
    }
    for (const std::string &file : files) {
        if (!refusal.empty()) {
            Fail(file, refusal);
            continue;
        }
        const Result<Ok> result = TryWriteTag(file, text);
        if (!result)
            Fail(file, result.error().Message());
    }
    return 0;
}

int Runner::Clear(const std::vector<std::string> &args) {
    const std::vector<std::string> files = Operands(args);
    if (files.empty())
        return Usage("clear: missing FILE");
    for (const std::string &file : files) {
        const Result<bool> result = RemoveProfileSection(file, kTagSection);
        if (!result)
            Fail(file, result.error().Message());
    }
    return 0;
}

}  // namespace

int RunCli(int argc, char **argv, std::ostream &out, std::ostream &err) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    return Runner(out, err).Run(args);
}

}  // namespace sondrix::cli
