// sondrix-tag with every write call slowed and reported on a pipe, so that a harness can kill
// it inside a write, and optionally every open slowed, so that another process can act between
// two writes. Test-only: the real tool has no such hooks.
#include <cstdlib>
#include <iostream>

#include "child_process.h"
#include "cli.h"
#include "io_probe.h"

int main(int argc, char **argv) {
    using namespace sondrix::harness;
    ProbePlan plan;
    ProbeLog log;
    if (const char *fd = std::getenv(kTraceFdEnv))
        plan.traceFd = std::atoi(fd);
    if (const char *us = std::getenv(kDelayEnv))
        plan.delayUsBeforeWrites = std::atol(us);
    if (const char *us = std::getenv(kOpenDelayEnv))
        plan.delayUsBeforeOpens = std::atol(us);
    const sondrix::ScopedFileIo io(ProbeFileIo(sondrix::SystemFileIo(), &plan, &log));
    return sondrix::cli::RunCli(argc, argv, std::cout, std::cerr);
}
