#include "io_probe.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "child_process.h"

namespace sondrix::harness {
namespace {

struct Probe {
    FileIo real;
    const ProbePlan *plan;
    ProbeLog *log;

    void Trace(Call call, char mark) const {
        // Written with ::write directly, so a mark is neither counted nor delayed as a call of its
        // own. Its result is dropped on purpose.
        if (plan->traceFd >= 0 && IsWriteCall(call))
            (void)!::write(plan->traceFd, &mark, 1);
    }

    // Runs one call: `run(count)` performs it moving at most `count` bytes.
    template <class Run>
    auto Do(Call call, std::size_t count, Run run) const -> decltype(run(count)) {
        // Counts from 1 on a fresh log and across all wrapped kinds: after an open and an fstat, a
        // pread is call 3, and failAt = 3 hits it.
        const long n = ++log->calls;
        log->sequence.push_back(call);
        if (IsWriteCall(call) && plan->delayUsBeforeWrites > 0)
            ::usleep(static_cast<useconds_t>(plan->delayUsBeforeWrites));
        if (call == Call::kOpen && plan->delayUsBeforeOpens > 0)
            ::usleep(static_cast<useconds_t>(plan->delayUsBeforeOpens));
        Trace(call, kTraceBegin);
        decltype(run(count)) result;
        // A short transfer of 100 bytes moves 50. A count of 1 is left whole, since half of it
        // would be 0, which reads as end of file. An injected error skips the real call
        // altogether.
        if (n == plan->failAt && plan->shortTransfer && count > 1) {
            result = run(count / 2);
        } else if (n == plan->failAt && !plan->shortTransfer) {
            errno = plan->failErrno;
            result = -1;
        } else {
            result = run(count);
        }
        Trace(call, kTraceEnd);
        // The call itself and its end mark are done by now. _exit runs no destructors and flushes
        // no stdio buffers.
        if (n == plan->exitAfter)
            ::_exit(0);  // a crash: the calls that would follow never happen
        return result;
    }
};

}  // namespace

std::string_view CallName(Call call) {
    switch (call) {
        case Call::kOpen:
            return "open";
        case Call::kPread:
            return "pread";
        case Call::kPwrite:
            return "pwrite";
        case Call::kFtruncate:
            return "ftruncate";
        case Call::kFsync:
            return "fsync";
        case Call::kFstat:
            return "fstat";
        case Call::kFcntl:
            return "fcntl";
        case Call::kFallocate:
            return "fallocate";
        case Call::kClose:
            return "close";
    }
    return "?";
}

bool IsWriteCall(Call call) {
    return call == Call::kPwrite || call == Call::kFtruncate || call == Call::kFsync
           || call == Call::kFallocate;
}

FileIo ProbeFileIo(FileIo real, const ProbePlan *plan, ProbeLog *log) {
    auto p = std::make_shared<Probe>(Probe{std::move(real), plan, log});
    FileIo io;
    io.open = [p](const char *path, int flags) {
        const int fd =
            p->Do(Call::kOpen, 0, [&](std::size_t) { return p->real.open(path, flags); });
        if (fd >= 0)
            p->log->openFds.push_back(fd);
        return fd;
    };
    io.pread = [p](int fd, void *buf, std::size_t count, off_t offset) {
        const ssize_t n = p->Do(Call::kPread, count,
                                [&](std::size_t c) { return p->real.pread(fd, buf, c, offset); });
        if (n > 0)
            p->log->bytesRead += static_cast<std::uint64_t>(n);
        return n;
    };
    io.pwrite = [p](int fd, const void *buf, std::size_t count, off_t offset) {
        const ssize_t n = p->Do(Call::kPwrite, count,
                                [&](std::size_t c) { return p->real.pwrite(fd, buf, c, offset); });
        if (n > 0)
            p->log->bytesWritten += static_cast<std::uint64_t>(n);
        return n;
    };
    io.ftruncate = [p](int fd, off_t length) {
        return p->Do(Call::kFtruncate, 0,
                     [&](std::size_t) { return p->real.ftruncate(fd, length); });
    };
    io.fsync = [p](int fd) {
        return p->Do(Call::kFsync, 0, [&](std::size_t) { return p->real.fsync(fd); });
    };
    io.fstat = [p](int fd, struct stat *st) {
        return p->Do(Call::kFstat, 0, [&](std::size_t) { return p->real.fstat(fd, st); });
    };
    // Only tells the file system's kind; no fault worth injecting.
    io.fstatfs = p->real.fstatfs;
    io.fstatat = p->real.fstatat;
    io.openat = p->real.openat;
    io.fcntl = [p](int fd, int cmd, struct flock *lock) {
        return p->Do(Call::kFcntl, 0, [&](std::size_t) { return p->real.fcntl(fd, cmd, lock); });
    };
    io.fallocate = [p](int fd, int mode, off_t offset, off_t length) {
        return p->Do(Call::kFallocate, 0,
                     [&](std::size_t) { return p->real.fallocate(fd, mode, offset, length); });
    };
    io.close = [p](int fd) {
        auto &fds = p->log->openFds;
        fds.erase(std::remove(fds.begin(), fds.end(), fd), fds.end());
        // Linux frees the descriptor even when close reports an error, so a failed close
        // still closes.
        const bool failing = p->log->calls + 1 == p->plan->failAt;
        const int result = p->Do(Call::kClose, 0, [&](std::size_t) { return p->real.close(fd); });
        if (failing) {
            const int saved = errno;
            p->real.close(fd);
            errno = saved;
        }
        return result;
    };
    return io;
}

}  // namespace sondrix::harness
