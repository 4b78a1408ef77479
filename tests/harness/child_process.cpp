#include "child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace sondrix::harness {
namespace {

// Above the descriptors a child normally has, so dup2 never lands on one in use.
constexpr int kChildTraceFd = 100;

}  // namespace

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Child StartChild(const std::vector<std::string> &argv, bool trace, long delayUs,
                 const std::string &outputPath, long openDelayUs) {
    int fds[2] = {-1, -1};
    if (trace && ::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const std::string out = outputPath.empty() ? "/dev/null" : outputPath;

    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (outFd >= 0) {
            ::dup2(outFd, 1);
            ::dup2(outFd, 2);
        }
        if (trace) {
            ::dup2(fds[1], kChildTraceFd);
            ::setenv(kTraceFdEnv, std::to_string(kChildTraceFd).c_str(), 1);
        } else {
            ::unsetenv(kTraceFdEnv);
        }
        if (delayUs >= 0)
            ::setenv(kDelayEnv, std::to_string(delayUs).c_str(), 1);
        if (openDelayUs > 0)
            ::setenv(kOpenDelayEnv, std::to_string(openDelayUs).c_str(), 1);
        else
            ::unsetenv(kOpenDelayEnv);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    Child child;
    child.pid = pid;
    child.started = Now();
    if (trace) {
        ::close(fds[1]);
        child.traceFd = fds[0];
    }
    return child;
}

// Reads one byte at a time so that later marks stay in the pipe: for n = 2 and the marks B E B it
// stops with begins 2 and ends 1.
bool AwaitWriteCall(Child &child, int n) {
    while (child.traceFd >= 0 && child.begins < n) {
        char mark = 0;
        const ssize_t got = ::read(child.traceFd, &mark, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        child.begins += mark == kTraceBegin;
        child.ends += mark == kTraceEnd;
    }
    return child.begins >= n;
}

// Drains before waitpid, because a child blocked on a full pipe would never exit. Once
// AwaitWriteCall has seen a begin, firstBegin stays -1.
ChildEnd WaitChild(Child &child) {
    ChildEnd end;
    end.begins = child.begins;
    end.ends = child.ends;
    if (child.traceFd >= 0) {
        char buf[512];
        ssize_t n;
        // The pipe reaches its end when the child is gone.
        while ((n = ::read(child.traceFd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
            const double at = Now() - child.started;
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == kTraceBegin && end.begins++ == 0)
                    end.firstBegin = at;
                if (buf[i] == kTraceEnd) {
                    ++end.ends;
                    end.lastEnd = at;
                }
            }
        }
        ::close(child.traceFd);
        child.traceFd = -1;
    }
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    end.exited = WIFEXITED(status);
    // A child killed by SIGKILL gives exited false and status 9.
    end.status = end.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    child.pid = -1;
    return end;
}

}  // namespace sondrix::harness
