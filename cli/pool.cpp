// The default size of the read pool.
#include "pool.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

namespace sondrix::cli {

namespace {

// Past this many threads a read of many small files gets slower, not faster: every open and
// close of the process's threads takes the one lock of its descriptor table. Measured with
// bench/cli/thread_sweep.py on 15 CPUs at a load of 3: 20,000 files of 64 KiB 0.20x -j1 at -j8,
// 0.18x at -j10, 0.17x at -j12, 0.19x at -j15; 2,000 files of 1 MiB 0.29x at -j8, 0.27x at -j10
// and -j12.
constexpr unsigned kMostUsefulThreads = 12;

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
