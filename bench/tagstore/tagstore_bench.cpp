// Measures tag reads over a corpus of small wave files against a floor of bare syscalls, and
// tag writes on a small and a large wave file; see bench/README.md.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sondrix/profile_file.h"
#include "sondrix/tagstore.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
    int files = 2000;
    int reps = 21;
    int writeReps = 201;  // a write takes well under a millisecond: many cost little
    std::uint64_t smallMiB = 1;
    std::uint64_t bigMiB = 1024;
    std::string dir;
};

[[noreturn]] void Die(const std::string &what) {
    std::fprintf(stderr, "tagstore_bench: %s\n", what.c_str());
    std::exit(1);
}

[[noreturn]] void DieErrno(const std::string &what) {
    Die(what + ": " + std::strerror(errno));
}

void Usage() {
    std::fprintf(stderr,
                 "Usage: tagstore_bench [--files N] [--reps N] [--write-reps N] [--small-mib N] "
                 "[--big-mib N] [--dir DIR]\n");
    std::exit(2);
}

Options ParseOptions(int argc, char **argv) {
    Options o;
    const char *tmp = std::getenv("TMPDIR");
    o.dir = tmp && *tmp ? tmp : "/tmp";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            Usage();
        const std::string value = argv[++i];
        char *end = nullptr;
        const unsigned long long n = std::strtoull(value.c_str(), &end, 10);
        const bool numeric = !value.empty() && *end == '\0' && n > 0 && n < (1ull << 31);
        if (arg == "--dir") {
            o.dir = value;
            continue;
        }
        if (!numeric)
            Usage();
        if (arg == "--files")
            o.files = static_cast<int>(n);
        else if (arg == "--reps")
            o.reps = static_cast<int>(n);
        else if (arg == "--write-reps")
            o.writeReps = static_cast<int>(n);
        else if (arg == "--small-mib")
            o.smallMiB = n;
        else if (arg == "--big-mib")
            o.bigMiB = n;
        else
            Usage();
    }
    return o;
}

// A folder for the generated files, removed however the run ends short of a crash.
class ScratchDir {
public:
    explicit ScratchDir(const std::string &parent) {
        std::string pattern = parent + "/sondrix-bench-XXXXXX";
        if (!mkdtemp(pattern.data()))
            DieErrno("cannot make a folder in " + parent);
        m_path = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

void Put32(std::vector<char> &out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// The 44-byte header of a 16-bit mono PCM wave file whose data chunk holds `dataBytes`.
std::vector<char> WaveHeader(std::uint64_t dataBytes, std::uint32_t extraBytes = 0) {
    std::vector<char> h(44, 0);
    std::memcpy(h.data(), "RIFF", 4);
    Put32(h, 4, static_cast<std::uint32_t>(36 + dataBytes + extraBytes));
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    Put32(h, 16, 16);
    h[20] = 1;  // PCM
    h[22] = 1;  // mono
    Put32(h, 24, 8000);
    Put32(h, 28, 16000);
    h[32] = 2;
    h[34] = 16;
    std::memcpy(h.data() + 36, "data", 4);
    Put32(h, 40, static_cast<std::uint32_t>(dataBytes));
    return h;
}

void WriteAll(int fd, const char *data, std::size_t size, const std::string &path) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            DieErrno("cannot write " + path);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// A real wave file of `dataBytes` of sample data (every byte written, none sparse), synced so
// that no later fsync pays for writing it.
void MakeWave(const std::string &path, std::uint64_t dataBytes, bool withListChunk) {
    static const char kList[] = "LIST\x12\0\0\0INFOICMT\x06\0\0\0bench\0";
    const std::uint32_t extra = withListChunk ? sizeof kList - 1 : 0;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        DieErrno("cannot create " + path);
    const std::vector<char> header = WaveHeader(dataBytes, extra);
    WriteAll(fd, header.data(), header.size(), path);
    std::vector<char> block(std::min<std::uint64_t>(dataBytes, 8u << 20));
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 37) ^ (i >> 9));
    for (std::uint64_t left = dataBytes; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        WriteAll(fd, block.data(), n, path);
        left -= n;
    }
    if (withListChunk)
        WriteAll(fd, kList, extra, path);
    if (::fsync(fd) != 0)
        DieErrno("cannot sync " + path);
    ::close(fd);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

double Seconds(const std::function<void()> &body) {
    const auto t0 = Clock::now();
    body();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The least any reader of the tag must do per file: open, learn the size, read the header (4 KiB)
// and the tail (the last 4 KiB, which holds a usual section), close. `lock` adds the shared OFD
// lock a safe reader takes.
std::size_t FloorPass(const std::vector<std::string> &paths, bool lock) {
    constexpr std::size_t kHead = 4096;
    constexpr std::size_t kTail = 4096;
    static char buffer[kTail];
    std::size_t bytes = 0;
    for (const std::string &path : paths) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            DieErrno("cannot open " + path);
        struct flock fl {};
        fl.l_whence = SEEK_SET;
        fl.l_start = INT64_MAX - 1;
        fl.l_len = 1;
        if (lock) {
            fl.l_type = F_RDLCK;
            if (::fcntl(fd, F_OFD_SETLKW, &fl) != 0)
                DieErrno("cannot lock " + path);
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            DieErrno("cannot stat " + path);
        const ssize_t head = ::pread(fd, buffer, kHead, 0);
        const off_t tailAt = std::max<off_t>(0, st.st_size - static_cast<off_t>(kTail));
        const ssize_t tail = ::pread(fd, buffer, kTail, tailAt);
        if (head < 0 || tail < 0)
            DieErrno("cannot read " + path);
        bytes += static_cast<std::size_t>(head + tail);
        if (lock) {
            fl.l_type = F_UNLCK;
            ::fcntl(fd, F_OFD_SETLK, &fl);
        }
        ::close(fd);
    }
    return bytes;
}

std::size_t ReadPass(const std::vector<std::string> &paths) {
    std::size_t tagged = 0;
    for (const std::string &path : paths) {
        if (!sondrix::ReadTag(path, "").text.empty())
            ++tagged;
    }
    return tagged;
}

// Text then Version, as the editor's Tag command writes them, with every failure fatal.
void TagFile(const std::string &path, const std::string &text) {
    for (const auto &[key, value] :
         {std::pair<std::string_view, std::string_view>{sondrix::kTextKey, text},
          {sondrix::kVersionKey, sondrix::kTagVersion}}) {
        const sondrix::Result<sondrix::Ok> r =
            sondrix::SetProfileString(path, sondrix::kTagSection, key, value);
        if (!r)
            Die(path + ": " + r.error().Message());
    }
}

std::string TagText(int i) {
    return "Bench tag " + std::to_string(i);
}

// Median times of one tag write on a file of `smallMiB` and one of `bigMiB`. The first write,
// which appends the section, is not counted: every later one rewrites a section of the same
// length. The two files take turns, so that a change in the machine's load hits both alike.
std::pair<double, double> MedianWrites(const std::string &folder, std::uint64_t smallMiB,
                                       std::uint64_t bigMiB, int reps) {
    const std::string paths[] = {folder + "/small.wav", folder + "/big.wav"};
    MakeWave(paths[0], (smallMiB << 20) - 44, false);
    MakeWave(paths[1], (bigMiB << 20) - 44, false);
    std::vector<double> times[2];
    for (int r = -1; r < reps; ++r) {
        const std::string text = TagText(r < 0 ? 0 : 1 + r % 2);
        for (int k = 0; k < 2; ++k) {
            const int which = (r + 2 + k) % 2;  // r starts at -1
            const std::string &path = paths[which];
            const double t = Seconds([&] { TagFile(path, text); });
            if (r >= 0)
                times[which].push_back(t);
            if (sondrix::ReadTag(path, "").text != text)
                Die(path + ": the tag did not read back");
        }
    }
    for (const std::string &path : paths)
        fs::remove(path);
    return {Median(times[0]), Median(times[1])};
}

const char *Verdict(double ratio, double goal) {
    return ratio <= goal ? "met" : "MISSED";
}

}  // namespace

int main(int argc, char **argv) {
    const Options o = ParseOptions(argc, argv);
    const ScratchDir scratch(o.dir);

    constexpr std::uint64_t kSmallData = 16000;  // one second of 8 kHz 16-bit mono
    std::vector<std::string> paths;
    int taggedMade = 0;
    for (int i = 0; i < o.files; ++i) {
        paths.push_back(scratch.path() + "/file" + std::to_string(i) + ".wav");
        MakeWave(paths.back(), kSmallData, i % 4 == 3);
        if (i % 2 == 0) {
            TagFile(paths.back(), TagText(i));
            ++taggedMade;
        }
    }
    std::printf("corpus: %d wave files of about %llu bytes, %d tagged, in %s\n", o.files,
                static_cast<unsigned long long>(kSmallData) + 44, taggedMade,
                scratch.path().c_str());
    std::printf("repetitions: %d of the reads, %d of the writes; figures are medians\n", o.reps,
                o.writeReps);

    // Warm the page cache so that both loops measure the same thing: syscalls and parsing.
    FloorPass(paths, false);
    if (ReadPass(paths) != static_cast<std::size_t>(taggedMade))
        Die("ReadTag did not find every tag written");

    std::vector<double> reads, floors, lockedFloors;
    for (int r = 0; r < o.reps; ++r) {
        // Alternate the order so that neither loop always runs on a cache the other warmed.
        const auto floorRun = [&] { floors.push_back(Seconds([&] { FloorPass(paths, false); })); };
        const auto readRun = [&] { reads.push_back(Seconds([&] { ReadPass(paths); })); };
        if (r % 2) {
            floorRun();
            readRun();
        } else {
            readRun();
            floorRun();
        }
        lockedFloors.push_back(Seconds([&] { FloorPass(paths, true); }));
    }
    const double read = Median(reads), floor = Median(floors), locked = Median(lockedFloors);
    const double perFile = 1e6 / o.files;
    std::printf("read    ReadTag on every file             %9.3f ms  %7.2f us/file\n", read * 1e3,
                read * perFile);
    std::printf("floor   open fstat pread pread close      %9.3f ms  %7.2f us/file\n", floor * 1e3,
                floor * perFile);
    std::printf("floor   the same with a shared OFD lock   %9.3f ms  %7.2f us/file\n", locked * 1e3,
                locked * perFile);

    const auto [small, big] = MedianWrites(scratch.path(), o.smallMiB, o.bigMiB, o.writeReps);
    std::printf("write   tag a %5llu MiB file                %9.3f ms\n",
                static_cast<unsigned long long>(o.smallMiB), small * 1e3);
    std::printf("write   tag a %5llu MiB file                %9.3f ms\n",
                static_cast<unsigned long long>(o.bigMiB), big * 1e3);

    const double readRatio = read / floor, writeRatio = big / small;
    std::printf("ratio   read / floor                      %9.2f     goal <= 1.5: %s\n", readRatio,
                Verdict(readRatio, 1.5));
    std::printf("ratio   read / floor with lock            %9.2f\n", read / locked);
    std::printf("ratio   write %llu MiB / write %llu MiB        %9.2f     goal <= 1.2: %s\n",
                static_cast<unsigned long long>(o.bigMiB),
                static_cast<unsigned long long>(o.smallMiB), writeRatio, Verdict(writeRatio, 1.2));
    return 0;
}
