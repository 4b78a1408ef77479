// A writer among readers that never pause: every write must get its turn within the lock's wait.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "harness_util.h"
#include "sondrix/profile_file.h"
#include "sondrix/tagstore.h"

namespace fs = std::filesystem;
using namespace sondrix;
using namespace sondrix::harness;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char *kUsage =
    "usage: harness-readers [--procs 12] [--threads 4] [--seconds 30] [--writes 100]\n"
    "                       [--fs tmpfs,ext4 | --work DIR]\n"
    "Starts PROCS processes of THREADS threads that read the tag of one file without pause for\n"
    "SECONDS, while this process tags the file WRITES times, spread over that time. Every write\n"
    "must succeed and every read must give text and version. Runs on each file system of --fs\n"
    "(ext4 in a loop file needs root; exit 77 when it cannot be made), or in DIR.\n";

// One reader process: THREADS threads reading until `deadline`; exits 0 when every read gave a
// text and a version, 1 on any failed or partial read.
[[noreturn]] void Readers(const std::string &path, int threads, Clock::time_point deadline) {
    std::atomic<long long> reads{0}, bad{0};
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            while (Clock::now() < deadline) {
                const auto got = GetProfileStrings(path, kTagSection, {"Text", "Version"});
                if (!got || !(*got)[0] || !(*got)[1])
                    ++bad;
                ++reads;
            }
        });
    }
    for (std::thread &t : pool)
        t.join();
    std::printf("%lld %lld\n", reads.load(), bad.load());
    std::fflush(stdout);
    _exit(0);
}

bool Run(const Options &opts, const fs::path &work) {
    const int procs = static_cast<int>(opts.GetInt("procs", 12));
    const int threads = static_cast<int>(opts.GetInt("threads", 4));
    const double seconds = opts.GetDouble("seconds", 30);
    const int writes = static_cast<int>(opts.GetInt("writes", 100));
    const fs::path file = work / "read.wav";
    WriteFixture(file, FixtureKind::kTagged, 1 << 20, 1);
    const std::string path = file.string();

    const auto start = Clock::now();
    const auto deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::pair<pid_t, int>> children;  // pid, the read end of its report
    for (int p = 0; p < procs; ++p) {
        int report[2];
        if (pipe(report) != 0)
            throw std::runtime_error("pipe failed");
        const pid_t pid = fork();
        if (pid == 0) {
            close(report[0]);
            dup2(report[1], STDOUT_FILENO);
            Readers(path, threads, deadline);
        }
        close(report[1]);
        children.emplace_back(pid, report[0]);
    }

    // The writes, spread evenly over the readers' time, each a whole tag as sondrix-tag sets it.
    int failed = 0;
    double longest = 0;
    std::string firstFailure;
    const auto gap = (deadline - start) / (writes + 1);
    for (int w = 0; w < writes; ++w) {
        std::this_thread::sleep_until(start + gap * (w + 1));
        const auto begun = Clock::now();
        const Result<Ok> written = TryWriteTag(path, "write " + std::to_string(w));
        longest = std::max(longest,
                           std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
        if (!written) {
            if (firstFailure.empty())
                firstFailure = written.error().Message();
            ++failed;
        }
    }

    long long reads = 0, badReads = 0;
    bool childrenOk = true;
    for (const auto &[pid, fd] : children) {
        char buffer[64] = {};
        const ssize_t n = read(fd, buffer, sizeof buffer - 1);
        close(fd);
        long long r = 0, b = 0;
        if (n <= 0 || std::sscanf(buffer, "%lld %lld", &r, &b) != 2)
            childrenOk = false;
        reads += r;
        badReads += b;
        int status = 0;
        waitpid(pid, &status, 0);
        childrenOk = childrenOk && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::printf(
        "%d readers x %d threads, %.0f s: %lld reads (%lld failed), %d of %d writes "
        "failed, longest write %.1f ms%s%s\n",
        procs, threads, seconds, reads, badReads, failed, writes, longest,
        firstFailure.empty() ? "" : "; first failure: ", firstFailure.c_str());
    return failed == 0 && badReads == 0 && reads > 0 && childrenOk;
}

}  // namespace

int main(int argc, char **argv) {
    int exitCode = 0;
    const auto opts =
        ParseCommandLine(argc, argv, "harness-readers", kUsage,
                         {"procs", "threads", "seconds", "writes", "fs", "work"}, exitCode);
    if (!opts)
        return exitCode;
    try {
        return ForEachFileSystem(*opts, "harness-readers", 64 << 20,
                                 [&](const fs::path &work) { return Run(*opts, work); });
    } catch (const std::exception &e) {
        std::cerr << "harness-readers: " << e.what() << '\n';
        return 2;
    }
}
