// Starting the tool under test as a real child process, with an optional trace pipe.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace sondrix::harness {

// Environment names shared with the slowed tool: the descriptor it reports its write calls
// to, and how long it sleeps before each one.
inline constexpr const char *kTraceFdEnv = "SONDRIX_HARNESS_TRACE_FD";
inline constexpr const char *kDelayEnv = "SONDRIX_HARNESS_DELAY_US";
// How long it sleeps before each open: with the descriptor closed and no lock held, between
// one write and the next.
inline constexpr const char *kOpenDelayEnv = "SONDRIX_HARNESS_OPEN_DELAY_US";
// Bytes on the trace pipe: before and after each call that changes the file.
inline constexpr char kTraceBegin = 'B';
inline constexpr char kTraceEnd = 'E';

struct Child {
    pid_t pid = -1;
    int traceFd = -1;    // read end of the trace pipe, or -1
    double started = 0;  // steady-clock seconds when it was started
    int begins = 0;      // write calls seen starting and ending on the trace pipe so far
    int ends = 0;
};

// Starts `argv` (argv[0] is the program's path; no shell involved) with stdout and stderr sent
// to `outputPath` (or /dev/null when empty). With `trace`, the child gets a pipe's write end
// named in kTraceFdEnv. `delayUs` is passed in kDelayEnv when not negative, `openDelayUs` in
// kOpenDelayEnv when positive.
Child StartChild(const std::vector<std::string> &argv, bool trace, long delayUs,
                 const std::string &outputPath = {}, long openDelayUs = 0);

// Reads the trace pipe until the child has started its `n`-th write call; false when it ended
// first.
bool AwaitWriteCall(Child &child, int n);

struct ChildEnd {
    bool exited = false;  // ended by itself
    int status = -1;      // exit status when exited, else the signal
    int begins = 0;       // write calls started
    int ends = 0;         // write calls finished
    // Seconds after the start when the first write call began and the last one ended, as
    // seen while waiting (meaningful when WaitChild is called right after StartChild).
    double firstBegin = -1;
    double lastEnd = -1;
};

// Steady-clock seconds.
double Now();

// Drains the child's trace pipe until the child is gone, then reaps it.
ChildEnd WaitChild(Child &child);

}  // namespace sondrix::harness
