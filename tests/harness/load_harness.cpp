// Many processes reading, tagging and clearing at once: no torn or mixed read, no lost audio, no
// second section.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "harness_util.h"
#include "sondrix/mirror_plan.h"
#include "sondrix/profile_file.h"
#include "sondrix/tagstore.h"

namespace fs = std::filesystem;
using namespace sondrix;
using namespace sondrix::harness;

namespace {

// Whether every write mirrors into the other programs' fields (--mirror).
bool g_mirror = false;

WriteOptions Mirroring() {
    WriteOptions options;
    if (g_mirror) {
        for (const fields::Field f : fields::kMirrorFields)
            options.mirror.fields[static_cast<std::size_t>(f)] = true;
    }
    return options;
}

constexpr const char *kUsage =
    "usage: harness-load [--procs 32] [--seconds 5] [--files 1000] [--mode one|many|both]\n"
    "                    [--write-share 0.3] [--clear-share 0.2] [--seed N]\n"
    "                    [--fs tmpfs,ext4 | --work DIR] [--mirror]\n"
    "Starts PROCS processes that read tags, tag and clear for SECONDS on one file (mode one)\n"
    "and across FILES files (mode many), then checks every read (text and version together)\n"
    "and every file. Runs on each file system of --fs (ext4 in a loop file needs root; exit 77\n"
    "when it cannot be made), or in DIR. --mirror: every tag and clear also mirrors into every\n"
    "other program's field, and each file's fields must end holding its tag's text.\n";

// Every text names its writer and carries a hash of itself, so that a reader can tell a text
// some writer wrote from a mix of two.
std::string MakeText(int proc, long long seq, std::mt19937 &rng) {
    // Writer and sequence number make each text unique within a run, so an acknowledged text can
    // be traced to a single write. Text 7 of worker 3 starts with "w3.7:".
    std::string s = "w" + std::to_string(proc) + "." + std::to_string(seq) + ":";
    // The varying length makes sections grow and shrink from write to write, so that writers often
    // have to move what follows them.
    const int filler = std::uniform_int_distribution<int>(0, 150)(rng);
    for (int i = 0; i < filler; ++i)
        s += static_cast<char>('a' + (i + proc) % 26);
    // Holds the mark, 16 hex digits and the closing zero, 18 bytes in all.
    char hash[20];
    std::snprintf(hash, sizeof hash, "#%016llx",
                  static_cast<unsigned long long>(Hash64(s.data(), s.size())));
    return s + hash;
}

// Computes the hash again over everything before the last mark and compares it with the digits
// behind it. "w2.0:cd" has its mark at 7 and is 24 long with the hash, and 24 - 7 gives the 17
// that is required. A text cut short or joined from two fails.
bool WellFormed(std::string_view s) {
    const std::size_t mark = s.rfind('#');
    if (mark == std::string_view::npos || s.size() - mark != 17)
        return false;
    char hash[20];
    std::snprintf(hash, sizeof hash, "#%016llx",
                  static_cast<unsigned long long>(Hash64(s.data(), mark)));
    return s.substr(mark) == hash;
}

// `clears` is a part of `writes`, and both count attempts, failed ones included. A torn text fails
// its own hash, while the three fields after it count whole texts or versions that do not belong
// together. Run sends the fields through a pipe in a fixed order, so a new one must be added on
// both sides.
struct Counts {
    long long reads = 0, writes = 0, clears = 0, torn = 0, textOnly = 0, versionOnly = 0,
              twoWrites = 0, readErrors = 0, writeErrors = 0;
};

// A key as ReadTag gives it with the default "": missing and empty look alike.
std::optional<std::string> Present(std::string value) {
    // A missing text has to become nullopt, because an empty string would fail WellFormed and be
    // counted as a torn read.
    if (value.empty())
        return std::nullopt;
    return value;
}

// The position in the vector is what the logs name a file by, so the order must not change between
// the fork and the final check.
struct Target {
    fs::path path;
    Fixture fixture;
};

// One worker process: runs until `deadline`, logs every acknowledged tag ("T", the file, the
// text) and clear ("C", the file) to `ackLog`. Writes are sondrix-tag's own: TryWriteTag (the
// editor's WriteTag is the same write with beeps for a report) and RemoveProfileSection.
Counts Work(int proc, const std::vector<Target> &targets, double writeShare, double clearShare,
            std::chrono::steady_clock::time_point deadline, const fs::path &ackLog,
            std::uint32_t seed, std::string &firstProblem) {
    std::mt19937 rng(seed);
    std::ofstream acks(ackLog);
    std::uniform_real_distribution<double> coin(0, 1);
    std::uniform_int_distribution<std::size_t> pick(0, targets.size() - 1);
    const auto problem = [&](const std::string &what) {
        if (firstProblem.empty())
            firstProblem = what;
    };
    Counts c;
    long long seq = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::size_t i = pick(rng);
        const std::string path = targets[i].path.string();
        if (coin(rng) < writeShare) {
            ++c.writes;
            if (coin(rng) < clearShare) {
                ++c.clears;
                const auto r = TryClearTag(path, Mirroring());
                if (r.ok()) {
                    acks << "C\t" << i << '\n' << std::flush;
                } else {
                    ++c.writeErrors;
                    problem("clear failed: " + r.error().Message());
                }
                continue;
            }
            const std::string text = MakeText(proc, seq++, rng);
            const auto r = TryWriteTag(path, text, Mirroring());
            if (r.ok()) {
                acks << "T\t" << i << '\t' << text << '\n' << std::flush;
            } else {
                ++c.writeErrors;
                problem("tag write failed: " + r.error().Message());
            }
            continue;
        }
        ++c.reads;
        TagPair seen;
        if (coin(rng) < 0.5) {
            const auto r = GetProfileStrings(path, kTagSection, {kTextKey, kVersionKey});
            if (!r.ok()) {
                ++c.readErrors;
                problem("read failed: " + r.error().Message());
                continue;
            }
            seen = {(*r)[0], (*r)[1]};
        } else {
            // The programs' own read.
            const Tag tag = ReadTag(path, "");
            seen = {Present(tag.text), Present(tag.version)};
        }
        const TagPair initial{targets[i].fixture.oldText, targets[i].fixture.oldVersion};
        if (seen.text && *seen.text != initial.text && !WellFormed(*seen.text)) {
            ++c.torn;
            problem("torn read: \"" + *seen.text + "\"");
            continue;
        }
        // Whatever text a writer stored comes with the version it stored beside it.
        std::vector<TagPair> allowed = {initial, {}};
        if (seen.text && seen.text != initial.text)
            allowed.push_back({seen.text, std::string(kTagVersion)});
        const std::string_view mix = PairMix(seen, allowed);
        if (mix.empty())
            continue;
        ++(mix == "text without version"   ? c.textOnly
           : mix == "version without text" ? c.versionOnly
                                           : c.twoWrites);
        problem("mixed read: " + std::string(mix) + ": text \"" + seen.text.value_or("(none)")
                + "\", version \"" + seen.version.value_or("(none)") + "\"");
    }
    if (!acks.flush()) {
        ++c.writeErrors;
        problem("cannot log the acknowledged writes to " + ackLog.string());
    }
    return c;
}

struct RunResult {
    Counts counts;
    long long badFiles = 0;
    double seconds = 0;
    std::string problem;
};

// Runs the workers on `files` files in `work`, logging to `logs`: the logs stay off the file
// system under test, whose size they would otherwise eat into.
RunResult Run(const fs::path &work, const fs::path &logs, int files, std::uint64_t audioBytes,
              int procs, double seconds, double writeShare, double clearShare, std::uint32_t seed) {
    fs::create_directories(work);
    std::vector<Target> targets;
    std::mt19937 rng(seed);
    for (int i = 0; i < files; ++i) {
        Target t;
        t.path = work / ("file-" + std::to_string(i) + ".wav");
        const FixtureKind kind = kAllKinds[i % 3];
        t.fixture = WriteFixture(t.path, kind, audioBytes, seed + static_cast<std::uint32_t>(i),
                                 MakeText(-1, i, rng));
        // A mirror adds its chunks after the audio and so changes the RIFF size alone.
        if (g_mirror)
            t.fixture = MirroredHead(t.fixture, t.path);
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
            const Counts c = Work(p, targets, writeShare, clearShare, deadline,
                                  logs / ("acks-" + std::to_string(p) + ".log"),
                                  seed * 7919u + static_cast<std::uint32_t>(p), problem);
            std::ostringstream s;
            s << c.reads << ' ' << c.writes << ' ' << c.clears << ' ' << c.torn << ' ' << c.textOnly
              << ' ' << c.versionOnly << ' ' << c.twoWrites << ' ' << c.readErrors << ' '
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
        if (!(s >> c.reads >> c.writes >> c.clears >> c.torn >> c.textOnly >> c.versionOnly
              >> c.twoWrites >> c.readErrors >> c.writeErrors)) {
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
        result.counts.clears += c.clears;
        result.counts.torn += c.torn;
        result.counts.textOnly += c.textOnly;
        result.counts.versionOnly += c.versionOnly;
        result.counts.twoWrites += c.twoWrites;
        result.counts.readErrors += c.readErrors;
        result.counts.writeErrors += c.writeErrors;
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // What each file may end as: one of its acknowledged tags, untagged when a clear was
    // acknowledged, and as it was made only when nothing was.
    struct Ends {
        bool touched = false;
        bool cleared = false;
        std::unordered_set<std::uint64_t> texts;  // hashes, to keep millions of writes small
    };
    std::vector<Ends> ends(targets.size());
    for (int p = 0; p < procs; ++p) {
        const fs::path log = logs / ("acks-" + std::to_string(p) + ".log");
        std::ifstream in(log);
        std::string kind, index, text;
        while (std::getline(in, kind, '\t')) {
            const bool tag = kind == "T";
            std::getline(in, index, tag ? '\t' : '\n');
            Ends &e = ends[std::stoul(index)];
            e.touched = true;
            if (tag) {
                std::getline(in, text);
                e.texts.insert(Hash64(text.data(), text.size()));
            } else {
                e.cleared = true;
            }
        }
        fs::remove(log);
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const Layout after = Inspect(targets[i].fixture, targets[i].path);
        const TagPair initial{targets[i].fixture.oldText, targets[i].fixture.oldVersion};
        const Ends &e = ends[i];
        const bool tagOk =
            !e.touched   ? after.pair() == initial
            : after.text ? after.version == kTagVersion
                               && e.texts.count(Hash64(after.text->data(), after.text->size())) > 0
                         : !after.version && e.cleared;
        const bool sectionsOk = after.sections == (after.text || after.version ? 1 : 0);
        // Mirrored: the fields hold the tag's text, or nothing once the tag is cleared (a
        // fixture's own tag was never mirrored).
        bool mirrorOk = true;
        if (g_mirror && e.touched) {
            fields::OtherFields other;
            const auto read = GetProfileStringsAt(AT_FDCWD, targets[i].path.string(), kTagSection,
                                                  {kTextKey}, nullptr, &other);
            mirrorOk = read.ok();
            for (const fields::Field f : fields::kMirrorFields) {
                if (mirrorOk)
                    mirrorOk = other[f] == after.text;
            }
        }
        if (!after.Sound() || (after.strayBytes && !g_mirror) || !tagOk || !sectionsOk
            || !mirrorOk) {
            ++result.badFiles;
            if (result.problem.empty())
                result.problem = targets[i].path.filename().string() + ": " + after.Describe()
                                 + (tagOk ? "" : " (not an acknowledged write)")
                                 + (mirrorOk ? "" : " (a mirrored field not the tag's text)");
        }
    }
    fs::remove_all(work);
    return result;
}

// The runs of --mode in `work`; false when any check failed.
bool RunModes(const Options &opts, const std::string &mode, const fs::path &work) {
    const int procs = static_cast<int>(opts.GetInt("procs", 32));
    const double seconds = opts.GetDouble("seconds", 5);
    const int files = static_cast<int>(opts.GetInt("files", 1000));
    const double writeShare = opts.GetDouble("write-share", 0.3);
    const double clearShare = opts.GetDouble("clear-share", 0.2);
    // The seed is printed right below, so that a failing run can be started again with --seed.
    const auto seed = static_cast<std::uint32_t>(opts.GetInt("seed", std::random_device{}()));
    std::printf("seed %u, %d processes, %.1f s per run, %.0f%% writes (%.0f%% of them clears)\n",
                seed, procs, seconds, writeShare * 100, clearShare * 100);

    const fs::path logs = MakeWorkDir(fs::temp_directory_path(), "sondrix-load-acks");
    bool ok = true;
    const auto report = [&](const char *name, const RunResult &r) {
        const Counts &c = r.counts;
        // Clears are already in `writes`, so adding them here would count them twice.
        const long long ops = c.reads + c.writes;
        const long long mixed = c.textOnly + c.versionOnly + c.twoWrites;
        std::printf(
            "%s: %lld reads, %lld writes (%lld clears) in %.2f s = %.0f ops/s; torn reads %lld, "
            "mixed reads %lld (text without version %lld, version without text %lld, text and "
            "version of two writes %lld), read errors %lld, write errors %lld, bad files %lld\n",
            name, c.reads, c.writes, c.clears, r.seconds, static_cast<double>(ops) / r.seconds,
            c.torn, mixed, c.textOnly, c.versionOnly, c.twoWrites, c.readErrors, c.writeErrors,
            r.badFiles);
        // Some reads and some writes must have happened, or a run that did nothing would pass. For
        // that reason a write share of 0 or 1 also counts as a failed run.
        const bool good = c.torn == 0 && mixed == 0 && c.readErrors == 0 && c.writeErrors == 0
                          && r.badFiles == 0 && c.writes > 0 && c.reads > 0;
        if (!good)
            std::printf("  first problem: %s\n",
                        r.problem.empty() ? "no operations ran" : r.problem.c_str());
        ok = ok && good;
    };
    // The two tests exclude the other mode instead of naming their own, so "both" passes each of
    // them.
    if (mode != "many") {
        // All processes meet on one file with 1048576 bytes of audio, for the most contention. The
        // other mode spreads them over many files of 4096 bytes.
        report("one file",
               Run(work / "one", logs, 1, 1 << 20, procs, seconds, writeShare, clearShare, seed));
    }
    if (mode != "one") {
        report("many files", Run(work / "many", logs, files, 4096, procs, seconds, writeShare,
                                 clearShare, seed + 1));
    }
    fs::remove_all(logs);
    return ok;
}

// The harness proper; throws on a malformed option value or a file it cannot make.
int Main(const Options &opts) {
    g_mirror = opts.Has("mirror");
    const std::string mode = opts.Get("mode", "both");
    if (mode != "one" && mode != "many" && mode != "both")
        throw std::invalid_argument("--mode must be one, many or both");
    const std::uint64_t files = static_cast<std::uint64_t>(opts.GetInt("files", 1000));
    return ForEachFileSystem(opts, "harness-load", (64 << 20) + files * 16384,
                             [&](const fs::path &work) { return RunModes(opts, mode, work); });
}

}  // namespace

int main(int argc, char **argv) {
    int exitCode = 0;
    const auto opts = ParseCommandLine(argc, argv, "harness-load", kUsage,
                                       {"procs", "seconds", "files", "mode", "write-share",
                                        "clear-share", "seed", "fs", "work", "mirror"},
                                       exitCode);
    if (!opts)
        return exitCode;
    try {
        return Main(*opts);
    } catch (const std::exception &e) {
        std::cerr << "harness-load: " << e.what() << '\n';
        return 2;
    }
}
