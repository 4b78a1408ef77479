// Times sondrix-tag as a user runs it over whole libraries, against the bare system calls of a
// single-threaded reader and against TagLib, in one interleaved run.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "bench_timing.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef SONDRIX_BENCH_TAGLIB
#include <infotag.h>
#include <wavfile.h>
#endif

namespace fs = std::filesystem;

namespace {

using sondrix::bench::Median;
using sondrix::bench::Now;

constexpr const char *kUsage =
    "usage: bench-cli [--files 2000] [--file-mib 1] [--small 100000] [--per-folder 1000]\n"
    "                 [--runs 15] [--cold-runs 3] [--write-runs 21] [--big-mib 1024]\n"
    "                 [--patterns 2000]\n"
    "                 [--dir DIR] [--tool PATH] [--keep]\n";

struct Settings {
    int files = 2000;
    int fileMib = 1;
    int small = 100000;
    int perFolder = 1000;
    int runs = 15;
    int coldRuns = 3;
    int writeRuns = 21;
    int bigMib = 1024;
    int patterns = 2000;
    fs::path dir = fs::temp_directory_path();
    std::string tool;
    std::string processFloor;  // bench-cli-process-floor, beside the benchmark
    bool keep = false;
};

// Appends the value low byte first, as RIFF stores its numbers, whatever the byte order of the
// machine.
void Put32(std::string &out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(v >> (8 * i));
}

// A body of odd length gets a zero byte after it, which the stored size leaves out: a body of 9
// bytes records 9 but takes 8 + 9 + 1 = 18 bytes. Enclosing chunks count the padded length,
// because they measure the returned string.
std::string Chunk(const std::string &id, const std::string &body) {
    std::string out = id;
    Put32(out, static_cast<std::uint32_t>(body.size()));
    out += body;
    if (body.size() % 2)
        out += '\0';
    return out;
}

// A PCM wave file of `audio` bytes; a LIST/INFO comment after the data, a [Sondrix] section
// after the RIFF chunk and an ID3v1 block at the very end, each when asked for.
std::string WaveHead(std::uint64_t audio, const std::string &list) {
    std::string fmt;
    // The first and last words each pack two 16-bit fields, the one in the low half coming first
    // in the file. The four words make the 16-byte body of the format chunk.
    for (const std::uint32_t v : {0x00010001u, 8000u, 16000u, 0x00100002u})
        Put32(fmt, v);
    std::string head = "RIFF";
    // Counts what follows the size field: "WAVE", the format chunk, the data header, the samples
    // and the list. With 800 bytes of samples and no list that is 4 + 24 + 8 + 800 = 836. Bytes
    // placed after the RIFF chunk, such as the tag section, must stay out of it.
    Put32(head, static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + audio + list.size()));
    // The data header is put together by hand because Chunk would need the samples in memory,
    // while WriteWave streams them.
    head += "WAVE" + Chunk("fmt ", fmt) + "data";
    Put32(head, static_cast<std::uint32_t>(audio));
    return head;
}

std::string InfoList(const std::string &comment) {
    // The closing zero byte belongs to the comment and is counted in its size. For "c" the inner
    // chunk has a body of 2 bytes and takes 10, so the list body is 14 bytes and the whole chunk
    // 22.
    return Chunk("LIST", "INFO" + Chunk("ICMT", comment + '\0'));
}

std::string Section(const std::string &text) {
    // The leading line break puts the section name at the start of a line even though binary data
    // comes right before it.
    return "\r\n[Sondrix]\r\nText=" + text + "\r\nVersion=1.00\r\n";
}

std::string Id3v1() {
    // 3 + 125 = 128 bytes, the fixed size of this block. Readers look for it at exactly that
    // distance from the end of the file, so WriteWave callers have to put it last.
    std::string block = "TAG" + std::string(125, '\0');
    std::memcpy(block.data() + 3, "title", 5);
    return block;
}

// Writes the head, the samples in blocks, then list and tail together. The list is needed twice:
// its length goes into the RIFF size at the front, its bytes go behind the samples.
void WriteWave(const fs::path &path, std::uint64_t audio, const std::string &list,
               const std::string &tail) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    // Real blocks, not holes: every byte written.
    static const std::string block = [] {
        // Built once, on the first call, and shared by the files that follow. The bytes vary, so a
        // file system that treats runs of zeros specially still has to store them.
        std::string b(1 << 20, '\0');
        for (std::size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<char>(i * 2654435761u >> 13);
        return b;
    }();
    std::string head = WaveHead(audio, list);
    bool ok = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
    for (std::uint64_t done = 0; ok && done < audio;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), audio - done));
        ok = ::write(fd, block.data(), n) == static_cast<ssize_t>(n);
        done += n;
    }
    // Both may be empty. The write of zero bytes then returns 0, which equals the size, and counts
    // as a success.
    const std::string end = list + tail;
    ok = ok && ::write(fd, end.data(), end.size()) == static_cast<ssize_t>(end.size());
    // close is checked as well, since some file systems report a delayed write error only there.
    if (!ok || ::close(fd) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

// The reader every tag reader must at least be: open, fstat, pread of the header, pread of
// the tail, close; one thread.
bool BareRead(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // One buffer serves both reads because the content is not looked at; the system calls are what
    // is measured.
    std::array<char, 4096> buffer;
    bool ok = ::fstat(fd, &st) == 0 && ::pread(fd, buffer.data(), buffer.size(), 0) > 0;
    // A file shorter than the buffer would give a negative offset, so it is clamped to 0. A small
    // file of 844 bytes is therefore read twice from its start, which keeps the number of calls
    // the same for each size.
    const off_t tail = std::max<off_t>(0, st.st_size - static_cast<off_t>(buffer.size()));
    ok = ok && ::pread(fd, buffer.data(), buffer.size(), tail) > 0;
    ::close(fd);
    return ok;
}

double BareLoop(const std::vector<std::string> &paths) {
    const double start = Now();
    for (const std::string &p : paths) {
        if (!BareRead(p)) {
            std::cerr << "bench-cli: cannot read " << p << '\n';
            std::exit(1);
        }
    }
    return Now() - start;
}

// The bare loop on `threads` threads of one process, each taking every threads-th file: what
// threads can gain at best, descriptor table and all.
double BareLoopOn(const std::vector<std::string> &paths, unsigned threads) {
    const double start = Now();
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&paths, t, threads] {
            for (std::size_t i = t; i < paths.size(); i += threads) {
                if (!BareRead(paths[i])) {
                    std::cerr << "bench-cli: cannot read " << paths[i] << '\n';
                    std::exit(1);
                }
            }
        });
    }
    for (std::thread &thread : pool)
        thread.join();
    return Now() - start;
}

#ifdef SONDRIX_BENCH_TAGLIB
double TagLibLoop(const std::vector<std::string> &paths) {
    const double start = Now();
    std::size_t found = 0;
    for (const std::string &p : paths) {
        TagLib::RIFF::WAV::File f(p.c_str(), false);
        if (f.isValid() && f.hasInfoTag() && !f.InfoTag()->comment().isEmpty())
            ++found;
    }
    const double seconds = Now() - start;
    if (found == 0) {
        std::cerr << "bench-cli: TagLib found no comment\n";
        std::exit(1);
    }
    return seconds;
}
#endif

struct ProcessRun {
    double seconds = 0;
    long maxRssKb = 0;
};

// Starts the programs timed. A child's peak memory counts the pages of the process it was
// forked from until it execs, so the programs are started by this small process, forked before
// the corpus lists grew, not by the benchmark itself.
class Spawner {
public:
    // Creates the socket pair and the serving process. It has to be constructed while the
    // benchmark is still small, because the child starts with the memory of that moment.
    Spawner() {
        // Sequenced packets keep message borders, so one receive returns one whole request and no
        // length field is needed. Close-on-exec keeps the sockets out of the timed programs.
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
            std::perror("socketpair");
            std::exit(1);
        }
        // A packet has to fit into the socket buffer in one piece, so both ends ask for room for
        // the largest request.
        const int buffer = static_cast<int>(kMaxRequest);
        for (const int fd : fds) {
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        }
        m_pid = fork();
        // The child closes the parent's end first. If it kept that copy, its own receive would not
        // see the connection end and it would wait forever. `_exit` skips the exit handlers and
        // buffers inherited from the parent.
        if (m_pid == 0) {
            ::close(fds[0]);
            Serve(fds[1]);
            _exit(0);
        }
        ::close(fds[1]);
        m_fd = fds[0];
    }
    // Closing comes before waiting: the closed socket makes the receive in Serve return 0, and
    // that ends the child. The other order would deadlock.
    ~Spawner() {
        ::close(m_fd);
        ::waitpid(m_pid, nullptr, 0);
    }

    // Runs `argv` with stdout to /dev/null: its wall time from fork to exit and its peak memory.
    ProcessRun Run(const std::vector<std::string> &argv) {
        // Arguments are joined with a zero byte after each: {"a", "bc"} becomes 5 bytes. Serve
        // relies on the final zero to find the end of the last one.
        std::string request;
        for (const std::string &a : argv)
            request.append(a).push_back('\0');
        Reply reply{};
        // One request is in flight at a time: the reply is awaited before returning, so replies
        // need no number to match them to requests.
        if (::send(m_fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())
            || ::recv(m_fd, &reply, sizeof reply, 0) != static_cast<ssize_t>(sizeof reply)) {
            std::perror("bench-cli: spawner");
            std::exit(1);
        }
        // The time of a program that failed says nothing about the work, so a signal or a nonzero
        // exit status ends the benchmark. That includes the 127 that Serve's child returns when
        // the program could not be started.
        if (!WIFEXITED(reply.status) || WEXITSTATUS(reply.status) != 0) {
            std::cerr << "bench-cli: " << argv[0] << ' ' << argv[1] << " failed (status "
                      << reply.status << ")\n";
            std::exit(1);
        }
        return {reply.seconds, reply.maxRssKb};
    }

private:
    // Sent as raw bytes. That works because both ends are the same program after a fork and share
    // one memory layout.
    struct Reply {
        double seconds;
        long maxRssKb;
        int status;
    };

    static void Serve(int fd) {
        // Not zeroed: only the pages a request fills count towards the children's peak.
        const std::unique_ptr<char[]> request(new char[kMaxRequest]);
        for (;;) {
            const ssize_t n = ::recv(fd, request.get(), kMaxRequest, 0);
            // Zero means the Spawner closed its end, the normal way out; an error ends the service
            // too.
            if (n <= 0)
                return;
            std::vector<char *> args;
            // The pointers lead straight into the request buffer, with no copies. For "a" and "bc"
            // the offset goes 0, 2, 5 and stops at the length 5. The buffer must stay untouched
            // until the child has been forked.
            for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(&request[at])) + 1)
                args.push_back(&request[static_cast<std::size_t>(at)]);
            args.push_back(nullptr);
            // Taken before the fork, so the cost of creating the process is part of the result.
            const double start = Now();
            const pid_t pid = fork();
            if (pid == 0) {
                const int null = ::open("/dev/null", O_WRONLY);
                ::dup2(null, 1);
                ::execv(args[0], args.data());
                // Reached only if the program could not be executed. Without it the child would go
                // on as a second server on the same socket.
                _exit(127);
            }
            Reply reply{};
            rusage usage{};
            // wait4 reports the usage of this one child. getrusage for children would give the
            // largest peak so far, and a lean program run after a large one would look large.
            wait4(pid, &reply.status, 0, &usage);
            reply.seconds = Now() - start;
            reply.maxRssKb = usage.ru_maxrss;
            ::send(fd, &reply, sizeof reply, 0);
        }
    }

    // Bounds both the receive buffer and the packet size, so a command line with more or longer
    // paths needs a larger value here.
    static constexpr std::size_t kMaxRequest = 4 << 20;  // argument vectors of 2,000 paths

    pid_t m_pid = -1;
    int m_fd = -1;
};

// Points to a local of main and must be set before the first RunProcess; it stays valid until main
// returns.
Spawner *g_spawner = nullptr;

ProcessRun RunProcess(const std::vector<std::string> &argv) {
    return g_spawner->Run(argv);
}

// Drops the files' data from the page cache, as after a reboot; the folders stay cached.
void Evict(const std::vector<std::string> &paths) {
    for (const std::string &p : paths) {
        // Dirty pages are not dropped by the advice, so the data is synced to disk first. Files
        // that cannot be opened are skipped, since the timed readers report them anyway.
        const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fdatasync(fd);
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
}

// `run` returns seconds, and Interleave collects them in `times`. A peak of 0 means that no memory
// was recorded, and Print then leaves that column out.
struct Row {
    Row(std::string n, std::function<double()> r) : name(std::move(n)), run(std::move(r)) {}
    std::string name;
    std::function<double()> run;
    std::vector<double> times;
    long maxRssKb = 0;
};

// Runs every row once a round, rounds one after another, so that all rows see the same
// machine; `before` runs ahead of each row's run, untimed.
void Interleave(std::vector<Row> &rows, int rounds, const std::function<void()> &before = {}) {
    for (int r = 0; r < rounds; ++r) {
        for (Row &row : rows) {
            // An empty std::function tests as false, so callers without a preparation step can
            // leave the argument out.
            if (before)
                before();
            row.times.push_back(row.run());
        }
    }
}

void Print(const std::vector<Row> &rows) {
    for (const Row &row : rows) {
        std::printf("  %-52s %9.1f ms", row.name.c_str(), Median(row.times) * 1000);
        if (row.maxRssKb > 0)
            std::printf("  peak %5.1f MB", static_cast<double>(row.maxRssKb) / 1024);
        std::printf("\n");
    }
}

bool Goal(const std::string &what, double ratio, double goal, bool atMost) {
    // Reaching the limit exactly counts as met, in both directions.
    const bool met = atMost ? ratio <= goal : ratio >= goal;
    std::printf("ratio   %-52s %6.2f  goal %s %.2f  %s\n", what.c_str(), ratio,
                atMost ? "<=" : ">=", goal, met ? "met" : "MISSED");
    return met;
}

int ToInt(const char *s) {
    return std::atoi(s);
}

}  // namespace

int main(int argc, char **argv) {
    // A line at a time, so that a long run shows its figures as they come, also in a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Spawner spawner;
    g_spawner = &spawner;
    // Nothing may reach the spawner once main has returned and it is gone.
    struct Forget {
        ~Forget() { g_spawner = nullptr; }
    } forget;
    Settings s;
    s.tool = (fs::path(argv[0]).parent_path() / "sondrix-tag").string();
    s.processFloor = (fs::path(argv[0]).parent_path() / "bench-cli-process-floor").string();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto next = [&]() -> const char * {
            if (i + 1 >= argc) {
                std::cerr << kUsage;
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--files")
            s.files = ToInt(next());
        else if (a == "--file-mib")
            s.fileMib = ToInt(next());
        else if (a == "--small")
            s.small = ToInt(next());
        else if (a == "--per-folder")
            s.perFolder = ToInt(next());
        else if (a == "--runs")
            s.runs = ToInt(next());
        else if (a == "--cold-runs")
            s.coldRuns = ToInt(next());
        else if (a == "--write-runs")
            s.writeRuns = ToInt(next());
        else if (a == "--big-mib")
            s.bigMib = ToInt(next());
        else if (a == "--patterns")
            s.patterns = ToInt(next());
        else if (a == "--dir")
            s.dir = next();
        else if (a == "--tool")
            s.tool = next();
        else if (a == "--keep")
            s.keep = true;
        else {
            std::cerr << kUsage;
            return 2;
        }
    }
    std::string pattern = (s.dir / "bench-cli-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = pattern;
    const std::string tool = s.tool;
    std::printf("tool %s, work %s, %ld CPUs online\n", tool.c_str(), work.c_str(),
                sysconf(_SC_NPROCESSORS_ONLN));

    // One-megabyte files: half tagged, every third with an INFO comment, every fifth ending in
    // an ID3v1 block.
    std::vector<std::string> big;
    fs::create_directories(work / "mib");
    for (int i = 0; i < s.files; ++i) {
        const fs::path p = work / "mib" / ("song " + std::to_string(i) + ".wav");
        const std::string comment = "comment " + std::to_string(i);
        std::string tail = i % 2 == 0 ? Section("tag " + std::to_string(i)) : "";
        if (i % 5 == 0)
            tail += Id3v1();
        WriteWave(p, static_cast<std::uint64_t>(s.fileMib) << 20,
                  i % 3 == 0 ? InfoList(comment) : "", tail);
        big.push_back(p.string());
    }
    // Small files in folders of `perFolder`, half tagged.
    std::vector<std::string> small;
    for (int i = 0; i < s.small; ++i) {
        const fs::path folder = work / "small" / ("folder " + std::to_string(i / s.perFolder));
        if (i % s.perFolder == 0)
            fs::create_directories(folder);
        const fs::path p = folder / ("take " + std::to_string(i % s.perFolder) + ".wav");
        WriteWave(p, 800, "", i % 2 ? Section("small " + std::to_string(i)) : "");
        small.push_back(p.string());
    }
    std::printf("corpus: %d files of %d MiB, %d small files in folders of %d\n\n", s.files,
                s.fileMib, s.small, s.perFolder);

    std::vector<std::string> showBig{tool, "show", "--json"};
    showBig.insert(showBig.end(), big.begin(), big.end());
    std::vector<std::string> showBigOne = showBig;
    showBigOne.insert(showBigOne.begin() + 2, "-j1");
    const auto process = [](const std::vector<std::string> &args, long *rss = nullptr) {
        return [args, rss] {
            const ProcessRun r = RunProcess(args);
            if (rss)
                *rss = std::max(*rss, r.maxRssKb);
            return r.seconds;
        };
    };
    bool allMet = true;

    // ---- Reads of the one-megabyte files, warm.
    for (const std::string &p : big)
        BareRead(p);
    std::vector<Row> bigRows;
    bigRows.push_back(Row{"bare loop, one thread", [&] { return BareLoop(big); }});
    bigRows.push_back(Row{"sondrix-tag show --json", process(showBig)});
    bigRows.push_back(Row{"sondrix-tag show --json -j1", process(showBigOne)});
    bigRows.push_back(Row{"/bin/true (starting a process)", process({"/bin/true"})});
    bigRows.push_back(Row{"bare loop, eight threads", [&] { return BareLoopOn(big, 8); }});
#ifdef SONDRIX_BENCH_TAGLIB
    bigRows.push_back(Row{"TagLib RIFF INFO comment, one thread", [&] { return TagLibLoop(big); }});
#endif
    // For the record, no goal: threads in one process share one descriptor table, whose lock
    // every open and close takes, so past some number of threads more of them cost time.
    std::vector<std::string> showBigHalf = showBig;
    const unsigned half = std::max(1u, static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN)) / 2);
    showBigHalf.insert(showBigHalf.begin() + 2, "-j" + std::to_string(half));
    bigRows.push_back(
        Row{"sondrix-tag show --json -j" + std::to_string(half), process(showBigHalf)});
    // For the record too: the store's calls for each file on eight threads, as a process that
    // parses nothing. A process pays for its start and for waking the CPUs its threads run
    // on, which a loop inside this warm process does not.
    std::vector<std::string> floorArgs{s.processFloor};
    floorArgs.insert(floorArgs.end(), big.begin(), big.end());
    bigRows.push_back(Row{"the store's calls as a process, eight threads", process(floorArgs)});
    const std::size_t floorRow = bigRows.size() - 1;
    Interleave(bigRows, s.runs);
    std::printf("%d files of %d MiB, page cache warm, median of %d:\n", s.files, s.fileMib, s.runs);
    Print(bigRows);
    const double bare = Median(bigRows[0].times), ours = Median(bigRows[1].times);
    allMet = Goal("show --json / bare loop", ours / bare, 0.45, true) && allMet;
    allMet = Goal("show --json / bare loop on eight threads", ours / Median(bigRows[4].times), 1.15,
                  true)
             && allMet;
    allMet =
        Goal("show --json -j1 / bare loop", Median(bigRows[2].times) / bare, 1.3, true) && allMet;
    std::printf("record  %-52s %6.2f\n", "show --json / the store's calls as a process",
                ours / Median(bigRows[floorRow].times));
#ifdef SONDRIX_BENCH_TAGLIB
    allMet = Goal("TagLib / show --json", Median(bigRows[5].times) / ours, 4, false) && allMet;
#else
    std::printf("(TagLib not found at build time: its row is left out)\n");
#endif

    // ---- The other programs' fields read with the tag: the same files, the same lock.
    std::vector<std::string> showOther = showBig;
    showOther.insert(showOther.begin() + 2, "--other");
    std::vector<Row> otherRows;
    otherRows.push_back(Row{"sondrix-tag show --json", process(showBig)});
    otherRows.push_back(Row{"sondrix-tag show --json --other", process(showOther)});
    std::vector<std::string> showOtherOne = showOther;
    showOtherOne.insert(showOtherOne.begin() + 2, "-j1");
    otherRows.push_back(Row{"sondrix-tag show --json -j1", process(showBigOne)});
    otherRows.push_back(Row{"sondrix-tag show --json --other -j1", process(showOtherOne)});
    Interleave(otherRows, s.runs);
    std::printf("\n%d files of %d MiB, with and without the other fields, median of %d:\n", s.files,
                s.fileMib, s.runs);
    Print(otherRows);
    allMet = Goal("show --other / show", Median(otherRows[1].times) / Median(otherRows[0].times),
                  1.3, true)
             && allMet;
    allMet = Goal("show --other -j1 / show -j1",
                  Median(otherRows[3].times) / Median(otherRows[2].times), 1.3, true)
             && allMet;

    // ---- Reads of the small files, warm and then cold.
    const std::string smallDir = (work / "small").string();
    long rssJson = 0, rssTable = 0;
    std::vector<Row> smallRows;
    smallRows.push_back(Row{"bare loop, one thread", [&] { return BareLoop(small); }});
    smallRows.push_back(Row{"sondrix-tag show -r --json",
                            process({tool, "show", "-r", "--json", smallDir}, &rssJson)});
    smallRows.push_back(
        Row{"sondrix-tag show -r (table)", process({tool, "show", "-r", smallDir}, &rssTable)});
    smallRows.push_back(Row{"sondrix-tag show -r --json -j1",
                            process({tool, "show", "-r", "--json", "-j1", smallDir})});
    BareLoop(small);
    Interleave(smallRows, s.runs);
    smallRows[1].maxRssKb = rssJson;
    smallRows[2].maxRssKb = rssTable;
    std::printf("\n%d small files, page cache warm, median of %d:\n", s.small, s.runs);
    Print(smallRows);
    const double smallBare = Median(smallRows[0].times);
    allMet = Goal("show -r --json / bare loop", Median(smallRows[1].times) / smallBare, 0.5, true)
             && allMet;
    allMet = Goal("show -r (table) / bare loop", Median(smallRows[2].times) / smallBare, 0.5, true)
             && allMet;
    allMet =
        Goal("show -r --json peak MB", static_cast<double>(rssJson) / 1024, 16, true) && allMet;
    allMet =
        Goal("show -r (table) peak MB", static_cast<double>(rssTable) / 1024, 16, true) && allMet;

    std::vector<Row> coldRows;
    coldRows.push_back(Row{"bare loop, one thread", [&] { return BareLoop(small); }});
    coldRows.push_back(
        Row{"sondrix-tag show -r --json", process({tool, "show", "-r", "--json", smallDir})});
    Interleave(coldRows, s.coldRuns, [&] { Evict(small); });
    std::printf("\n%d small files, their data evicted before each run, median of %d:\n", s.small,
                s.coldRuns);
    Print(coldRows);
    allMet = Goal("cold show -r --json / cold bare loop",
                  Median(coldRows[1].times) / Median(coldRows[0].times), 0.5, true)
             && allMet;

    // ---- Writes: a tag set on a 1 GiB file costs what it costs on a 1 MiB one.
    const fs::path one = work / "one-mib.wav", huge = work / "big.wav";
    WriteWave(one, 1 << 20, InfoList("c"), Section("0000"));
    WriteWave(huge, static_cast<std::uint64_t>(s.bigMib) << 20, InfoList("c"), Section("0000"));
    ::sync();
    int turn = 0;
    // `set` with `options` before the text, two texts of one length in turns.
    const auto setOn = [&](const fs::path &file, const std::vector<std::string> &options = {}) {
        return [&, file, options] {
            std::vector<std::string> args{tool, "set"};
            args.insert(args.end(), options.begin(), options.end());
            args.push_back((turn++ % 2) ? "aaaa" : "bbbb");
            args.push_back(file.string());
            return RunProcess(args).seconds;
        };
    };
    std::vector<Row> writeRows;
    writeRows.push_back(Row{"sondrix-tag set, 1 MiB file", setOn(one)});
    writeRows.push_back(
        Row{"sondrix-tag set, " + std::to_string(s.bigMib) + " MiB file", setOn(huge)});
    Interleave(writeRows, s.writeRuns);
    std::printf("\nwrites, median of %d:\n", s.writeRuns);
    Print(writeRows);
    allMet = Goal("set on the big file / set on 1 MiB",
                  Median(writeRows[1].times) / Median(writeRows[0].times), 1.2, true)
             && allMet;

    // ---- A mirrored write on the big file against a plain one, in turns: the mirror's chunks
    // go after the audio, never over it, so it costs what a plain write does.
    const fs::path mirrored = work / "big-mirrored.wav";
    WriteWave(mirrored, static_cast<std::uint64_t>(s.bigMib) << 20, "", Section("0000"));
    ::sync();
    // The first mirror adds the chunks; the runs time the writes after it.
    RunProcess({tool, "set", "--mirror=all", "cccc", mirrored.string()});
    std::vector<Row> mirrorRows;
    mirrorRows.push_back(
        Row{"sondrix-tag set, " + std::to_string(s.bigMib) + " MiB file", setOn(huge)});
    mirrorRows.push_back(
        Row{"sondrix-tag set --mirror=all, " + std::to_string(s.bigMib) + " MiB file",
            setOn(mirrored, {"--mirror=all"})});
    Interleave(mirrorRows, s.writeRuns);
    std::printf("\nmirrored writes, median of %d:\n", s.writeRuns);
    Print(mirrorRows);
    allMet = Goal("set --mirror=all / set on the big file",
                  Median(mirrorRows[1].times) / Median(mirrorRows[0].times), 1.5, true)
             && allMet;

    // ---- Patterns: the expression that takes a backtracking matcher exponential time, on the
    // texts that make it so (255 a's, no b), against a plain substring search of the same
    // files. One file ends in a b, so that both find something.
    fs::create_directories(work / "patterns");
    for (int i = 0; i < s.patterns; ++i) {
        std::string text(255, 'a');
        if (i + 1 == s.patterns)
            text.back() = 'b';
        WriteWave(work / "patterns" / ("p" + std::to_string(i) + ".wav"), 800, "", Section(text));
    }
    const std::string patterns = (work / "patterns").string();
    long rssRegex = 0;
    std::vector<Row> patternRows;
    patternRows.push_back(
        Row{"sondrix-tag find -l b (a substring)", process({tool, "find", "-l", "b", patterns})});
    patternRows.push_back(Row{"sondrix-tag find -l -E '(a*)*b'",
                              process({tool, "find", "-l", "-E", "(a*)*b", patterns}, &rssRegex)});
    Interleave(patternRows, s.runs);
    patternRows[1].maxRssKb = rssRegex;
    std::printf("\n%d texts of 255 characters, warm, median of %d:\n", s.patterns, s.runs);
    Print(patternRows);
    allMet = Goal("find -E '(a*)*b' / find b",
                  Median(patternRows[1].times) / Median(patternRows[0].times), 2, true)
             && allMet;

    std::printf("\n%s\n", allMet ? "every goal met" : "some goals missed");
    if (!s.keep)
        fs::remove_all(work);
    return 0;
}
