// What any program that reads the tags of the files it is given, as a process, must spend: it
// starts, makes on `-jN` threads (default 8, each taking every N-th file) the calls the store
// makes for one file (open, the writer's gate looked at, the shared lock, fstat, the head and
// the page-aligned tail read, close), and prints a line a file in the order given. No parsing:
// the yardstick for `show --json`, which a loop inside the benchmark's own warm process is not.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sondrix/file_io.h"

namespace {

constexpr off_t kPage = 4096;

// The file's size, or -1 when it cannot be read.
long long ReadLikeTheStore(const char *path) {
    const int fd = open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct flock gate {};
    gate.l_type = F_WRLCK;
    gate.l_whence = SEEK_SET;
    gate.l_start = sondrix::kTagGateOffset;
    gate.l_len = 1;
    struct flock shared {};
    shared.l_type = F_RDLCK;
    shared.l_whence = SEEK_SET;
    shared.l_start = sondrix::kTagLockOffset;
    shared.l_len = 1;
    struct stat st {};
    std::array<char, 3 * kPage> buffer{};
    long long size = -1;
    if (fcntl(fd, F_OFD_GETLK, &gate) == 0 && fcntl(fd, F_OFD_SETLK, &shared) == 0
        && fstat(fd, &st) == 0 && pread(fd, buffer.data(), kPage, 0) >= 0) {
        const off_t tail = st.st_size > kPage ? (st.st_size - kPage) & ~(kPage - 1) : 0;
        if (pread(fd, buffer.data(), buffer.size(), tail) >= 0)
            size = st.st_size;
    }
    close(fd);
    return size;
}

}  // namespace

int main(int argc, char **argv) {
    unsigned threads = 8;
    std::vector<const char *> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-j", 2) == 0)
            threads = static_cast<unsigned>(std::max(1, std::atoi(argv[i] + 2)));
        else
            paths.push_back(argv[i]);
    }
    std::vector<long long> sizes(paths.size());
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (std::size_t i = t; i < paths.size(); i += threads)
                sizes[i] = ReadLikeTheStore(paths[i]);
        });
    }
    for (std::thread &thread : pool)
        thread.join();
    int status = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (sizes[i] < 0) {
            std::fprintf(stderr, "process-floor: cannot read %s\n", paths[i]);
            status = 1;
            continue;
        }
        std::printf("{\"path\": \"%s\", \"size\": %lld}\n", paths[i], sizes[i]);
    }
    return status;
}
