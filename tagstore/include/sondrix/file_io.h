// The system calls of the tag store's file layer, as one table that tests can swap.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace sondrix {

// The byte every profile read locks shared and every write exclusive (an OFD lock): far past
// the end of any real file, so locking it never blocks audio I/O.
inline constexpr off_t kTagLockOffset = off_t{1} << 62;

// Every member behaves as the system call of the same name: -1 (or a short count) with errno
// set on failure. `fcntl` is only ever called with a `struct flock` (locking), `fallocate` only
// with FALLOC_FL_KEEP_SIZE (reserving space before a write grows the file).
struct FileIo {
    std::function<int(const char *path, int flags)> open;
    std::function<int(int dirFd, const char *path, int flags)> openat;
    std::function<ssize_t(int fd, void *buf, std::size_t count, off_t offset)> pread;
    std::function<ssize_t(int fd, const void *buf, std::size_t count, off_t offset)> pwrite;
    std::function<int(int fd, off_t length)> ftruncate;
    std::function<int(int fd)> fsync;
    std::function<int(int fd, struct stat *st)> fstat;
    std::function<int(int dirFd, const char *path, struct stat *st, int flags)> fstatat;
    std::function<int(int fd, struct statfs *st)> fstatfs;
    std::function<int(int fd, int cmd, struct flock *lock)> fcntl;
    std::function<int(int fd, int mode, off_t offset, off_t length)> fallocate;
    std::function<int(int fd)> close;
};

// The table of the real system calls.
FileIo SystemFileIo();

// The table every later profile read and write in this process uses (the system's until
// replaced). Replacing it while another thread is inside a profile call is not supported.
const FileIo &CurrentFileIo();

// Installs `io` and returns the table it replaces.
FileIo SetFileIo(FileIo io);

// Installs a table for the lifetime of the object, then puts the previous one back.
class ScopedFileIo {
public:
    explicit ScopedFileIo(FileIo io) : m_previous(SetFileIo(std::move(io))) {}
    ~ScopedFileIo() { SetFileIo(std::move(m_previous)); }
    ScopedFileIo(const ScopedFileIo &) = delete;
    ScopedFileIo &operator=(const ScopedFileIo &) = delete;

private:
    FileIo m_previous;
};

}  // namespace sondrix
