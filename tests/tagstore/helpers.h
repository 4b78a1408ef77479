// Shared helpers of the tag store tests: files on disk, section counts, a recording I/O table.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sondrix/file_io.h"
#include "sondrix/profile_text.h"
#include "sondrix/riff_layout.h"
#include "sondrix/tagstore.h"
#include "wave_fixture.h"

namespace sondrix::test {

inline std::string AsString(const Bytes &b) {
    return std::string(b.begin(), b.end());
}

inline Bytes Concat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// How many lines of `text` begin with `header`.
inline int CountSections(const std::string &text, const std::string &header = "[Sondrix]") {
    int n = 0;
    for (std::size_t pos = text.find(header); pos != std::string::npos;
         pos = text.find(header, pos + 1))
        n += pos == 0 || text[pos - 1] == '\n' || text[pos - 1] == '\r';
    return n;
}

// The value of `key` in `section` of a whole file held in memory, as the store finds it;
// "<read failed>" when its text cannot be located.
inline std::optional<std::string> Lookup(const std::string &file, std::string_view section,
                                         std::string_view key) {
    profile::MemorySource source(file);
    const std::optional<profile::ProfileText> text = profile::LocateProfileText(source);
    if (!text)
        return "<read failed>";
    return profile::FindValue(*text, section, key);
}

inline const std::optional<std::string> kMissing;

// The data chunk, header and audio, with its offset, as the store's walk finds it.
inline std::pair<std::uint64_t, std::string> DataChunkOf(const Bytes &file) {
    const std::string bytes = AsString(file);
    profile::MemorySource source(bytes);
    std::vector<profile::ChunkHeader> chunks;
    profile::LocateProfileText(source, &chunks);
    for (const profile::ChunkHeader &c : chunks) {
        if (std::string_view(reinterpret_cast<const char *>(c.id.data()), 4) == "data")
            return {c.at, bytes.substr(c.at, 8 + c.size)};
    }
    return {0, {}};
}

inline struct timespec ModTime(const std::string &path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mtim;
}

// One system call the table saw.
struct Call {
    std::string name;
    std::uint64_t offset = 0;  // pread/pwrite offset, ftruncate length, fcntl lock start
    std::uint64_t count = 0;   // bytes asked for
    int flags = 0;             // open flags, fcntl command, lock type << 16
};

// The system's table, with every call recorded and a hook that may fail a call: the hook
// gets the call and its index among calls of the same name, and returns the errno to fail
// with, or 0 to let it through.
class RecordingIo {
public:
    using Hook = std::function<int(const Call &, int nth)>;

    explicit RecordingIo(Hook hook = {}) : m_hook(std::move(hook)) {}

    FileIo Table() {
        FileIo sys = SystemFileIo();
        FileIo io = sys;
        io.open = [this, sys](const char *path, int flags) {
            return Gate({"open", 0, 0, flags}) ? sys.open(path, flags) : -1;
        };
        io.pread = [this, sys](int fd, void *buf, std::size_t n, off_t off) -> ssize_t {
            return Gate({"pread", static_cast<std::uint64_t>(off), n, 0})
                       ? sys.pread(fd, buf, n, off)
                       : -1;
        };
        io.pwrite = [this, sys](int fd, const void *buf, std::size_t n, off_t off) -> ssize_t {
            if (m_maxWrite && n > m_maxWrite)
                n = m_maxWrite;
            return Gate({"pwrite", static_cast<std::uint64_t>(off), n, 0})
                       ? sys.pwrite(fd, buf, n, off)
                       : -1;
        };
        io.ftruncate = [this, sys](int fd, off_t len) {
            return Gate({"ftruncate", static_cast<std::uint64_t>(len), 0, 0})
                       ? sys.ftruncate(fd, len)
                       : -1;
        };
        io.fsync = [this, sys](int fd) { return Gate({"fsync", 0, 0, 0}) ? sys.fsync(fd) : -1; };
        io.fstat = [this, sys](int fd, struct stat *st) {
            return Gate({"fstat", 0, 0, 0}) ? sys.fstat(fd, st) : -1;
        };
        io.fstatat = [this, sys](int dirFd, const char *path, struct stat *st, int flags) {
            return Gate({"fstatat", 0, 0, flags}) ? sys.fstatat(dirFd, path, st, flags) : -1;
        };
        io.fcntl = [this, sys](int fd, int cmd, struct flock *lock) {
            return Gate({"fcntl", static_cast<std::uint64_t>(lock->l_start),
                         static_cast<std::uint64_t>(lock->l_len), cmd | lock->l_type << 16})
                       ? sys.fcntl(fd, cmd, lock)
                       : -1;
        };
        io.fallocate = [this, sys](int fd, int mode, off_t off, off_t len) {
            return Gate({"fallocate", static_cast<std::uint64_t>(off),
                         static_cast<std::uint64_t>(len), mode})
                       ? sys.fallocate(fd, mode, off, len)
                       : -1;
        };
        io.close = [this, sys](int fd) {
            Gate({"close", 0, 0, 0});
            return sys.close(fd);
        };
        return io;
    }

    // Every pwrite writes at most `n` bytes (a short write), 0 for no limit.
    void LimitWrites(std::size_t n) { m_maxWrite = n; }
    const std::vector<Call> &calls() const { return m_calls; }
    std::vector<Call> CallsNamed(const std::string &name) const {
        std::vector<Call> out;
        for (const Call &c : m_calls) {
            if (c.name == name)
                out.push_back(c);
        }
        return out;
    }

private:
    bool Gate(const Call &call) {
        int nth = 0;
        for (const Call &c : m_calls)
            nth += c.name == call.name;
        m_calls.push_back(call);
        if (!m_hook)
            return true;
        const int err = m_hook(call, nth);
        if (err == 0)
            return true;
        errno = err;
        return false;
    }

    Hook m_hook;
    std::size_t m_maxWrite = 0;
    std::vector<Call> m_calls;
};

// Counts the beeps of failed writes while alive.
class BeepCounter {
public:
    BeepCounter() {
        SetBeepHandler([this] { ++m_count; });
    }
    ~BeepCounter() { SetBeepHandler({}); }
    int count() const { return m_count; }

private:
    int m_count = 0;
};

}  // namespace sondrix::test

namespace sondrix {
namespace {

// Rows of the test tables print as their name.
template <class Row>
requires requires(const Row &row) {
    row.name;
}
void PrintTo(const Row &row, std::ostream *os) {
    *os << row.name;
}

}  // namespace
}  // namespace sondrix
