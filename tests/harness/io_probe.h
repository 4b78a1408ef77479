// A file I/O table for the tag store that counts, delays, fails or cuts short its calls.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "sondrix/file_io.h"

namespace sondrix::harness {

enum class Call { kOpen, kPread, kPwrite, kFtruncate, kFsync, kFstat, kFcntl, kFallocate, kClose };
std::string_view CallName(Call call);
// Calls that change the file or make its change durable.
bool IsWriteCall(Call call);

// What the probe does; the table reads it on every call, so it can be changed between calls.
struct ProbePlan {
    long failAt = 0;             // 1-based call number to fail (0: none)
    int failErrno = 0;           // errno of that failure
    bool shortTransfer = false;  // at failAt, move half the bytes instead of failing
    long exitAfter = 0;          // end the process right after this call (0: never)
    long delayUsBeforeWrites = 0;
    long delayUsBeforeOpens = 0;
    int traceFd = -1;  // gets 'B' and 'E' around each write call
};

struct ProbeLog {
    long calls = 0;
    std::vector<Call> sequence;
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesWritten = 0;
    std::vector<int> openFds;  // descriptors the store opened and has not closed
};

// A table over `real` that follows `plan` and records into `log`; both must outlive it.
FileIo ProbeFileIo(FileIo real, const ProbePlan *plan, ProbeLog *log);

}  // namespace sondrix::harness
