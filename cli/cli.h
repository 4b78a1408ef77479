// The sondrix-tag command line: show, set and clear the tag of wave files.
#pragma once

#include <ostream>

namespace sondrix::cli {

// Runs one sondrix-tag command line. argv[0] is the program's name and is not used; argv[1..]
// are taken byte for byte, never through a shell. Results go to `out`, messages to `err` as
// "sondrix-tag: PATH: reason". Returns 0 when every file was handled, 1 when any file failed
// (the others are still handled), 2 on a usage error (nothing is read or written). `set` and
// `clear` write to the files named; `show` never writes. Keeps no state between calls.
int RunCli(int argc, char **argv, std::ostream &out, std::ostream &err);

}  // namespace sondrix::cli
