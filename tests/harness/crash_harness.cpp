// Kills a real tagging process at random moments and checks that the file survives every kill.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "child_process.h"
#include "harness_util.h"
#include "sondrix/mirror_plan.h"
#include "sondrix/tagstore.h"

namespace fs = std::filesystem;
using namespace sondrix::harness;

namespace {

constexpr const char *kUsage =
    "usage: harness-crash [--trials N] [--sizes 1M,10M,100M] [--tool PATH] [--delay-us US]\n"
    "                     [--seed N] [--fs tmpfs,ext4 | --work DIR] [--min-inside FRACTION]\n"
    "                     [--keep-failures] [--mirror]\n"
    "Copies a fixture, starts `TOOL set TEXT COPY` (or `TOOL clear COPY` on a tagged one),\n"
    "kills it with SIGKILL at a random moment and checks the copy: RIFF chunk and trailer\n"
    "unchanged, readable, the old text and version or the new ones (never one without the\n"
    "other), one section, and a clear after it gives the untagged bytes back. Runs on each file\n"
    "system of --fs (ext4 in a loop file needs root; exit 77 when it cannot be made), or in DIR.\n"
    "--mirror: the tool also mirrors into every other program's field (set and clear\n"
    "--mirror=all, the clear fixtures mirrored first); the RIFF chunk then must keep all but its\n"
    "size, and a clear --mirror=all after a kill must give the untagged bytes back.\n";

struct Case {
    FixtureKind kind;
    bool clear;  // the tool clears the tag instead of setting a text
    fs::path pristine;
    Fixture fixture;
    Bytes untagged;      // the fixture without its section: what a clear gives back
    double seconds = 0;  // a whole uninterrupted run of the tool
    int writeCalls = 0;  // calls that change the file in that run
    // When, in that run, the first write call began and the last ended (-1: not reported).
    double firstBegin = -1;
    double lastEnd = -1;
};

// Texts the store accepts, with blanks, quotes and characters outside ASCII.
std::string RandomText(std::mt19937 &rng) {
    static const std::vector<std::string> pieces = {"a", "b", "Z",  "0",    "7", " ", "-",
                                                    ".", "'", "\"", "=",    "[", "]", ";",
                                                    "é", "€", "ß",  "日本", "♪"};
    std::uniform_int_distribution<int> len(1, 120);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::string s;
    for (int i = len(rng); i > 0; --i)
        s += pieces[pick(rng)];
    return s;
}

void SleepSeconds(double s) {
    timespec ts{static_cast<time_t>(s),
                static_cast<long>((s - static_cast<double>(static_cast<time_t>(s))) * 1e9)};
    while (::nanosleep(&ts, &ts) != 0) {
    }
}

// Whether the tool mirrors into the other programs' fields (--mirror).
bool g_mirror = false;

// The tool's arguments: `set -- TEXT PATH`, or `clear PATH`, with --mirror=all when mirroring.
std::vector<std::string> ToolArgs(const fs::path &tool, const Case &c, const std::string &text,
                                  const fs::path &path) {
    std::vector<std::string> args{tool.string(), c.clear ? "clear" : "set"};
    // A bext description takes ASCII only; a text beyond it goes to the other two fields.
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
    if (g_mirror)
        args.emplace_back(c.clear || ascii ? "--mirror=all" : "--mirror=info.icmt,ixml.note");
    args.emplace_back("--");
    if (!c.clear)
        args.push_back(text);
    args.push_back(path.string());
    return args;
}

sondrix::WriteOptions Mirroring() {
    sondrix::WriteOptions options;
    if (g_mirror) {
        for (const sondrix::fields::Field f : sondrix::fields::kMirrorFields)
            options.mirror.fields[static_cast<std::size_t>(f)] = true;
    }
    return options;
}

std::string CaseName(const Case &c) {
    return std::string(KindName(c.kind)) + (c.clear ? " clear" : " set");
}

// Bytes among the first `length` that differ between the two files; a byte missing from the
// shorter file counts as changed.
long long BytesChanged(const fs::path &a, const fs::path &b, std::uint64_t length) {
    const MappedFile x(a), y(b);
    long long n = 0;
    for (std::uint64_t i = 0; i < length; ++i)
        n += i >= x.size() || i >= y.size() || x.data()[i] != y.data()[i];
    return n;
}

fs::path DefaultTool(const char *self) {
    const fs::path dir = fs::absolute(fs::path(self)).parent_path();
    if (fs::exists(dir / "harness-slowtag"))
        return dir / "harness-slowtag";
    return dir / "sondrix-tag";
}

// Where the files that failed a check are copied: outside the work folder, which a scratch
// file system takes with it.
fs::path KeepFolder() {
    static const fs::path kept = MakeWorkDir(fs::temp_directory_path(), "sondrix-crash-failures");
    return kept;
}

// The trials on one file system; false when any check failed.
bool RunTrials(const Options &opts, const fs::path &tool, const fs::path &work) {
    const long long trials = opts.GetInt("trials", 1000);
    const auto sizes = ParseSizeList(opts.Get("sizes", "1M,10M,100M"));
    const long delayUs = static_cast<long>(opts.GetInt("delay-us", 2000));
    const auto seed = static_cast<std::uint32_t>(opts.GetInt("seed", std::random_device{}()));
    const double minInside = opts.GetDouble("min-inside", 0.0);
    const bool keepFailures = opts.Has("keep-failures");
    std::cout << "tool " << tool << ", seed " << seed << '\n';

    std::mt19937 rng(seed);
    std::vector<Case> cases;
    bool traced = false;
    for (const std::uint64_t size : sizes) {
        for (const FixtureKind kind : kAllKinds) {
            for (const bool clear : {false, true}) {
                if (clear && kind == FixtureKind::kUntagged)
                    continue;
                Case c{kind,
                       clear,
                       work / ("pristine-" + std::to_string(cases.size()) + ".wav"),
                       {},
                       {}};
                c.fixture = WriteFixture(c.pristine, kind, size,
                                         seed + static_cast<std::uint32_t>(cases.size()));
                const Bytes pristine = ReadAll(c.pristine);
                c.untagged.assign(
                    pristine.begin(),
                    pristine.begin() + static_cast<std::ptrdiff_t>(c.fixture.headLength));
                c.untagged.insert(c.untagged.end(), c.fixture.trailer.begin(),
                                  c.fixture.trailer.end());
                if (g_mirror) {
                    // A clear takes back a mirror it finds: the fixture is mirrored first.
                    if (clear) {
                        const auto mirrored = sondrix::TryWriteTag(c.pristine.string(),
                                                                   *c.fixture.oldText, Mirroring());
                        if (!mirrored) {
                            std::cerr << "harness-crash: cannot mirror a fixture: "
                                      << mirrored.error().Message() << '\n';
                            return false;
                        }
                        c.fixture.oldVersion = std::string(sondrix::kTagVersion);
                    }
                    c.fixture = MirroredHead(c.fixture, c.pristine);
                }
                // An uninterrupted run: how long the tool takes and how many write calls it
                // makes.
                const fs::path ref = work / "reference.wav";
                CopyFile(c.pristine, ref);
                const std::string text = "reference text";
                Child child = StartChild(ToolArgs(tool, c, text, ref), true, delayUs,
                                         (work / "reference.log").string());
                const ChildEnd end = WaitChild(child);
                c.seconds = Now() - child.started;
                c.writeCalls = end.begins;
                c.firstBegin = end.firstBegin;
                c.lastEnd = end.lastEnd;
                traced = traced || end.begins > 0;
                const Layout after = Inspect(c.fixture, ref);
                const bool wanted =
                    c.clear ? !after.text && !after.version && after.sections == 0
                                  && ReadAll(ref) == c.untagged
                            : after.text == text && after.sections == 1 && after.version == "1.00";
                if (!end.exited || end.status != 0 || !after.Sound() || !wanted) {
                    std::cerr << "harness-crash: an uninterrupted run failed on " << CaseName(c)
                              << " " << size << " bytes (exit " << end.status
                              << "): " << after.Describe() << '\n';
                    if (keepFailures) {
                        CopyFile(ref, KeepFolder() / "reference.wav");
                        std::cout << "file kept in " << KeepFolder() << '\n';
                    }
                    return false;
                }
                std::printf(
                    "fixture %-19s %10llu bytes: run %.1f ms, %d write calls from %.1f "
                    "to %.1f ms\n",
                    CaseName(c).c_str(), static_cast<unsigned long long>(c.fixture.size),
                    c.seconds * 1e3, c.writeCalls, c.firstBegin * 1e3, c.lastEnd * 1e3);
                cases.push_back(std::move(c));
            }
        }
    }

    struct Tally {
        long long trials = 0, audioChanged = 0, audioBytesChanged = 0, trailerChanged = 0,
                  unreadable = 0, wrongText = 0, mixedPairs = 0, duplicated = 0, stray = 0,
                  before = 0, inside = 0, after = 0, finished = 0, failedRuns = 0,
                  dirtyWholeRuns = 0, notRestored = 0;
    } t;
    std::map<std::string, long long> failuresByKind;
    std::map<std::string_view, long long> mixes;
    const fs::path trial = work / "trial.wav";
    for (long long i = 0; i < trials; ++i) {
        const Case &c = cases[static_cast<std::size_t>(i) % cases.size()];
        const std::string text = RandomText(rng);
        CopyFile(c.pristine, trial);
        // Aim at the write: start-up and exit (with a sanitizer's checks, longer than the write)
        // would otherwise take most kills. A fifth of the write's span either side still
        // lands some kills before and after it.
        double from = 0, to = c.seconds * 1.2;
        if (c.firstBegin >= 0 && c.lastEnd >= c.firstBegin) {
            const double margin = (c.lastEnd - c.firstBegin) * 0.2 + 1e-4;
            from = std::max(0.0, c.firstBegin - margin);
            to = c.lastEnd + margin;
        }
        const double delay = std::uniform_real_distribution<double>(from, to)(rng);
        Child child = StartChild(ToolArgs(tool, c, text, trial), true, delayUs);
        SleepSeconds(delay);
        ::kill(child.pid, SIGKILL);
        const ChildEnd end = WaitChild(child);
        ++t.trials;
        if (end.exited) {
            ++t.finished;
            t.failedRuns += end.status != 0;
        } else if (end.begins == 0) {
            ++t.before;
        } else if (end.begins < c.writeCalls || end.ends < end.begins) {
            ++t.inside;
        } else {
            ++t.after;
        }

        const Layout after = Inspect(c.fixture, trial);
        const bool oldText = after.text == c.fixture.oldText;
        const bool newText = c.clear ? !after.text : after.text == text;
        const bool versionOk = after.version == c.fixture.oldVersion
                               || (c.clear ? !after.version : after.version == "1.00");
        // A reader must see the old tag or the new one, never a text beside the wrong version.
        const TagPair newPair =
            c.clear ? TagPair{} : TagPair{text, std::string(sondrix::kTagVersion)};
        const std::string_view mix = PairMix(
            after.pair(),
            end.exited ? std::vector<TagPair>{newPair}
                       : std::vector<TagPair>{{c.fixture.oldText, c.fixture.oldVersion}, newPair});
        bool bad = false;
        const auto count = [&](bool failed, long long &counter) {
            counter += failed;
            bad = bad || failed;
        };
        count(!after.headIntact, t.audioChanged);
        if (!after.headIntact)
            t.audioBytesChanged += BytesChanged(c.pristine, trial, c.fixture.headLength);
        count(!after.trailerIntact, t.trailerChanged);
        count(!after.readOk, t.unreadable);
        count(after.readOk && (!(oldText || newText) || !versionOk || (end.exited && !newText)),
              t.wrongText);
        if (after.readOk && !mix.empty()) {
            ++mixes[mix];
            count(true, t.mixedPairs);
        }
        count(after.sections > 1 || (!c.clear && newText && after.sections != 1), t.duplicated);
        // Reported, not failed: the checks above are the promise; bytes a kill leaves between
        // the audio and the section (a half-made copy, line breaks) are for the next write to
        // mend, which the I/O-point harness checks.
        // A mirror's chunks lie between the head and the section, where they belong.
        if (!g_mirror) {
            t.stray += after.strayBytes;
            count(end.exited && after.strayBytes, t.dirtyWholeRuns);
        }
        // Whatever the kill left, a clear gives back the untagged bytes.
        const auto cleared = sondrix::TryClearTag(trial.string(), Mirroring());
        count(!cleared.ok() || ReadAll(trial) != c.untagged, t.notRestored);
        if (bad) {
            ++failuresByKind[CaseName(c)];
            std::cerr << "trial " << i << " (" << CaseName(c) << ", " << c.fixture.size
                      << " bytes, killed after " << end.begins << " of " << c.writeCalls
                      << " write calls): " << after.Describe() << '\n';
            if (keepFailures)
                CopyFile(trial, KeepFolder() / ("failure-" + std::to_string(i) + ".wav"));
        }
    }

    std::printf(
        "trials %lld: audio bytes changed %lld (in %lld trials), trailer changed in %lld, "
        "unreadable %lld, wrong text %lld, mixed text and version %lld, duplicate sections "
        "%lld, not restored by a clear %lld; stray bytes before the section in %lld\n",
        t.trials, t.audioBytesChanged, t.audioChanged, t.trailerChanged, t.unreadable, t.wrongText,
        t.mixedPairs, t.duplicated, t.notRestored, t.stray);
    for (const auto &[mix, n] : mixes)
        std::printf("  kills that left %s: %lld\n", std::string(mix).c_str(), n);
    if (traced) {
        std::printf(
            "kills: %lld before the first write call, %lld inside the write (%.0f%%), "
            "%lld after the last, %lld runs finished first (%lld of them failed, %lld left "
            "stray bytes)\n",
            t.before, t.inside,
            t.trials ? 100.0 * static_cast<double>(t.inside) / static_cast<double>(t.trials) : 0.0,
            t.after, t.finished, t.failedRuns, t.dirtyWholeRuns);
    } else {
        std::printf(
            "kills: the tool reports no write calls, so where they landed is unknown; "
            "%lld runs finished first (%lld of them failed)\n",
            t.finished, t.failedRuns);
    }
    for (const auto &[kind, n] : failuresByKind)
        std::printf("  failed trials on %s fixtures: %lld\n", kind.c_str(), n);
    const long long failures = t.audioChanged + t.trailerChanged + t.unreadable + t.wrongText
                               + t.mixedPairs + t.duplicated + t.failedRuns + t.dirtyWholeRuns
                               + t.notRestored;
    bool ok = failures == 0;
    if (traced && t.trials > 0
        && static_cast<double>(t.inside) < minInside * static_cast<double>(t.trials)) {
        std::printf("too few kills inside the write (wanted %.0f%%)\n", minInside * 100);
        ok = false;
    }
    if (!ok && keepFailures)
        std::cout << "failed files kept in " << KeepFolder() << '\n';
    return ok;
}

// The harness proper; throws on a malformed option value or a file it cannot make.
int Main(const Options &opts, const char *self) {
    g_mirror = opts.Has("mirror");
    const fs::path tool = opts.Get("tool", DefaultTool(self).string());
    if (!fs::exists(tool)) {
        std::cerr << "harness-crash: no tool at " << tool << '\n';
        return 2;
    }
    // Room for a pristine copy of each fixture, the reference run's and the trial's copies.
    std::uint64_t largest = 0, bytes = 64 << 20;
    for (const std::uint64_t size : ParseSizeList(opts.Get("sizes", "1M,10M,100M"))) {
        largest = std::max(largest, size);
        bytes += 4 * size;
    }
    bytes += 4 * largest;
    return ForEachFileSystem(opts, "harness-crash", bytes,
                             [&](const fs::path &work) { return RunTrials(opts, tool, work); });
}

}  // namespace

int main(int argc, char **argv) {
    int exitCode = 0;
    const auto opts = ParseCommandLine(argc, argv, "harness-crash", kUsage,
                                       {"trials", "sizes", "tool", "delay-us", "seed", "fs", "work",
                                        "min-inside", "keep-failures", "mirror"},
                                       exitCode);
    if (!opts)
        return exitCode;
    try {
        return Main(*opts, argv[0]);
    } catch (const std::exception &e) {
        std::cerr << "harness-crash: " << e.what() << '\n';
        return 2;
    }
}
