// The sondrix-tag command line: show, find, export, set, clear and import the tags of wave files.
#pragma once

#include <ostream>

namespace sondrix::cli {

// Runs one sondrix-tag command line. argv[0] is the program's name and is not used; argv[1..]
// are taken byte for byte, never through a shell. Results go to `out`, messages to `err` as
// "sondrix-tag: PATH: reason". Returns 0 when every file was handled, 1 when any file failed
// (the others are still handled), 2 on a usage error (found before anything is read or
// written). `set`, `clear` and `import` write to the files named (not with -n); the other
// commands never write. When `out` and `err` are std::cout and std::cerr, descriptors 1 and 2
// tell whether they end on a terminal (names are then quoted where a terminal would act on
// them, and a long run shows a progress line); other streams are never taken for terminals.
// Keeps no state between calls.
int RunCli(int argc, char **argv, std::ostream &out, std::ostream &err);

}  // namespace sondrix::cli
