// Many processes reading and writing tags at once: no torn read, no lost audio, no second section.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness_util.h"
#include "sondrix/profile_file.h"
#include "sondrix/tagstore.h"

namespace fs = std::filesystem;
using namespace sondrix;
using namespace sondrix::harness;

namespace {

constexpr const char *kUsage =
    "usage: harness-load [--procs 32] [--seconds 5] [--files 1000] [--mode one|many|both]\n"
    "                    [--write-share 0.3] [--seed N] [--work DIR]\n"
    "Starts PROCS processes that read and write tags for SECONDS on one file (mode one) and\n"
    "across FILES files (mode many), then checks every read and every file.\n";

// Every text names its writer and carries a hash of itself, so that a reader can tell a text
// some writer wrote from a mix of two.
std::string MakeText(int proc, long long seq, std::mt19937 &rng) {
    std::string s = "w" + std::to_string(proc) + "." + std::to_string(seq) + ":";
    const int filler = std::uniform_int_distribution<int>(0, 150)(rng);
    for (int i = 0; i < filler; ++i)
        s += static_cast<char>('a' + (i + proc) % 26);
    char hash[20];
    std::snprintf(hash, sizeof hash, "#%016llx",
                  static_cast<unsigned long long>(Hash64(s.data(), s.size())));
    return s + hash;
}

bool WellFormed(std::string_view s) {
    const std::size_t mark = s.rfind('#');
    if (mark == std::string_view::npos || s.size() - mark != 17)
        return false;
    char hash[20];
    std::snprintf(hash, sizeof hash, "#%016llx",
                  static_cast<unsigned long long>(Hash64(s.data(), mark)));
    return s.substr(mark) == hash;
}

struct Counts {
    long long reads = 0, writes = 0, torn = 0, readErrors = 0, writeErrors = 0;
};

struct Target {
    fs::path path;
    Fixture fixture;
};

// One worker process: runs until `deadline`, logs every acknowledged write to `ackLog`.
Counts Work(int proc, const std::vector<Target> &targets, double writeShare,
            std::chrono::steady_clock::time_point deadline, const fs::path &ackLog,
            std::uint32_t seed, std::string &firstProblem) {
    std::mt19937 rng(seed);
    std::ofstream acks(ackLog);
    std::uniform_real_distribution<double> coin(0, 1);
    std::uniform_int_distribution<std::size_t> pick(0, targets.size() - 1);
    Counts c;
    long long seq = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::size_t i = pick(rng);
        const std::string path = targets[i].path.string();
        if (coin(rng) < writeShare) {
            const std::string text = MakeText(proc, seq++, rng);
            const auto r = SetProfileString(path, kTagSection, kTextKey, text);
            ++c.writes;
            if (r.ok()) {
                acks << i << '\t' << text << '\n' << std::flush;
            } else {
                ++c.writeErrors;
                if (firstProblem.empty())
                    firstProblem = "write failed: " + r.error().Message();
            }
            continue;
        }
        ++c.reads;
        std::optional<std::string> text;
        if (coin(rng) < 0.5) {
            const auto r = GetProfileString(path, kTagSection, kTextKey);
            if (!r.ok()) {
                ++c.readErrors;
                if (firstProblem.empty())
                    firstProblem = "read failed: " + r.error().Message();
                continue;
            }
            text = *r;
        } else {
            // The programs' own read; absent reads as the default.
            const Tag tag = ReadTag(path, "");
            if (!tag.text.empty())
                text = tag.text;
        }
        const bool initial = text == targets[i].fixture.oldText;
        if (!initial && !(text && WellFormed(*text))) {
            ++c.torn;
            if (firstProblem.empty())
                firstProblem = "torn read: \"" + text.value_or("(none)") + "\"";
        }
    }
    return c;
}

struct RunResult {
    Counts counts;
    long long badFiles = 0;
    double seconds = 0;
    std::string problem;
};

RunResult Run(const fs::path &work, int files, std::uint64_t audioBytes, int procs, double seconds,
              double writeShare, std::uint32_t seed) {
    fs::create_directories(work);
    std::vector<Target> targets;
    std::mt19937 rng(seed);
    for (int i = 0; i < files; ++i) {
        Target t;
        t.path = work / ("file-" + std::to_string(i) + ".wav");
        const FixtureKind kind = kAllKinds[i % 3];
        t.fixture = WriteFixture(t.path, kind, audioBytes, seed + static_cast<std::uint32_t>(i),
                                 MakeText(-1, i, rng));
        targets.push_back(std::move(t));
    }

    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start
                          + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    std::vector<pid_t> pids;
    std::vector<int> pipes;
    for (int p = 0; p < procs; ++p) {
        int fds[2];
        if (::pipe(fds) != 0)
            throw std::runtime_error("pipe failed");
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            std::string problem;
            const Counts c = Work(p, targets, writeShare, deadline,
                                  work / ("acks-" + std::to_string(p) + ".log"),
                                  seed * 7919u + static_cast<std::uint32_t>(p), problem);
            std::ostringstream s;
            s << c.reads << ' ' << c.writes << ' ' << c.torn << ' ' << c.readErrors << ' '
              << c.writeErrors << ' ' << problem;
            const std::string msg = s.str();
            (void)!::write(fds[1], msg.data(), msg.size());
            ::_exit(0);
        }
        ::close(fds[1]);
        pids.push_back(pid);
        pipes.push_back(fds[0]);
    }

    RunResult result;
    for (int p = 0; p < procs; ++p) {
        std::string msg;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(pipes[p], buf, sizeof buf)) > 0)
            msg.append(buf, static_cast<std::size_t>(n));
        ::close(pipes[p]);
        int status = 0;
        ::waitpid(pids[p], &status, 0);
        std::istringstream s(msg);
        Counts c;
        if (!(s >> c.reads >> c.writes >> c.torn >> c.readErrors >> c.writeErrors)) {
            ++result.counts.readErrors;
            if (result.problem.empty())
                result.problem =
                    "worker " + std::to_string(p) + " died (status " + std::to_string(status) + ")";
            continue;
        }
        std::string problem;
        std::getline(s >> std::ws, problem);
        if (result.problem.empty() && !problem.empty())
            result.problem = problem;
        result.counts.reads += c.reads;
        result.counts.writes += c.writes;
        result.counts.torn += c.torn;
        result.counts.readErrors += c.readErrors;
        result.counts.writeErrors += c.writeErrors;
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::vector<std::set<std::string>> acked(targets.size());
    for (int p = 0; p < procs; ++p) {
        std::ifstream in(work / ("acks-" + std::to_string(p) + ".log"));
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t tab = line.find('\t');
            acked[std::stoul(line.substr(0, tab))].insert(line.substr(tab + 1));
        }
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const Layout after = Inspect(targets[i].fixture, targets[i].path);
        const bool textOk = acked[i].empty() ? after.text == targets[i].fixture.oldText
                                             : (after.text && acked[i].count(*after.text) > 0);
        const bool sectionsOk = after.sections == (after.text ? 1 : 0);
        if (!after.Sound() || after.strayBytes || !textOk || !sectionsOk) {
            ++result.badFiles;
            if (result.problem.empty())
                result.problem = targets[i].path.filename().string() + ": " + after.Describe()
                                 + (textOk ? "" : " (not an acknowledged write)");
        }
    }
    fs::remove_all(work);
    return result;
}

// The harness proper; throws on a malformed option value or a file it cannot make.
int Main(const Options &opts) {
    const std::string mode = opts.Get("mode", "both");
    if (mode != "one" && mode != "many" && mode != "both")
        throw std::invalid_argument("--mode must be one, many or both");
    const int procs = static_cast<int>(opts.GetInt("procs", 32));
    const double seconds = opts.GetDouble("seconds", 5);
    const int files = static_cast<int>(opts.GetInt("files", 1000));
    const double writeShare = opts.GetDouble("write-share", 0.3);
    const auto seed = static_cast<std::uint32_t>(opts.GetInt("seed", std::random_device{}()));
    const fs::path work =
        MakeWorkDir(opts.Get("work", fs::temp_directory_path().string()), "sondrix-load");
    std::printf("seed %u, %d processes, %.1f s per run, %.0f%% writes, work %s\n", seed, procs,
                seconds, writeShare * 100, work.c_str());

    bool ok = true;
    const auto report = [&](const char *name, const RunResult &r) {
        const long long ops = r.counts.reads + r.counts.writes;
        std::printf(
            "%s: %lld reads, %lld writes in %.2f s = %.0f ops/s; torn reads %lld, read "
            "errors %lld, write errors %lld, bad files %lld\n",
            name, r.counts.reads, r.counts.writes, r.seconds, static_cast<double>(ops) / r.seconds,
            r.counts.torn, r.counts.readErrors, r.counts.writeErrors, r.badFiles);
        const bool good = r.counts.torn == 0 && r.counts.readErrors == 0
                          && r.counts.writeErrors == 0 && r.badFiles == 0 && r.counts.writes > 0
                          && r.counts.reads > 0;
        if (!good)
            std::printf("  first problem: %s\n",
                        r.problem.empty() ? "no operations ran" : r.problem.c_str());
        ok = ok && good;
    };
    if (mode != "many")
        report("one file", Run(work / "one", 1, 1 << 20, procs, seconds, writeShare, seed));
    if (mode != "one")
        report("many files", Run(work / "many", files, 4096, procs, seconds, writeShare, seed + 1));
    fs::remove_all(work);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    int exitCode = 0;
    const auto opts = ParseCommandLine(
        argc, argv, "harness-load", kUsage,
        {"procs", "seconds", "files", "mode", "write-share", "seed", "work"}, exitCode);
    if (!opts)
        return exitCode;
    try {
        return Main(*opts);
    } catch (const std::exception &e) {
        std::cerr << "harness-load: " << e.what() << '\n';
        return 2;
    }
}
