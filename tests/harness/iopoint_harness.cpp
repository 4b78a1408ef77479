// Stops or fails the tag store's file calls one at a time and checks the file after each.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "harness_util.h"
#include "io_probe.h"
#include "sondrix/file_io.h"
#include "sondrix/profile_file.h"
#include "sondrix/tagstore.h"

namespace fs = std::filesystem;
using namespace sondrix;
using namespace sondrix::harness;

namespace {

// Each option named here is also in the list main gives to ParseCommandLine, so a new option has
// to be added in both places.
constexpr const char *kUsage =
    "usage: harness-iopoints [--sizes 2K,1M] [--fs tmpfs,ext4 | --work DIR] [--verbose] [--keep]\n"
    "For each write (set, tag, trytag, clear) on each fixture: counts the file calls of a whole "
    "run,\n"
    "then for every k ends the process right after call k, and fails call k with ENOSPC, EIO\n"
    "or a short transfer; checks the file is the old or the new one outside the section and\n"
    "reads the old text and version or the new ones. Runs on each file system of --fs (ext4\n"
    "in a loop file needs root; exit 77 when it cannot be made), or in DIR.\n";

// kSet stores the text alone, kTag is WriteTag (the editor's), kTryTag TryWriteTag
// (sondrix-tag's), kClear removes the section.
enum class Op { kSet, kTag, kTryTag, kClear };

const char *OpName(Op op) {
    switch (op) {
        case Op::kSet:
            return "set";
        case Op::kTag:
            return "tag";
        case Op::kTryTag:
            return "trytag";
        case Op::kClear:
            return "clear";
    }
    return "?";
}

// One result shape for calls that report in different ways. For kTag `error` keeps its default
// value, so CheckFault judges that op by `beeps` and by the bytes of the file alone.
struct Outcome {
    bool ok = true;
    Error error;
    int beeps = 0;  // WriteTag's only report: one for each key it did not store
};

// Goes through whatever file table is in place at the time. Callers put a ProbeFileIo in scope to
// count or disturb the calls, and call it bare to write normally.
Outcome RunOp(Op op, const fs::path &path, const std::string &text) {
    Outcome out;
    if (op == Op::kTag) {
        // The handler holds a reference to the local `out`, so it has to be taken down before this
        // function returns. A later beep would otherwise count into a variable that is gone.
        SetBeepHandler([&out] { ++out.beeps; });
        WriteTag(path.string(), text);
        SetBeepHandler({});
        out.ok = out.beeps == 0;
        return out;
    }
    if (op == Op::kSet || op == Op::kTryTag) {
        const auto r = op == Op::kSet ? SetProfileString(path.string(), kTagSection, kTextKey, text)
                                      : TryWriteTag(path.string(), text);
        if (!r.ok())
            out = {false, r.error()};
        return out;
    }
    const auto r = RemoveProfileSection(path.string(), kTagSection);
    if (!r.ok())
        out = {false, r.error()};
    return out;
}

// `error` and `shortTransfer` go straight into the ProbePlan, while `name` labels the problem and
// the kept file. A short transfer carries error 0, which keeps it out of the error code check at
// the end of CheckFault.
struct Fault {
    int error;
    bool shortTransfer;
    const char *name;
};

// Picks the ways in which a call of this kind is made to go wrong. The list is never empty, so
// each recorded call gets at least one fault run besides its crash run.
std::vector<Fault> FaultsFor(Call call) {
    switch (call) {
        case Call::kPwrite:
            return {{ENOSPC, false, "ENOSPC"}, {EIO, false, "EIO"}, {0, true, "short write"}};
        case Call::kPread:
            return {{EIO, false, "EIO"}, {0, true, "short read"}};
        case Call::kFsync:
            return {{EIO, false, "EIO"}, {ENOSPC, false, "ENOSPC"}};
        case Call::kFallocate:
            return {{ENOSPC, false, "ENOSPC"}, {EIO, false, "EIO"}};
        case Call::kFcntl:
            return {{ENOLCK, false, "ENOLCK"}};
        default:
            return {{EIO, false, "EIO"}};
    }
}

// Only the difference between two counts means something. The directory iterator holds a
// descriptor of its own while it counts, but it does so both times, so that one cancels out.
int OpenDescriptors() {
    int n = 0;
    for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it)
        ++n;
    return n;
}

// One operation on one start file. `start` is only read while the scenario runs: each check copies
// it to file.wav first, so no check sees what an earlier one left. RunAll looks at `oldText` to
// decide whether there is a tag to clear.
struct Scenario {
    Op op;
    std::string name;
    Fixture fixture;  // describes the start file
    fs::path start;
    std::string text;
    std::optional<std::string> oldText;
};

class Runner {
public:
    Runner(fs::path work, bool verbose, bool keep)
        : m_work(std::move(work)), m_verbose(verbose), m_keep(keep) {}

    void Run(const Scenario &s) {
        const fs::path file = m_work / "file.wav";
        const Bytes old = ReadAll(s.start);

        // A whole run: the calls it makes and the file it leaves.
        ProbePlan plan;
        ProbeLog log;
        CopyFile(s.start, file);
        Outcome whole;
        {
            const ScopedFileIo io(ProbeFileIo(SystemFileIo(), &plan, &log));
            whole = RunOp(s.op, file, s.text);
        }
        if (!whole.ok) {
            Problem(s, "whole run", "a run without faults failed: " + whole.error.Message());
            return;
        }
        const Bytes now = ReadAll(file);
        const std::vector<Bytes> allowed = {OutsideSection(old, s.fixture),
                                            OutsideSection(now, s.fixture)};
        // A reader must see the text and version from before the write or from after it.
        const std::vector<TagPair> pairs = {Inspect(s.fixture, s.start).pair(),
                                            Inspect(s.fixture, file).pair()};
        const std::vector<Call> calls = log.sequence;

        for (std::size_t k = 1; k <= calls.size(); ++k) {
            ++m_crashes;
            int before = m_problems;
            const bool cutLater = std::find(calls.begin() + static_cast<std::ptrdiff_t>(k),
                                            calls.end(), Call::kFtruncate)
                                  != calls.end();
            CheckCrash(s, k, calls[k - 1], cutLater, now, allowed, pairs);
            Keep(before, "crash", k);
            for (const Fault &f : FaultsFor(calls[k - 1])) {
                ++m_faults;
                before = m_problems;
                CheckFault(s, k, calls[k - 1], f, old, now);
                Keep(before, f.name, k);
            }
        }
        if (m_verbose)
            std::printf("%-5s %-32s %zu calls\n", OpName(s.op), s.name.c_str(), calls.size());
    }

    int problems() const { return m_problems; }
    long crashes() const { return m_crashes; }
    long faults() const { return m_faults; }
    long beforeCut() const { return m_beforeCut; }

private:
    // With --keep, the file a problem left stays for a look, outside the work folder, which a
    // scratch file system takes with it.
    void Keep(int problemsBefore, const std::string &how, std::size_t k) {
        if (!m_keep || m_problems == problemsBefore)
            return;
        // Made at the first problem only, so a run without problems leaves no extra folder behind.
        if (m_keptDir.empty())
            m_keptDir = MakeWorkDir(fs::temp_directory_path(), "sondrix-iopoints-kept");
        // The running number keeps names apart when scenarios fail at the same call. The third
        // kept file, from a crash at call 7, is named 3-crash-at-7.wav.
        CopyFile(m_work / "file.wav", m_keptDir
                                          / (std::to_string(++m_kept) + "-" + how + "-at-"
                                             + std::to_string(k) + ".wav"));
    }

    // `what` names the kind of problem; `at` says where it happened.
    void Problem(const Scenario &s, const std::string &at, const std::string &what) {
        ++m_problems;
        // The key leaves out `at`, so the same failure at many calls adds up to one line in
        // PrintKinds. Details that vary from call to call belong in `at`, or the summary falls
        // apart into single entries.
        ++m_kinds[std::string(OpName(s.op)) + " on " + std::string(KindName(s.fixture.kind)) + ": "
                  + what];
        // The counter has already been raised, so exactly the first 20 problems are printed
        // without --verbose. Later ones still count and still show up in the summary by kind.
        if (m_problems <= 20 || m_verbose)
            std::printf("PROBLEM %s %s: %s: %s\n", OpName(s.op), s.name.c_str(), at.c_str(),
                        what.c_str());
    }

public:
    const fs::path &keptDir() const { return m_keptDir; }
    void PrintKinds() const {
        for (const auto &[what, count] : m_kinds)
            std::printf("%6d x %s\n", count, what.c_str());
    }

private:
    void CheckCrash(const Scenario &s, std::size_t k, Call call, bool cutLater, const Bytes &now,
                    const std::vector<Bytes> &allowed, const std::vector<TagPair> &pairs) {
        const fs::path file = m_work / "file.wav";
        CopyFile(s.start, file);
        std::fflush(stdout);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ProbePlan plan;
            plan.exitAfter = static_cast<long>(k);
            ProbeLog log;
            const ScopedFileIo io(ProbeFileIo(SystemFileIo(), &plan, &log));
            RunOp(s.op, file, s.text);
            ::_exit(3);  // the run made fewer calls than the whole run did
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        const std::string at =
            "ended after call " + std::to_string(k) + " (" + std::string(CallName(call)) + ")";
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            Problem(s, at,
                    "the run did not reach that call (status " + std::to_string(status) + ")");
            return;
        }
        const Bytes after = ReadAll(file);
        const Layout layout = Inspect(s.fixture, file);
        // Removing a section that an ID3v1 block follows writes the block's copy where the file
        // is to end, then cuts the file: no call takes bytes out of the middle of a file, so
        // before the cut old bytes lie between the copy and the block. Those crash points are
        // counted apart; everything else must hold there too: the file ends in the block, the
        // tag reads as before or as removed, and the next run mends the rest.
        const bool beforeCut =
            s.op == Op::kClear && !s.fixture.trailer.empty() && call == Call::kPwrite && cutLater;
        if (beforeCut) {
            ++m_beforeCut;
        } else {
            const Bytes outside = OutsideSection(after, s.fixture);
            bool matches = false;
            for (const Bytes &a : allowed)
                matches = matches || a == outside;
            if (!matches)
                Problem(s, at,
                        "after a crash the bytes outside the section are neither old nor new");
        }
        if (layout.sections > 1)
            Problem(s, at, "after a crash the section is there twice");
        const std::string_view mix = PairMix(layout.pair(), pairs);
        if (!layout.mapped || !layout.headIntact || !layout.trailerIntact || !layout.readOk)
            Problem(s, at + ": " + layout.Describe(), "after a crash the file reads wrong");
        else if (!mix.empty())
            Problem(s, at + ": " + layout.Describe(),
                    "after a crash the tag reads " + std::string(mix));
        // The next run must mend whatever the crash left.
        const Outcome again = RunOp(s.op, file, s.text);
        if (!again.ok
            || OutsideSection(ReadAll(file), s.fixture) != OutsideSection(now, s.fixture)) {
            Problem(s, at + (again.ok ? "" : ": " + again.error.Message()),
                    again.ok ? "the run after a crash does not mend the bytes it left"
                             : "the run after a crash fails");
        } else if (Inspect(s.fixture, file).pair() != pairs.back()) {
            Problem(s, at + ": " + Inspect(s.fixture, file).Describe(),
                    "the run after a crash leaves the wrong tag");
        }
    }

    // Runs in this process with a single disturbed call. A reported success must leave the new
    // file and a reported failure the old one, byte for byte, which is stricter than after a
    // crash, because the store still had the chance to undo its work.
    void CheckFault(const Scenario &s, std::size_t k, Call call, const Fault &f, const Bytes &old,
                    const Bytes &now) {
        const fs::path file = m_work / "file.wav";
        CopyFile(s.start, file);
        const std::string at = std::string(f.name) + " at call " + std::to_string(k) + " ("
                               + std::string(CallName(call)) + ")";
        // Taken before the operation, and compared after ReadAll has finished, so only descriptors
        // left over from the operation make a difference.
        const int fdsBefore = OpenDescriptors();
        ProbePlan plan;
        plan.failAt = static_cast<long>(k);
        plan.failErrno = f.error;
        plan.shortTransfer = f.shortTransfer;
        ProbeLog log;
        Outcome r;
        {
            const ScopedFileIo io(ProbeFileIo(SystemFileIo(), &plan, &log));
            r = RunOp(s.op, file, s.text);
        }
        const Bytes after = ReadAll(file);
        // The two tests complement each other: the count covers every descriptor of the process,
        // while `openFds` covers those opened through the probe.
        if (OpenDescriptors() != fdsBefore || !log.openFds.empty())
            Problem(s, at, "a descriptor was left open");
        // Success can be right despite the fault, for example when a short transfer is continued
        // with a further call. The file then has to equal the one from the undisturbed run.
        if (r.ok) {
            if (after != now)
                Problem(s, at, "reported success but the file is not the new one");
            // fallocate only reserves space; going on without the reservation is sound.
            if (IsWriteCall(call) && call != Call::kFallocate && !f.shortTransfer)
                Problem(s, at,
                        "a failed " + std::string(CallName(call)) + " was reported as success");
            return;
        }
        // WriteTag hands back no error object, so this branch returns before the checks of code
        // and message.
        if (s.op == Op::kTag) {
            // Both keys or neither: a failed tag write beeps for each of them.
            if (r.beeps != 2)
                Problem(s, at,
                        "a failed tag write beeped " + std::to_string(r.beeps)
                            + " times: one key stored without the other");
            if (after != old)
                Problem(s, at, "a failed tag write changed the file");
            return;
        }
        if (after != old)
            Problem(s, at + ": " + r.error.Message(), "reported a failure but the file changed");
        if (r.error.code == Errc::kOk || r.error.Message().empty())
            Problem(s, at, "the error has no code or message");
        // Only ENOSPC and EIO are tied to a certain code. ENOLCK and the short transfers, whose
        // error is 0, pass with any code that is not kOk.
        if ((f.error == ENOSPC && r.error.code != Errc::kNoSpace)
            || (f.error == EIO && r.error.code != Errc::kIo))
            Problem(s, at + ": \"" + r.error.Message() + "\"", "the error names another cause");
    }

    fs::path m_work;
    bool m_verbose;
    bool m_keep;
    fs::path m_keptDir;
    int m_kept = 0;
    int m_problems = 0;
    std::map<std::string, int> m_kinds;
    long m_crashes = 0;
    long m_faults = 0;
    long m_beforeCut = 0;
};

// Every scenario in `work`; false when any check failed.
bool RunAll(const Options &opts, const fs::path &work) {
    Runner runner(work, opts.Has("verbose"), opts.Has("keep"));

    const std::vector<std::string> texts = {"x", std::string(200, 'L') + " long text",
                                            " padded, \"quoted\" "};
    int n = 0;
    for (const std::uint64_t size : ParseSizeList(opts.Get("sizes", "2K"))) {
        for (const FixtureKind kind : {FixtureKind::kUntagged, FixtureKind::kTagged,
                                       FixtureKind::kTaggedTrailer, FixtureKind::kProfileText}) {
            const std::string base = std::string(KindName(kind)) + " " + std::to_string(size);
            Scenario s;
            s.start = work / ("start-" + std::to_string(n++) + ".wav");
            s.fixture = WriteFixture(s.start, kind, size, static_cast<std::uint32_t>(n));
            s.oldText = s.fixture.oldText;
            for (const Op op : {Op::kSet, Op::kTag, Op::kTryTag}) {
                for (const std::string &text : texts) {
                    s.op = op;
                    s.text = text;
                    s.name = base + " \"" + text.substr(0, 12) + "\"";
                    runner.Run(s);
                }
            }
            if (s.oldText) {
                s.op = Op::kClear;
                s.text.clear();
                s.name = base;
                runner.Run(s);
            }
            // Clearing a tag our own write added must give back the file as it was.
            Scenario ours = s;
            ours.op = Op::kClear;
            ours.text.clear();
            ours.start = work / ("start-" + std::to_string(n++) + ".wav");
            CopyFile(s.start, ours.start);
            if (!SetProfileString(ours.start.string(), kTagSection, kTextKey, "ours").ok()) {
                std::printf("PROBLEM cannot tag %s\n", base.c_str());
                return false;
            }
            ours.oldText = "ours";
            ours.name = base + " tagged by us";
            runner.Run(ours);
        }
    }
    if (!runner.keptDir().empty())
        std::printf("files left by problems kept in %s\n", runner.keptDir().c_str());
    runner.PrintKinds();
    std::printf("%ld crash points and %ld injected faults checked: %d problems\n", runner.crashes(),
                runner.faults(), runner.problems());
    std::printf(
        "%ld crash points between writing a trailer's copy and the cut (old bytes before the "
        "trailer; checked for head, trailer, tag and the mend)\n",
        runner.beforeCut());
    return runner.problems() == 0;
}

// The harness proper; throws on a malformed option value or a file it cannot make.
int Main(const Options &opts) {
    // Two start files and the working copy per fixture, a few per size.
    std::uint64_t bytes = 64 << 20;
    // The base is 67108864 bytes, and each size adds sixteen times itself: a size of 2048 adds
    // 32768 bytes.
    for (const std::uint64_t size : ParseSizeList(opts.Get("sizes", "2K")))
        bytes += 16 * size;
    return ForEachFileSystem(opts, "harness-iopoints", bytes,
                             [&](const fs::path &work) { return RunAll(opts, work); });
}

}  // namespace

int main(int argc, char **argv) {
    int exitCode = 0;
    const auto opts = ParseCommandLine(argc, argv, "harness-iopoints", kUsage,
                                       {"sizes", "fs", "work", "verbose", "keep"}, exitCode);
    // No options means there is nothing to run, and ParseCommandLine has already set the exit code
    // that fits.
    if (!opts)
        return exitCode;
    // Turns an exception from a bad option or a file that cannot be made into a message and exit
    // code 2, instead of an abort.
    try {
        return Main(*opts);
    } catch (const std::exception &e) {
        std::cerr << "harness-iopoints: " << e.what() << '\n';
        return 2;
    }
}
