// PlaySoundAsync on a small and a big wave file: time from call to return, and peak memory while
// the sound streams. Each file is measured in a fresh child process so that peaks do not mix.
#include <sondrix/playback.h>
#include <sondrix/services.h>

#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
    int reps = 21;
    long smallMib = 1;
    long bigMib = 1024;
    // Pause after each call, so it sets how much of a sound streams before the next call; 0 makes
    // the calls follow each other at once.
    int playMs = 300;
    fs::path dir;
};

// A 44.1 kHz 16-bit stereo wave file of `mib` MiB, every byte written (not sparse), so that the
// player really reads and decodes what it streams.
void WriteWave(const fs::path &path, long mib) {
    // The header written below is 44 bytes, so the whole file is exactly `mib` MiB: for 1 MiB,
    // 1048576 - 44 = 1048532 bytes of samples.
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(mib * 1024 * 1024 - 44);
    auto le32 = [](std::uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    auto le16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    std::ofstream out(path, std::ios::binary);
    // The RIFF size leaves out its own 8 bytes, hence data + 36. The byte rate is 44100 * 4, as a
    // frame holds 2 channels of 2 bytes.
    out << "RIFF" << le32(dataBytes + 36) << "WAVEfmt " << le32(16) << le16(1) << le16(2)
        << le32(44100) << le32(44100 * 4) << le16(4) << le16(16) << "data" << le32(dataBytes);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 7) & 0x3f);
    // The last block is cut to what is left: 1 MiB takes a single write of 1048532 bytes, 1024 MiB
    // takes 1023 full blocks and one of that length.
    for (std::uint32_t left = dataBytes; left > 0;) {
        const std::uint32_t n =
            std::min<std::uint32_t>(left, static_cast<std::uint32_t>(block.size()));
        out.write(block.data(), n);
        left -= n;
    }
}

// Reads a number from a "Name:   123 kB" line of the process's own status; strtol skips the blanks
// and stops at the unit. Gives -1 when the field is not found.
long StatusKib(const char *field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        // The colon test keeps a field from matching a longer name that begins with it.
        if (line.compare(0, length, field) == 0 && line[length] == ':')
            return std::strtol(line.c_str() + length + 1, nullptr, 10);
    }
    return -1;
}

// Opens and at once closes a playback stream on the default server. The answer is only printed;
// the measurements run either way.
bool SoundServerAnswers() {
    const pa_sample_spec sample{PA_SAMPLE_S16LE, 44100, 2};
    pa_simple *probe = pa_simple_new(nullptr, "bench", PA_STREAM_PLAYBACK, nullptr, "probe",
                                     &sample, nullptr, nullptr, nullptr);
    if (!probe)
        return false;
    pa_simple_free(probe);
    return true;
}

struct Figures {
    double medianUs = 0, minUs = 0, maxUs = 0;
    long baselineKib = 0, peakKib = 0;
};

// In the child: `reps` calls, each while the previous sound streams.
Figures Measure(const fs::path &path, const Options &options) {
    Figures figures;
    figures.baselineKib = StatusKib("VmHWM");
    const QByteArray file = QByteArray::fromStdString(path.native());
    std::vector<double> us;
    for (int i = 0; i < options.reps; ++i) {
        const auto start = Clock::now();
        sondrix::platform::PlaySoundAsync(file);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(options.playMs));
    }
    figures.peakKib = StatusKib("VmHWM");
    sondrix::platform::ProcessPlayer().Stop();
    sondrix::platform::ProcessPlayer().WaitUntilIdle();
    std::sort(us.begin(), us.end());
    figures.medianUs = us[us.size() / 2];
    figures.minUs = us.front();
    figures.maxUs = us.back();
    return figures;
}

// Forks, measures in the child and sends the Figures back through a pipe as raw bytes, which works
// because the struct holds only plain numbers and both ends are the same program.
Figures MeasureInChild(const fs::path &path, const Options &options) {
    int pipeFds[2];
    Figures figures;
    if (pipe(pipeFds) != 0)
        return figures;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        const Figures measured = Measure(path, options);
        const ssize_t written = write(pipeFds[1], &measured, sizeof measured);
        // _exit skips the flush of stdio buffers copied by fork; otherwise lines the parent has
        // printed but not yet flushed could come out twice.
        _exit(written == static_cast<ssize_t>(sizeof measured) ? 0 : 1);
    }
    // The parent must drop its own write end, or read would block forever if the child died
    // without writing.
    close(pipeFds[1]);
    if (read(pipeFds[0], &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures))
        std::fprintf(stderr, "playback_bench: the child for %s reported nothing\n", path.c_str());
    close(pipeFds[0]);
    waitpid(child, nullptr, 0);
    return figures;
}

void Print(const char *name, long mib, const Figures &f) {
    std::printf(
        "%-6s %5ld MiB  call median %8.1f us  min %8.1f  max %8.1f  peak RSS %7ld KiB "
        "(before playing %ld)\n",
        name, mib, f.medianUs, f.minUs, f.maxUs, f.peakKib, f.baselineKib);
}

int Usage() {
    std::fprintf(stderr,
                 "usage: playback_bench [--reps N] [--small-mib N] [--big-mib N] "
                 "[--play-ms N] [--dir DIR]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    const char *tmp = std::getenv("TMPDIR");
    fs::path base = tmp ? tmp : "/tmp";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Every option takes a value, so a last argument standing alone is a usage error.
        if (i + 1 >= argc)
            return Usage();
        const char *value = argv[++i];
        if (arg == "--reps")
            options.reps = std::max(1, std::atoi(value));
        else if (arg == "--small-mib")
            options.smallMib = std::max(1L, std::atol(value));
        else if (arg == "--big-mib")
            options.bigMib = std::max(1L, std::atol(value));
        else if (arg == "--play-ms")
            options.playMs = std::max(0, std::atoi(value));
        else if (arg == "--dir")
            base = value;
        else
            return Usage();
    }
    // The process id keeps concurrent runs apart, and the removal at the end deletes this
    // subdirectory rather than the directory given by --dir.
    options.dir = base / ("sondrix-playback-bench-" + std::to_string(getpid()));
    fs::create_directories(options.dir);
    const fs::path small = options.dir / "small.wav";
    const fs::path big = options.dir / "big.wav";
    WriteWave(small, options.smallMib);
    WriteWave(big, options.bigMib);

    std::printf("sound server answers: %s\n", SoundServerAnswers() ? "yes" : "no");
    std::printf("%d calls per file, %d ms apart, each stopping the sound before it\n", options.reps,
                options.playMs);
    // Small, big, small again: the two small runs show the noise.
    const Figures smallFigures = MeasureInChild(small, options);
    const Figures bigFigures = MeasureInChild(big, options);
    const Figures smallAgain = MeasureInChild(small, options);
    Print("small", options.smallMib, smallFigures);
    Print("big", options.bigMib, bigFigures);
    Print("small", options.smallMib, smallAgain);
    // Divides by the faster small run, which gives the larger ratio: medians of 50 and 40 us
    // against 44 us for the big file give 1.10.
    std::printf("ratio   call big / call small %.2f (goal: 1 within noise)\n",
                bigFigures.medianUs / std::min(smallFigures.medianUs, smallAgain.medianUs));
    // Subtracts the higher small peak: with 30000 and 30400 KiB against 30500 it shows 100 KiB,
    // beside a noise of 400 KiB.
    std::printf(
        "diff    peak RSS big - small %ld KiB (goal: 0 within noise; small runs differ "
        "by %ld KiB)\n",
        bigFigures.peakKib - std::max(smallFigures.peakKib, smallAgain.peakKib),
        std::labs(smallFigures.peakKib - smallAgain.peakKib));
    fs::remove_all(options.dir);
    return 0;
}
