// The real system calls behind the file layer, and the table in use.
#include "sondrix/file_io.h"

#include <unistd.h>

#include <utility>

namespace sondrix {
namespace {

FileIo &Current() {
    // Built on the first call, so the table is ready even for code that runs during static
    // initialization.
    static FileIo io = SystemFileIo();
    return io;
}

}  // namespace

FileIo SystemFileIo() {
    FileIo io;
    io.open = [](const char *path, int flags) { return ::open(path, flags); };
    io.openat = [](int dirFd, const char *path, int flags) { return ::openat(dirFd, path, flags); };
    io.pread = [](int fd, void *buf, std::size_t n, off_t off) { return ::pread(fd, buf, n, off); };
    io.pwrite = [](int fd, const void *buf, std::size_t n, off_t off) {
        return ::pwrite(fd, buf, n, off);
    };
    io.ftruncate = [](int fd, off_t len) { return ::ftruncate(fd, len); };
    io.fsync = [](int fd) { return ::fsync(fd); };
    io.fstat = [](int fd, struct stat *st) { return ::fstat(fd, st); };
    io.fstatat = [](int dirFd, const char *path, struct stat *st, int flags) {
        return ::fstatat(dirFd, path, st, flags);
    };
    io.fstatfs = [](int fd, struct statfs *st) { return ::fstatfs(fd, st); };
    io.fcntl = [](int fd, int cmd, struct flock *lock) { return ::fcntl(fd, cmd, lock); };
    io.fallocate = [](int fd, int mode, off_t off, off_t len) {
        return ::fallocate(fd, mode, off, len);
    };
    io.close = [](int fd) { return ::close(fd); };
    return io;
}

const FileIo &CurrentFileIo() {
    return Current();
}

// Returns the table used until now, so that a caller can restore it; references from
// CurrentFileIo() stay valid and see the new calls.
FileIo SetFileIo(FileIo io) {
    return std::exchange(Current(), std::move(io));
}

}  // namespace sondrix
