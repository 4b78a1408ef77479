// The default size of the read pool.
#include "pool.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

namespace sondrix::cli {

namespace {

// Past this many threads a read of many small files gets slower, not faster: every open and
// close of the process's threads takes the one lock of its descriptor table. Measured with
// bench/cli/thread_sweep.py on 15 CPUs: 64 KiB files 0.21x -j1 at -j8, 0.24x at -j15; 1 MiB
// files 0.31x at -j6, 0.32x at -j8, 0.37x at -j15.
constexpr unsigned kMostUsefulThreads = 8;

unsigned UsableCpus() {
    // The CPUs this process may run on (taskset and cgroups narrow them), else those online.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

}  // namespace

unsigned DefaultThreads() {
    return std::min(UsableCpus(), kMostUsefulThreads);
}

}  // namespace sondrix::cli
