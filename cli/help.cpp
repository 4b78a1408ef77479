// The --help texts: what each command does, every option, and the exit status.
#include "help.h"

namespace sondrix::cli {

#define SONDRIX_READ_OPTIONS                                                              \
    "  -r, --recursive        also the folders below (links to folders are not\n"         \
    "                         followed)\n"                                                \
    "      --files-from=LIST  also the paths in the file LIST (\"-\": standard input),\n" \
    "                         one a line; a list of lines that holds NUL bytes is\n"      \
    "                         refused (use -0)\n"                                         \
    "  -0, --null             the paths in LIST each end with a NUL byte, not a line\n"   \
    "                         break\n"                                                    \
    "  -j, --jobs=N           read on N threads (default: one for each CPU, at most\n"    \
    "                         12); the output is the same for every N\n"                  \
    "  -q, --quiet            no progress line on the terminal\n"                         \
    "  -h, --help             show this help\n"

#define SONDRIX_WRITE_JOBS_OPTION                                                       \
    "  -j, --jobs=N           write N files at a time (default: one for each CPU, at\n" \
    "                         most 12); messages and changes come in the same order\n"  \
    "                         for every N\n"

#define SONDRIX_WRITE_LIST_OPTIONS                                                        \
    "      --files-from=LIST  also the files in the file LIST (\"-\": standard input),\n" \
    "                         one a line, read whole before any file is written; a\n"     \
    "                         list of lines that holds NUL bytes is refused (use -0)\n"   \
    "  -0, --null             the paths in LIST each end with a NUL byte, not a line\n"   \
    "                         break\n" SONDRIX_WRITE_JOBS_OPTION                          \
    "  -q, --quiet            no progress line on the terminal\n"                         \
    "  -h, --help             show this help\n"

#define SONDRIX_OTHER_OPTION                                                            \
    "      --other            also the descriptions other programs keep in the file:\n" \
    "                         info.icmt and info.inam (RIFF INFO comment and title),\n" \
    "                         bext.description (Broadcast Wave), ixml.note (iXML);\n"   \
    "                         a line below the file's for each one present, or in\n"    \
    "                         JSON an object \"other\" of those present\n"

#define SONDRIX_MIRROR_OPTIONS                                                          \
    "      --mirror=FIELDS    also put the text into these fields of other programs,\n" \
    "                         separated by commas: info.icmt (UTF-8),\n"                \
    "                         bext.description (ASCII only), ixml.note (UTF-8), or\n"   \
    "                         all; in the same write, never moving the audio. A\n"      \
    "                         field holding another text, or one before the audio\n"    \
    "                         without room, fails that file, which stays as it is\n"    \
    "      --mirror-force     replace another program's text in those fields\n"

#define SONDRIX_WAVE_FILES                                                              \
    "A folder gives its wave files: names ending in .wav in any case, hidden ones\n"    \
    "too, in name order (case and accents folded as in a file manager), then with -r\n" \
    "its sub folders in the same order.\n"

#define SONDRIX_EXIT_STATUS                                                              \
    "Exit status: 0 when every file was handled, 1 when any file failed, 2 on a usage\n" \
    "error.\n"

const std::string_view kMainHelp =
    "Usage: sondrix-tag COMMAND [OPTION]... [ARG]...\n"
    "Shows, finds, sets and clears the tag text kept inside wave files, and exports\n"
    "and imports the tags of whole libraries.\n"
    "\n"
    "Commands:\n"
    "  show PATH...          the size, tag text and version of files and of folders'\n"
    "                        wave files\n"
    "  find PATTERN PATH...  the wave files whose tag text contains PATTERN\n"
    "  export PATH...        every wave file's tag, as CSV or JSON Lines\n"
    "  set TEXT FILE...      tag each file with TEXT and version 1.00\n"
    "  clear FILE...         remove the tag, giving the file back as it was\n"
    "  import FILE           bring files to the tags of an export\n"
    "  adopt FILE...         tag untagged files with the description another program\n"
    "                        left in them\n"
    "\n"
    "  -h, --help            show this help; sondrix-tag COMMAND --help: a command's\n"
    "      --version         show the version\n"
    "\n"
    "Options go before or after the arguments; an argument \"--\" ends them, so that a\n"
    "TEXT or a PATH may begin with \"-\". Messages go to standard error as\n"
    "'sondrix-tag: PATH: reason'.\n"
    "Exit status: 0 when every file was handled, 1 when any file failed, 2 on a usage\n"
    "error; find exits as grep does: 0 when a file matched, 1 when none did, 2 on an\n"
    "error.\n";

const std::string_view kVersionNotice =
    "Copyright (C) 2026 Sondrix developers\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

const std::string_view kShowHelp =
    "Usage: sondrix-tag show [OPTION]... PATH...\n"
    "Shows the size, tag text and version of each file named and of each wave file in\n"
    "each folder named: a table with a line for each file, or one JSON object a line.\n"
    "\n"
    "      --json             one JSON object a line: path, size, text, version, and\n"
    "                         path_base64 (the path's exact bytes) when the path is\n"
    "                         not UTF-8\n" SONDRIX_OTHER_OPTION SONDRIX_READ_OPTIONS
    "\n" SONDRIX_WAVE_FILES
    "A file without a tag shows an empty text and version; one that cannot be read\n"
    "fails.\n" SONDRIX_EXIT_STATUS;

const std::string_view kFindHelp =
    "Usage: sondrix-tag find [OPTION]... PATTERN PATH...\n"
    "  or:  sondrix-tag find --untagged [OPTION]... PATH...\n"
    "Shows the wave files whose tag text contains PATTERN (or, with --untagged, the\n"
    "files that have no tag), as show does or as a list of paths. Looks at the files\n"
    "and folders named as show does.\n"
    "\n"
    "  -i, --ignore-case      ignore case, for every letter Unicode gives a case\n"
    "  -E, --extended-regexp  PATTERN is a POSIX extended regular expression, matched\n"
    "                         in time linear in the text: no back-references (\\1)\n"
    "      --untagged         the files without a tag; no PATTERN\n"
    "  -l, --list             only the paths, one a line\n"
    "  -0, --null             with -l, end each path with a NUL byte (for xargs -0);\n"
    "                         also the paths in LIST each end with a NUL byte\n"
    "      --json             one JSON object a line, as show --json\n"
    "      --in=FIELDS        match PATTERN against these fields, separated by\n"
    "                         commas: sondrix (the tag text, the default),\n"
    "                         info.icmt, info.inam, bext.description, ixml.note, or\n"
    "                         all; a file matches when any of them does\n" SONDRIX_OTHER_OPTION
    "  -r, --recursive        also the folders below (links to folders are not\n"
    "                         followed)\n"
    "      --files-from=LIST  also the paths in the file LIST (\"-\": standard input)\n"
    "  -j, --jobs=N           read on N threads (default: one for each CPU, at most\n"
    "                         12); the output is the same for every N\n"
    "  -q, --quiet            no progress line on the terminal\n"
    "  -h, --help             show this help\n"
    "\n"
    "An empty PATTERN finds every tagged file.\n"
    "Exit status, as grep's: 0 when some file matched, 1 when none did, 2 on an error\n"
    "(a file that could not be read, or a usage error).\n";

const std::string_view kExportHelp =
    "Usage: sondrix-tag export [OPTION]... PATH...\n"
    "Writes the tag of each file named and of each wave file in each folder named to\n"
    "standard output, for a backup, a spreadsheet or a script; import reads it back.\n"
    "\n"
    "      --format=FORMAT    csv (the default): the header row\n"
    "                         path,size,text,version, then a row a file (RFC 4180: CR\n"
    "                         LF line ends, fields with commas, quotes or line breaks\n"
    "                         in double quotes, quotes doubled), UTF-8 texts, paths\n"
    "                         as their exact bytes; jsonl: one JSON object a line, as\n"
    "                         show --json\n"
    "      --spreadsheet      CSV whose paths, texts and versions are written as\n"
    "                         =\"...\", which LibreOffice and Excel keep as text (\"007\"\n"
    "                         stays 007, \"1/2\" no date); import reads it back\n"
    "      --absolute         absolute paths, for an import from any folder\n"
    "      --other            also the other programs' fields, as show --other: in\n"
    "                         CSV the columns info.icmt, info.inam, bext.description\n"
    "                         and ixml.note after version (empty where "
    "absent)\n" SONDRIX_READ_OPTIONS "\n" SONDRIX_WAVE_FILES SONDRIX_EXIT_STATUS;

const std::string_view kSetHelp =
    "Usage: sondrix-tag set [OPTION]... TEXT FILE...\n"
    "Tags each file with TEXT and the version 1.00, as one write. TEXT may hold up to\n"
    "255 characters and tabs, but no line break or other control character; a TEXT\n"
    "that cannot be stored is refused before any file is touched. Only regular RIFF,\n"
    "RF64 and BW64 WAVE files are written (symbolic links followed); any other file\n"
    "is refused and stays as it is, and a device or a fifo is never opened for\n"
    "writing.\n"
    "\n"
    "  -n, --dry-run          change nothing; show each change as 'PATH: \"OLD\" ->\n"
    "                         \"NEW\"'\n" SONDRIX_MIRROR_OPTIONS SONDRIX_WRITE_LIST_OPTIONS
    "\n"
    "A TEXT that begins with \"-\" follows \"--\": sondrix-tag set -- -6dB "
    "song.wav\n" SONDRIX_EXIT_STATUS;

const std::string_view kClearHelp =
    "Usage: sondrix-tag clear [OPTION]... FILE...\n"
    "Removes the tag from each file, giving back the file's bytes as they were before\n"
    "it was first tagged. Only regular RIFF, RF64 and BW64 WAVE files are written; a\n"
    "file without a tag stays as it is.\n"
    "\n"
    "  -n, --dry-run          change nothing; show each change as 'PATH: \"OLD\" ->\n"
    "                         (none)'\n"
    "      --mirror=FIELDS    also take back what set --mirror put into these fields:\n"
    "                         a chunk that holds only the tag's text goes, a field\n"
    "                         that still holds it is emptied\n" SONDRIX_WRITE_LIST_OPTIONS
    "\n" SONDRIX_EXIT_STATUS;

const std::string_view kImportHelp =
    "Usage: sondrix-tag import [OPTION]... FILE\n"
    "Reads an export (\"-\": standard input) and brings each file to its row. Columns\n"
    "are found by the header's names: path and text are needed, version may be there,\n"
    "others are passed over. A row whose text and version are both empty means no tag\n"
    "(a tagged file is cleared); any other row means the tag text, written as set\n"
    "writes it. Files already as their row says are not written. Each change is one\n"
    "line on standard output, 'PATH: \"OLD\" -> \"NEW\"', a side without a tag shown as\n"
    "(none).\n"
    "\n"
    "A row fails alone, named by FILE and its line, and the others go on: a missing\n"
    "file or one that is not a wave file, a text that cannot be stored, more or fewer\n"
    "fields than the header, a second row for a file, a path with a NUL byte, and a\n"
    "text that looks changed by a spreadsheet (\"007\" -> \"7\", \"=1+1\" -> \"2\", a date or\n"
    "a time written another way). A FILE that is not CSV (or JSON Lines) changes\n"
    "nothing at all. Relative paths are taken from the current folder.\n"
    "\n"
    "      --format=FORMAT    csv (the default) or jsonl, as export writes them\n"
    "      --delimiter=C      the CSV separator (default: ',', or ';' or a tab when\n"
    "                         the header row is separated so)\n"
    "      --force            also write the rows that look changed by a spreadsheet\n"
    "  -n, --dry-run          change nothing; show each change that would be made,\n"
    "                         marking those that look changed by a "
    "spreadsheet\n" SONDRIX_MIRROR_OPTIONS SONDRIX_WRITE_JOBS_OPTION
    "  -q, --quiet            no progress line on the terminal\n"
    "  -h, --help             show this help\n"
    "\n" SONDRIX_EXIT_STATUS;

const std::string_view kAdoptHelp =
    "Usage: sondrix-tag adopt [OPTION]... FILE...\n"
    "Tags each file that has no tag with the text of the first of the fields other\n"
    "programs keep (see show --other) that holds one, as set writes it. A file with a\n"
    "tag, and one where none of those fields holds a text, stays as it is. Each change\n"
    "is one line on standard output, 'PATH: \"OLD\" -> \"NEW\"'. A field text that\n"
    "cannot be a tag (a line break, more than 255 characters) fails that file, naming\n"
    "the field. Folders give their wave files as show does.\n"
    "\n"
    "      --from=FIELDS      the fields to take the text from, in this order,\n"
    "                         separated by commas (default:\n"
    "                         bext.description,info.icmt,ixml.note)\n"
    "      --force            also files that have a tag: their text is replaced\n"
    "  -n, --dry-run          change nothing; show each change that would be made\n"
    "  -r, --recursive        also the folders below (links to folders are not\n"
    "                         followed)\n"
    "      --files-from=LIST  also the paths in the file LIST (\"-\": standard input),\n"
    "                         one a line; a list of lines that holds NUL bytes is\n"
    "                         refused (use -0)\n"
    "  -0, --null             the paths in LIST each end with a NUL byte, not a line\n"
    "                         break\n" SONDRIX_WRITE_JOBS_OPTION
    "  -q, --quiet            no progress line on the terminal\n"
    "  -h, --help             show this help\n"
    "\n" SONDRIX_EXIT_STATUS;

}  // namespace sondrix::cli
