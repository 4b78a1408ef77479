// The --help texts: what each command does, every option, and the exit status.
#include "help.h"

namespace sondrix::cli {

#define SONDRIX_READ_OPTIONS                                                                    \
    "  -r, --recursive        also the folders below (links to folders are not followed)\n"     \
    "      --files-from=LIST  also the paths in the file LIST (\"-\": standard input), one a\n" \
    "                         line\n"                                                           \
    "  -0, --null             the paths in LIST each end with a NUL byte, not a line break\n"   \
    "  -j, --jobs=N           read on N threads (default: one for each CPU); the output is\n"   \
    "                         the same for every N\n"                                           \
    "  -q, --quiet            no progress line on the terminal\n"                               \
    "  -h, --help             show this help\n"

#define SONDRIX_WRITE_LIST_OPTIONS                                                              \
    "      --files-from=LIST  also the files in the file LIST (\"-\": standard input), one a\n" \
    "                         line; the whole list is read before any file is written\n"        \
    "  -0, --null             the paths in LIST each end with a NUL byte, not a line break\n"   \
    "  -q, --quiet            no progress line on the terminal\n"                               \
    "  -h, --help             show this help\n"

#define SONDRIX_WAVE_FILES                                                                   \
    "A folder gives its wave files: names ending in .wav in any case, hidden ones too, in\n" \
    "name order (case and accents folded as in a file manager), then with -r its sub\n"      \
    "folders in the same order.\n"

#define SONDRIX_EXIT_STATUS                                                              \
    "Exit status: 0 when every file was handled, 1 when any file failed, 2 on a usage\n" \
    "error.\n"

const std::string_view kMainHelp =
    "Usage: sondrix-tag COMMAND [OPTION]... [ARG]...\n"
    "Shows, finds, sets and clears the tag text kept inside wave files, and exports and\n"
    "imports the tags of whole libraries.\n"
    "\n"
    "Commands:\n"
    "  show PATH...          the size, tag text and version of files and of folders'\n"
    "                        wave files\n"
    "  find PATTERN PATH...  the wave files whose tag text contains PATTERN\n"
    "  export PATH...        every wave file's tag, as CSV or JSON Lines\n"
    "  set TEXT FILE...      tag each file with TEXT and version 1.00\n"
    "  clear FILE...         remove the tag, restoring the file as it was before tagging\n"
    "  import FILE           bring files to the tags of a CSV or JSON Lines export\n"
    "\n"
    "  -h, --help            show this help; sondrix-tag COMMAND --help, a command's\n"
    "      --version         show the version\n"
    "\n"
    "Options go before or after the arguments; an argument \"--\" ends them, so that a\n"
    "TEXT or a PATH may begin with \"-\". Messages go to standard error as\n"
    "'sondrix-tag: PATH: reason'.\n" SONDRIX_EXIT_STATUS
    "find exits as grep does: 0 when a file matched, 1 when none did, 2 on an error.\n";

const std::string_view kVersionNotice =
    "Copyright (C) 2026 Sondrix developers\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

const std::string_view kShowHelp =
    "Usage: sondrix-tag show [OPTION]... PATH...\n"
    "Shows the size, tag text and version of each file named and of each wave file in each\n"
    "folder named: a table with a line for each file, or one JSON object a line.\n"
    "\n"
    "      --json             one JSON object a line: path, size, text, version, and\n"
    "                         path_base64 (the path's exact bytes) when the path is not\n"
    "                         UTF-8\n" SONDRIX_READ_OPTIONS "\n" SONDRIX_WAVE_FILES
    "A file without a tag shows an empty text and version; one that cannot be read\n"
    "fails.\n" SONDRIX_EXIT_STATUS;

const std::string_view kFindHelp =
    "Usage: sondrix-tag find [OPTION]... PATTERN PATH...\n"
    "  or:  sondrix-tag find --untagged [OPTION]... PATH...\n"
    "Shows the wave files whose tag text contains PATTERN (or, with --untagged, the files\n"
    "that have no tag), as show does or as a list of paths. Looks at the files and folders\n"
    "named as show does.\n"
    "\n"
    "  -i, --ignore-case      ignore case, for every letter Unicode gives a case\n"
    "  -E, --extended-regexp  PATTERN is a POSIX extended regular expression, matched in\n"
    "                         time linear in the text (no back-references)\n"
    "      --untagged         the files without a tag; no PATTERN\n"
    "  -l, --list             only the paths, one a line\n"
    "  -0, --null             with -l, end each path with a NUL byte (for xargs -0); also\n"
    "                         the paths in LIST each end with a NUL byte\n"
    "      --json             one JSON object a line, as show --json\n"
    "  -r, --recursive        also the folders below (links to folders are not followed)\n"
    "      --files-from=LIST  also the paths in the file LIST (\"-\": standard input)\n"
    "  -j, --jobs=N           read on N threads (default: one for each CPU); the output is\n"
    "                         the same for every N\n"
    "  -q, --quiet            no progress line on the terminal\n"
    "  -h, --help             show this help\n"
    "\n"
    "An empty PATTERN finds every tagged file.\n"
    "Exit status, as grep's: 0 when some file matched, 1 when none did, 2 on an error (a\n"
    "file that could not be read, or a usage error).\n";

const std::string_view kExportHelp =
    "Usage: sondrix-tag export [OPTION]... PATH...\n"
    "Writes the tag of each file named and of each wave file in each folder named to\n"
    "standard output, for a backup, a spreadsheet or a script; import reads it back.\n"
    "\n"
    "      --format=FORMAT    csv (the default): the header row path,size,text,version,\n"
    "                         then a row a file (RFC 4180: CR LF line ends, fields with\n"
    "                         commas, quotes or line breaks in double quotes, quotes\n"
    "                         doubled), UTF-8 texts, paths as their exact bytes;\n"
    "                         jsonl: one JSON object a line, as show --json\n"
    "      --spreadsheet      write paths, texts and versions as =\"...\", which\n"
    "                         spreadsheets keep as text (\"007\" stays 007, \"1/2\" no date)\n"
    "      --absolute         absolute paths, for an import from any folder\n" SONDRIX_READ_OPTIONS
    "\n" SONDRIX_WAVE_FILES SONDRIX_EXIT_STATUS;

const std::string_view kSetHelp =
    "Usage: sondrix-tag set [OPTION]... TEXT FILE...\n"
    "Tags each file with TEXT and the version 1.00, as one write. TEXT may hold up to 255\n"
    "characters and tabs, but no line break or other control character; a TEXT that cannot\n"
    "be stored is refused before any file is touched. Only regular RIFF, RF64 and BW64\n"
    "WAVE files are written (symbolic links followed); any other file is refused and stays\n"
    "as it is.\n"
    "\n"
    "  -n, --dry-run          change nothing; show each change as 'PATH: \"OLD\" -> "
    "\"NEW\"'\n" SONDRIX_WRITE_LIST_OPTIONS
    "\n"
    "A TEXT that begins with \"-\" follows \"--\": sondrix-tag set -- -6dB "
    "song.wav\n" SONDRIX_EXIT_STATUS;

const std::string_view kClearHelp =
    "Usage: sondrix-tag clear [OPTION]... FILE...\n"
    "Removes the tag from each file, giving back the file's bytes as they were before it\n"
    "was first tagged. Only regular RIFF, RF64 and BW64 WAVE files are written; a file\n"
    "without a tag stays as it is.\n"
    "\n"
    "  -n, --dry-run          change nothing; show each change as 'PATH: \"OLD\" -> "
    "(none)'\n" SONDRIX_WRITE_LIST_OPTIONS "\n" SONDRIX_EXIT_STATUS;

const std::string_view kImportHelp =
    "Usage: sondrix-tag import [OPTION]... FILE\n"
    "Reads an export (\"-\": standard input) and brings each file to its row. Columns are\n"
    "found by the header's names: path and text are needed, version may be there, others\n"
    "are passed over. A row whose text and version are both empty means no tag (a tagged\n"
    "file is cleared); any other row means the tag text, written as set writes it. Files\n"
    "already as their row says are not written. Each change is one line on standard\n"
    "output, 'PATH: \"OLD\" -> \"NEW\"', a side without a tag shown as (none).\n"
    "\n"
    "A row fails alone, naming FILE and its line, and the others go on: a missing file or\n"
    "one that is not a wave file, a text that cannot be stored, more or fewer fields than\n"
    "the header, a second row for a file, and a text that looks changed by a spreadsheet\n"
    "(\"007\" -> \"7\", \"=1+1\" -> \"2\", a date or time written another way). A FILE that is\n"
    "not CSV (or JSON Lines) changes nothing at all. Paths are taken from the current\n"
    "folder.\n"
    "\n"
    "      --format=FORMAT    csv (the default) or jsonl, as export writes them\n"
    "      --delimiter=C      the CSV separator (default: ',', or ';' or a tab when the\n"
    "                         header row is separated so)\n"
    "      --force            also write the rows that look changed by a spreadsheet\n"
    "  -n, --dry-run          change nothing; show each change that would be made\n"
    "  -q, --quiet            no progress line on the terminal\n"
    "  -h, --help             show this help\n"
    "\n" SONDRIX_EXIT_STATUS;

}  // namespace sondrix::cli
