// The --help texts: what each command does, every option, and the exit status.
#include "help.h"

namespace sondrix::cli {

#define SONDRIX_READ_OPTIONS                                                                    \
    "  -r, --recursive        also the folders below (links to folders are not followed)\n"     \
    "      --files-from=LIST  also the paths in the file LIST (\"-\": standard input), one a\n" \
    "                         line\n"                                                           \
    "  -0, --null             the paths in LIST each end with a NUL byte, not a line break\n"   \
    "  -j, --jobs=N           read on N threads (default: one for each CPU, at most 8); the\n"  \
    "                         output is the same for every N\n"                                 \
    "  -q, --quiet            no progress line on the terminal\n"                               \
    "  -h, --help             show this help\n"

#define SONDRIX_WAVE_FILES                                                                   \
    "A folder gives its wave files: names ending in .wav in any case, hidden ones too, in\n" \
    "name order (case and accents folded as in a file manager), then with -r its sub\n"      \
    "folders in the same order.\n"

#define SONDRIX_EXIT_STATUS \
    "Exit status: 0 when every file was handled, 1 when any file failed, 2 on a usage error.\n"

const std::string_view kMainHelp =
    "Usage: sondrix-tag COMMAND [OPTION]... [ARG]...\n"
    "Shows, finds, sets and clears the tag text kept inside wave files, and exports and imports\n"
    "the tags of whole libraries.\n"
    "\n"
    "Commands:\n"
    "  show PATH...          the size, tag text and version of files and of folders' wave files\n"
    "  find PATTERN PATH...  the wave files whose tag text contains PATTERN\n"
    "  export PATH...        every wave file's tag, as CSV or JSON Lines\n"
    "  set TEXT FILE...      tag each file with TEXT and version 1.00\n"
    "  clear FILE...         remove the tag, restoring the file as it was before tagging\n"
    "  import FILE           bring files to the tags of a CSV file that export wrote\n"
    "\n"
    "  -h, --help            show this help; 'sondrix-tag COMMAND --help' shows a command's\n"
    "      --version         show the version\n"
    "\n"
    "Options go before or after the arguments; an argument \"--\" ends them, so that a TEXT or\n"
    "a PATH may begin with \"-\". Messages go to standard error as 'sondrix-tag: PATH: "
    "reason'.\n" SONDRIX_EXIT_STATUS;

const std::string_view kShowHelp =
    "Usage: sondrix-tag show [OPTION]... PATH...\n"
    "Shows the size, tag text and version of each file named and of each wave file in each\n"
    "folder named: a table with a line for each file, or one JSON object a line.\n"
    "\n"
    "      --json             one JSON object a line: path, size, text, version, and\n"
    "                         path_base64 (the path's exact bytes) when the path is not "
    "UTF-8\n" SONDRIX_READ_OPTIONS "\n" SONDRIX_WAVE_FILES
    "A file without a tag shows an empty text and version; one that cannot be read "
    "fails.\n" SONDRIX_EXIT_STATUS;

const std::string_view kFindHelp =
    "Usage: sondrix-tag find [OPTION]... PATTERN PATH...\n"
    "  or:  sondrix-tag find --untagged [OPTION]... PATH...\n"
    "Shows the wave files whose tag text contains PATTERN (or, with --untagged, the files that\n"
    "have no tag), as show does or as a list of paths. Looks at the files and folders named as\n"
    "show does.\n"
    "\n"
    "  -i, --ignore-case      ignore case, for every letter Unicode gives a case\n"
    "  -E, --extended-regexp  PATTERN is a POSIX extended regular expression\n"
    "      --untagged         the files without a tag; no PATTERN\n"
    "  -l, --list             only the paths, one a line\n"
    "  -0, --null             with -l, end each path with a NUL byte (for xargs -0); also the\n"
    "                         paths in LIST each end with a NUL byte\n"
    "      --json             one JSON object a line, as show --json\n"
    "  -r, --recursive        also the folders below (links to folders are not followed)\n"
    "      --files-from=LIST  also the paths in the file LIST (\"-\": standard input)\n"
    "  -j, --jobs=N           read on N threads (default: one for each CPU, at most 8); the\n"
    "                         output is the same for every N\n"
    "  -q, --quiet            no progress line on the terminal\n"
    "  -h, --help             show this help\n"
    "\n"
    "An empty PATTERN finds every tagged file. Finding nothing is not a "
    "failure.\n" SONDRIX_EXIT_STATUS;

const std::string_view kExportHelp =
    "Usage: sondrix-tag export [OPTION]... PATH...\n"
    "Writes the tag of each file named and of each wave file in each folder named to standard\n"
    "output, for a backup, a spreadsheet or a script; import reads the CSV back.\n"
    "\n"
    "      --format=FORMAT    csv (the default): the header row path,size,text,version, then a\n"
    "                         row a file (RFC 4180: CR LF line ends, fields with commas,\n"
    "                         quotes or line breaks in double quotes, quotes doubled), UTF-8\n"
    "                         texts, paths as their exact bytes;\n"
    "                         jsonl: one JSON object a line, as show --json\n" SONDRIX_READ_OPTIONS
    "\n" SONDRIX_WAVE_FILES SONDRIX_EXIT_STATUS;

const std::string_view kSetHelp =
    "Usage: sondrix-tag set [OPTION]... TEXT FILE...\n"
    "Tags each file with TEXT and the version 1.00, as one write. TEXT may hold up to 255\n"
    "characters and tabs, but no line break or other control character; a TEXT that cannot be\n"
    "stored is refused before any file is touched. Only RIFF, RF64 and BW64 WAVE files are\n"
    "written (symbolic links followed); any other file is refused and stays as it is.\n"
    "\n"
    "  -n, --dry-run          change nothing; show each change as 'PATH: \"OLD\" -> \"NEW\"'\n"
    "      --files-from=LIST  also the files in the file LIST (\"-\": standard input), one a line\n"
    "  -0, --null             the paths in LIST each end with a NUL byte, not a line break\n"
    "  -j, --jobs=N           write N files at a time (default: one for each CPU, at most 8);\n"
    "                         messages and changes come in the same order for every N\n"
    "  -q, --quiet            no progress line on the terminal\n"
    "  -h, --help             show this help\n"
    "\n"
    "A TEXT that begins with \"-\" follows \"--\": sondrix-tag set -- -6dB "
    "song.wav\n" SONDRIX_EXIT_STATUS;

const std::string_view kClearHelp =
    "Usage: sondrix-tag clear [OPTION]... FILE...\n"
    "Removes the tag from each file, giving back the file's bytes as they were before it was\n"
    "first tagged. Only RIFF, RF64 and BW64 WAVE files are written; a file without a tag stays\n"
    "as it is.\n"
    "\n"
    "  -n, --dry-run          change nothing; show each change as 'PATH: \"OLD\" -> (none)'\n"
    "      --files-from=LIST  also the files in the file LIST (\"-\": standard input), one a line\n"
    "  -0, --null             the paths in LIST each end with a NUL byte, not a line break\n"
    "  -j, --jobs=N           write N files at a time (default: one for each CPU, at most 8);\n"
    "                         messages and changes come in the same order for every N\n"
    "  -q, --quiet            no progress line on the terminal\n"
    "  -h, --help             show this help\n"
    "\n" SONDRIX_EXIT_STATUS;

const std::string_view kImportHelp =
    "Usage: sondrix-tag import [OPTION]... FILE\n"
    "Reads a CSV file (\"-\": standard input) as export writes it and brings each file to its\n"
    "row. Columns are found by the header's names: path and text are needed, version may be\n"
    "there, others are passed over. A row whose text and version are both empty means no tag\n"
    "(a tagged file is cleared); any other row means the tag text, written as set writes it.\n"
    "Files already as their row says are not written. Each change is one line on standard\n"
    "output, 'PATH: \"OLD\" -> \"NEW\"', a side without a tag shown as (none). A row for a\n"
    "missing file or one that is not a wave file, or with a text that cannot be stored, fails;\n"
    "the other rows go on. Paths are taken from the current folder.\n"
    "\n"
    "  -n, --dry-run          change nothing; show each change that would be made\n"
    "  -j, --jobs=N           write N files at a time (default: one for each CPU, at most 8);\n"
    "                         messages and changes come in the same order for every N\n"
    "  -q, --quiet            no progress line on the terminal\n"
    "  -h, --help             show this help\n"
    "\n" SONDRIX_EXIT_STATUS;

}  // namespace sondrix::cli
