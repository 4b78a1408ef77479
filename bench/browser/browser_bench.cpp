// Measures how long the browser takes to list a large folder against a bare readdir-and-stat
// loop, and how long a click takes to show the details of a 1 GiB file against a 1 MiB file;
// see README.md beside this file.
#include <frmBrowse.h>
#include <modBrowse.h>
#include <sondrix/services.h>
#include <sondrix/tagstore.h>

#include "bench_timing.h"

#include <QApplication>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using sondrix::bench::Median;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ParseOptions accepts counts from 1 up to 2^31 - 1, so the int fields cannot overflow when a
// parsed value is cast into them.
struct Options {
    int files = 20000;
    int reps = 11;
    std::uint64_t smallMiB = 1;
    std::uint64_t bigMiB = 1024;
    std::string dir;
};

[[noreturn]] void Die(const std::string &what) {
    std::fprintf(stderr, "browser_bench: %s\n", what.c_str());
    std::exit(1);
}

Options ParseOptions(int argc, char **argv) {
    Options o;
    const char *tmp = std::getenv("TMPDIR");
    o.dir = tmp && *tmp ? tmp : "/tmp";
    // Each setter captures `o` by reference, so the map may not outlive this function.
    const std::map<std::string, std::function<void(unsigned long long)>> counts{
        {"--files", [&](unsigned long long n) { o.files = static_cast<int>(n); }},
        {"--reps", [&](unsigned long long n) { o.reps = static_cast<int>(n); }},
        {"--small-mib", [&](unsigned long long n) { o.smallMiB = n; }},
        {"--big-mib", [&](unsigned long long n) { o.bigMiB = n; }}};
    // Options come in name and value pairs, hence the step of two. A name in last place gets an
    // empty value, which both branches refuse, so it ends in the usage message.
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        char *end = nullptr;
        // `end` stops at the first character that is not part of the number, so "12x" is refused.
        // "-5" wraps to a huge unsigned value and fails the upper bound. For --dir the result is
        // ignored.
        const unsigned long long n = std::strtoull(value.c_str(), &end, 10);
        const auto count = counts.find(name);
        if (name == "--dir" && !value.empty())
            o.dir = value;
        else if (count != counts.end() && !value.empty() && *end == '\0' && n > 0
                 && n < (1ull << 31))
            count->second(n);
        else
            Die("usage: browser_bench [--files N] [--reps N] [--small-mib N] [--big-mib N] "
                "[--dir DIR]");
    }
    return o;
}

// Overwrites four bytes in place, low byte first: 36 becomes 24 00 00 00 in hex. The string must
// already reach `at + 4`, since nothing here grows it.
void Put32(std::string &out, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>(v >> (8 * i));
}

// A 16-bit mono 8 kHz wave header for `dataBytes` bytes of samples.
std::string WaveHeader(std::uint32_t dataBytes) {
    // The length is passed explicitly because the literal holds zero bytes; without it the string
    // would end right after "RIFF".
    std::string h(
        "RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0"
        "data\0\0\0\0",
        44);
    // The RIFF size leaves out its own first 8 bytes, so an empty file stores 44 - 8 = 36, and
    // samples add to that.
    Put32(h, 4, 36 + dataBytes);
    Put32(h, 40, dataBytes);
    return h;
}

// A wave file of `dataBytes` bytes of samples, every byte written (not sparse) and synced.
void WriteWave(const fs::path &path, std::uint64_t dataBytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        Die("cannot create " + path.string());
    const std::string header = WaveHeader(static_cast<std::uint32_t>(dataBytes));
    bool ok = ::write(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size());
    const std::vector<char> block(1 << 20, 0x11);
    // Writes whole blocks of 1 MiB and then whatever remains. A short write counts as a failure
    // and ends the loop.
    for (std::uint64_t left = dataBytes; ok && left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        ok = ::write(fd, block.data(), n) == static_cast<ssize_t>(n);
        left -= n;
    }
    // The sync is skipped after a failed write. Once it succeeds, the data is on its way out of
    // the timed part, so write-back of a large file does not run into the clicks measured later.
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok)
        Die("cannot write " + path.string());
}

// Uses the steady clock, so an adjustment of the system time during a run cannot distort the
// figure.
double Seconds(const std::function<void()> &work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The floor: the entries of the folder and one stat each, nothing kept.
std::size_t ReaddirStat(const fs::path &folder) {
    DIR *dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        Die("cannot open " + folder.string());
    std::size_t regular = 0;
    while (const dirent *entry = ::readdir(dir)) {
        // The stat is relative to the open folder, which saves building a path per entry. readdir
        // also returns "." and "..", and the regular-file test drops them from the count.
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
            ++regular;
    }
    ::closedir(dir);
    return regular;
}

// The browser as the program opens it with `folder` on its command line.
std::unique_ptr<sondrix::frmBrowse> OpenBrowser(const fs::path &folder) {
    // The lambda holds its own copy of the string, since the services keep it after this function
    // returns. It is installed before the window is built and loaded, because the folder has to be
    // in place when the arguments are read.
    const QString argument = QString::fromStdString(folder.string());
    sondrix::platform::CurrentServices().arguments = [argument] { return QStringList{argument}; };
    auto window = std::make_unique<sondrix::frmBrowse>();
    window->Form_Load();
    return window;
}

// Fills a folder with tiny files, checks that both methods see the full number, then times them in
// turn and prints the ratio of the medians.
void BenchListing(const Options &o, const fs::path &root) {
    const fs::path folder = root / "many";
    fs::create_directory(folder);
    // Header only, no samples: 44 bytes a file, so the corpus is about the number of entries and
    // not their size.
    const std::string small = WaveHeader(0);
    for (int i = 0; i < o.files; ++i) {
        char name[32];
        // Zero padding gives names of one width, such as "take 00007.wav" for 7, up to 99999
        // files.
        std::snprintf(name, sizeof name, "take %05d.wav", i);
        const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, small.data(), small.size()) != static_cast<ssize_t>(small.size()))
            Die("cannot write the corpus");
        ::close(fd);
    }

    // The whole window, as the user sees it, with the list on screen so that it lays out and
    // paints the visible rows.
    const std::unique_ptr<sondrix::frmBrowse> shown = OpenBrowser(root);
    sondrix::frmBrowse &window = *shown;
    window.show();
    QCoreApplication::processEvents();
    const QString path = QString::fromStdString(folder.string());
    // The event loop is turned inside the timed call, so that layout and painting triggered by the
    // new list are part of the figure.
    auto listOnce = [&] {
        if (!window.filBrowse->setPath(path))
            Die("the list refused the folder");
        QCoreApplication::processEvents();
    };
    // An untimed first pass, so that the first timed round does not carry the cost of cold caches.
    listOnce();
    if (window.filBrowse->names().size() != o.files || ReaddirStat(folder) != std::size_t(o.files))
        Die("the corpus did not list whole");

    std::vector<double> floor, list;
    // Floor and list alternate within a round, so a slow spell of the machine touches both series
    // and disturbs their ratio less.
    for (int r = 0; r < o.reps; ++r) {
        floor.push_back(Seconds([&] { ReaddirStat(folder); }));
        list.push_back(Seconds(listOnce));
    }
    std::printf("list    %6d files: readdir+stat floor %9.3f ms   file list %9.3f ms\n", o.files,
                Median(floor) * 1e3, Median(list) * 1e3);
    std::printf("ratio   list / floor %.2f   (goal at most 2)\n", Median(list) / Median(floor));
}

// Compares clicks on two files that carry the same tag and differ in their amount of samples, so a
// gap between the medians points to work that grows with file size.
void BenchDetails(const Options &o, const fs::path &root) {
    const fs::path folder = root / "sizes";
    fs::create_directory(folder);
    const fs::path small = folder / "small.wav";
    const fs::path big = folder / "big.wav";
    // Shifting by 20 turns MiB into bytes: 1 becomes 1048576.
    WriteWave(small, o.smallMiB << 20);
    WriteWave(big, o.bigMiB << 20);
    sondrix::WriteTag(small.string(), "a tag for timing");
    sondrix::WriteTag(big.string(), "a tag for timing");

    const std::unique_ptr<sondrix::frmBrowse> shown = OpenBrowser(folder);
    sondrix::frmBrowse &window = *shown;
    window.show();
    QCoreApplication::processEvents();
    // Selects the row and calls the click handler directly, then checks the text shown. The event
    // loop is not turned here, so repaints left in the queue are outside the time.
    auto clickOnce = [&](const char *name) {
        const int row = static_cast<int>(window.filBrowse->names().indexOf(QLatin1String(name)));
        window.filBrowse->setCurrentIndex(window.filBrowse->model()->index(row, 0));
        window.filBrowse_Click();
        if (window.txtTagText->text() != QLatin1String("a tag for timing"))
            Die("the details did not show the tag");
    };
    clickOnce("small.wav");
    clickOnce("big.wav");

    std::vector<double> smallTimes, bigTimes;
    for (int r = 0; r < o.reps; ++r) {
        smallTimes.push_back(Seconds([&] { clickOnce("small.wav"); }));
        bigTimes.push_back(Seconds([&] { clickOnce("big.wav"); }));
    }
    // Sorted so that the first and last elements are the minimum and maximum printed below.
    std::sort(smallTimes.begin(), smallTimes.end());
    std::sort(bigTimes.begin(), bigTimes.end());
    std::printf("click   %4llu MiB: median %8.1f us (min %8.1f, max %8.1f)\n",
                static_cast<unsigned long long>(o.smallMiB), Median(smallTimes) * 1e6,
                smallTimes.front() * 1e6, smallTimes.back() * 1e6);
    std::printf("click   %4llu MiB: median %8.1f us (min %8.1f, max %8.1f)\n",
                static_cast<unsigned long long>(o.bigMiB), Median(bigTimes) * 1e6,
                bigTimes.front() * 1e6, bigTimes.back() * 1e6);
    std::printf("ratio   click big / click small %.2f   (goal the same within noise)\n",
                Median(bigTimes) / Median(smallTimes));
}

}  // namespace

int main(int argc, char **argv) {
    // Qt picks its platform plugin while QApplication is constructed, so the variable has to be
    // set before that. A value set by the user wins, which allows a run on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Built before ParseOptions because Qt takes its own options out of argc and argv, and
    // ParseOptions refuses names it does not know.
    QApplication app(argc, argv);
    const Options o = ParseOptions(argc, argv);
    sondrix::platform::Services services = sondrix::platform::RealServices();
    // A message box would wait for a user who is not there; ending the run with its text shows the
    // cause instead.
    services.showMessage = [](const QString &, const QString &text) {
        Die("message shown: " + text.toStdString());
    };
    // Has to be in place before the benchmarks run, since OpenBrowser changes the arguments of the
    // current services.
    sondrix::platform::ScopedServices scope(services);

    // mkdtemp replaces the six X characters in this string, so `root` may be taken from it only
    // after the call.
    std::string pattern = (fs::path(o.dir) / "sondrix-browser-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        Die("cannot create a folder in " + o.dir);
    const fs::path root = pattern;
    BenchListing(o, root);
    BenchDetails(o, root);
    // With an error code the removal does not throw, so leftovers do not turn a finished
    // measurement into a failure.
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
