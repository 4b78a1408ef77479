// The file layer: profile reads and in-place tail writes on real files, under OFD locks.
//
// Failure model.
// - Locks: reads take a shared and writes an exclusive open-file-description lock on one byte
//   far beyond any data (kTagLockOffset), held for the whole read-modify-write. It is taken
//   without waiting (F_OFD_SETLK) and tried again for a few seconds: anyone who can read a
//   file can hold a shared lock on it, and a waiting lock would hang the owner's writes.
//   Writers are not starved by readers whose shared locks keep overlapping: a writer first
//   holds a second byte (kTagGateOffset) exclusive, and readers wait until it is free before
//   they take the tag byte.
//   Classic POSIX locks belong to the process and vanish when any descriptor of the file is
//   closed, for instance by a thread decoding the audio; whole-file locks would block audio
//   reads on SMB shares. The descriptor is close-on-exec, so a started program never inherits
//   the lock. Every process that touches the tag goes through this layer, so no reader ever
//   sees a half-written section and no two read-modify-writes interleave.
// - Reads: what is read under the lock is kept until the write, so that a write reads each
//   byte once (the head, the tail) and makes its plan and the plan's check from those bytes;
//   on a share every read is a round trip.
// - Before the first byte changes: the path must name a regular file, by its stat before it is
//   opened (opening a device for writing can act on it) and by its fstat once opened for
//   writing (so permission is known), that is not a kernel pseudo file (procfs, sysfs: a write
//   there is an order no rollback takes back), the plan must pass its check
//   (profile::PlanSetValues), and space for a growing tail is reserved with fallocate.
// - Writes change only the bytes that differ, from the section on, in place: a copy and
//   rename would cost seconds on a large file, need that much free space, and break hard
//   links, ownership and extended attributes.
// - Order (profile::PlanSteps): a change of any number of values (the tag's text and version
//   together) is one pwrite in place (a shorter value is padded with blanks, so the tail
//   never shrinks), then fsync. A process killed before the
//   pwrite leaves the old file, killed after it the new one; there is nothing half done to
//   mend. A kill can split a write only between pages (Linux copies into the page cache
//   page by page and checks for a fatal signal between them), and the bytes that change
//   rarely cross a page boundary. Removing a section is one ftruncate, or, when a trailer
//   follows it, a pwrite that writes the trailer's copy where the file is to end and then the
//   ftruncate; when that copy would reach into the trailer, one more copy is appended first.
//   A kill between them leaves the file ending in the trailer, the tag read as before or as
//   removed, and remains before the trailer that the next write cuts.
// - A write on a network share reaches the file in requests (FUSE cuts at max_write, NFS at
//   wsize, never less than 4 KiB), and a kill can fall between two of them: the lines after
//   a change that moves them go in writes of at most 4 KiB that each leave them whole.
// - Any failure after the first byte changed (ENOSPC, EIO, a failed fsync) puts the old tail
//   back, cuts the file to its old size and syncs again; the write still reports the failure.
//   A failed fsync is never retried into a success: the kernel may already have dropped the
//   pages it could not write.
// - close is never retried: Linux releases the descriptor even when close reports an error,
//   and the data is already synced by then.
#include "sondrix/profile_file.h"

#include <linux/magic.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "sondrix/file_io.h"
#include "sondrix/other_fields.h"
#include "sondrix/profile_text.h"
#include "sondrix/riff_layout.h"
#include "sondrix/tail_plan.h"
#include "sondrix/text_codec.h"

namespace sondrix {
namespace {

// Long enough for any write of a tag to end, short enough that nobody thinks the program hung.
std::atomic<std::int64_t> g_lockWaitMs{3000};

Error OsError(int err, const std::string &path) {
    return ErrorFromErrno(err, path);
}

// Magic numbers of kernel file systems that not every <linux/magic.h> names; the values are the
// kernel's own.
constexpr unsigned long kFuseCtlMagic = 0x65735543;
constexpr unsigned long kConfigFsMagic = 0x62656570;
constexpr unsigned long kMqueueMagic = 0x19800202;

// Kernel file systems whose "regular files" are settings, counters and queues: a write there
// is an order to the kernel (a host name, a sysctl, a FUSE connection's abort, a message) that
// no rollback can take back. hugetlbfs files take no write(2) at all, only a mapping.
bool IsPseudoFileSystem(const FileIo &io, int fd) {
    struct statfs fs {};
    if (io.fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case BPF_FS_MAGIC:
        case PSTOREFS_MAGIC:
        case EFIVARFS_MAGIC:
        case SELINUX_MAGIC:
        case SMACK_MAGIC:
        case BINFMTFS_MAGIC:
        case DEVPTS_SUPER_MAGIC:
        case NSFS_MAGIC:
        case HUGETLBFS_MAGIC:
        case kFuseCtlMagic:
        case kConfigFsMagic:
        case kMqueueMagic:
            return true;
        default:
            return false;
    }
}

// IsPseudoFileSystem, asked once for each file system the process writes on: a share answers
// each fstatfs with a round trip, and the answer is the same for every file there. A device
// number is given again to another file system only after this one is unmounted, so what is
// known is asked again after a few seconds; only "not a pseudo file system" is kept.
bool OnPseudoFileSystem(const FileIo &io, int fd, dev_t device) {
    constexpr auto kKept = std::chrono::seconds(5);
    static std::mutex mutex;
    static std::vector<std::pair<dev_t, std::chrono::steady_clock::time_point>> ordinary;
    static std::uint64_t askedThrough = 0;  // the table of system calls that answered
    const auto now = std::chrono::steady_clock::now();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (askedThrough != FileIoGeneration()) {
            ordinary.clear();
            askedThrough = FileIoGeneration();
        }
        std::erase_if(ordinary, [&](const auto &known) { return now - known.second > kKept; });
        for (const auto &known : ordinary) {
            if (known.first == device)
                return false;
        }
    }
    if (IsPseudoFileSystem(io, fd))
        return true;
    const std::lock_guard<std::mutex> lock(mutex);
    if (ordinary.size() < 64)
        ordinary.emplace_back(device, now);
    return false;
}

using Clock = std::chrono::steady_clock;

struct flock LockOn(off_t offset, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = 1;
    return lock;
}

// What one try at a lock came to.
enum class Try { kDone, kBusy, kInterrupted, kFailed };

// Tries `attempt` again and again until it is done or `deadline` passes, and then ends with
// errno EAGAIN. The wait is a deadline on the monotonic clock, so that neither a changed
// system time nor a stream of signals (each one an EINTR) draws it out.
bool Retry(Clock::time_point deadline, const std::function<Try()> &attempt) {
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        const Try tried = attempt();
        if (tried == Try::kDone)
            return true;
        if (tried == Try::kFailed)
            return false;
        if (Clock::now() >= deadline) {
            errno = EAGAIN;
            return false;
        }
        // A signal is no sign that the holder let go: try again at once, with no pause.
        if (tried == Try::kInterrupted)
            continue;
        // Short pauses: readers hold the lock for well under a millisecond, and a writer that
        // sleeps long misses every gap between them when many read at once.
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(4));
    }
}

Try Outcome(int result) {
    if (result == 0)
        return Try::kDone;
    if (errno == EINTR)
        return Try::kInterrupted;
    return errno == EAGAIN || errno == EACCES ? Try::kBusy : Try::kFailed;
}

// Takes the tag's lock, within the lock wait, never with a waiting call: an OFD lock that
// waits (F_OFD_SETLKW) would wait forever on anyone who can read the file and holds it. A
// writer takes the gate byte first and keeps it while it waits for the tag byte, so that
// readers coming after it wait: shared locks that keep overlapping would otherwise keep an
// exclusive one out for good. A reader only looks at the gate (holding it would keep a writer
// out as the tag byte does) and then takes the tag byte shared.
bool TakeTagLock(const FileIo &io, int fd, bool exclusive) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(g_lockWaitMs.load());
    const auto take = [&](off_t offset, short type) {
        struct flock lock = LockOn(offset, type);
        return Outcome(io.fcntl(fd, F_OFD_SETLK, &lock));
    };
    if (exclusive) {
        if (!Retry(deadline, [&] { return take(kTagGateOffset, F_WRLCK); }))
            return false;
    } else {
        const bool gateOpen = Retry(deadline, [&] {
            struct flock probe = LockOn(kTagGateOffset, F_RDLCK);
            const Try tried = Outcome(io.fcntl(fd, F_OFD_GETLK, &probe));
            if (tried != Try::kDone)
                return tried;
            return probe.l_type == F_UNLCK ? Try::kDone : Try::kBusy;
        });
        if (!gateOpen)
            return false;
    }
    return Retry(deadline, [&] { return take(kTagLockOffset, exclusive ? F_WRLCK : F_RDLCK); });
}

Error Refused(Errc code, const std::string &path) {
    return Error{code, 0, path};
}

// A descriptor of a regular file, locked, closed with the object.
class LockedFile {
public:
    // `path` is taken from `dirFd` as openat takes it (AT_FDCWD: as open does).
    LockedFile(const FileIo &io, std::string path, int dirFd = AT_FDCWD)
        : m_io(io), m_path(std::move(path)), m_dirFd(dirFd) {}
    ~LockedFile() {
        if (m_fd >= 0)
            m_io.close(m_fd);
    }
    LockedFile(const LockedFile &) = delete;
    LockedFile &operator=(const LockedFile &) = delete;

    // Opens without creating anything and without blocking on a fifo, waits for the lock,
    // checks the file is regular and takes the size that holds under the lock. The lock byte
    // is one no program locks, so taking it first never waits on a device or a fifo.
    std::optional<Error> Open(bool forWrite) {
        m_forWrite = forWrite;
        // Opening a device read-write may already act on it (a tape rewinds, a serial line
        // hangs up), so a write refuses anything but a regular file from its stat, before any
        // open; the fstat below still checks what was opened.
        if (forWrite) {
            struct stat named {};
            if (m_io.fstatat(m_dirFd, m_path.c_str(), &named, 0) != 0)
                return OsError(errno, m_path);
            if (!S_ISREG(named.st_mode))
                return Refused(Errc::kNotRegularFile, m_path);
        }
        const int flags = (forWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
        m_fd = m_dirFd == AT_FDCWD ? m_io.open(m_path.c_str(), flags)
                                   : m_io.openat(m_dirFd, m_path.c_str(), flags);
        if (m_fd < 0)
            return OsError(errno, m_path);
        struct stat st {};
        if (!TakeTagLock(m_io, m_fd, forWrite)) {
            if (errno == EAGAIN || errno == EACCES)
                return Refused(Errc::kLocked, m_path);
            return OsError(errno, m_path);
        }
        if (m_io.fstat(m_fd, &st) != 0)
            return OsError(errno, m_path);
        // Reading a pseudo file does no harm and finds no tag; only writes need the check.
        if (!S_ISREG(st.st_mode) || (forWrite && OnPseudoFileSystem(m_io, m_fd, st.st_dev)))
            return Refused(Errc::kNotRegularFile, m_path);
        m_size = static_cast<std::uint64_t>(st.st_size);
        return std::nullopt;
    }

    int fd() const { return m_fd; }
    std::uint64_t size() const { return m_size; }
    const FileIo &io() const { return m_io; }
    const std::string &path() const { return m_path; }

    // Blocks read under the lock, which keeps them current until the write: the layout, the
    // plan and the plan's check all look at the same head and tail, and on a share each read
    // is a round trip. A read looks at each block once and keeps none.
    struct ReadBlock {
        std::uint64_t offset = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<ReadBlock> &reads() const { return m_reads; }
    bool keepsReads() const { return m_forWrite; }

private:
    const FileIo &m_io;
    std::string m_path;
    int m_dirFd = AT_FDCWD;
    int m_fd = -1;
    std::uint64_t m_size = 0;
    mutable std::vector<ReadBlock> m_reads;
    bool m_forWrite = false;
};

// Reads shorter than this (chunk headers) are not kept: they are many and each read once.
constexpr std::size_t kKeptRead = 64;
// The first block of the file, which the layout reads first: the header check reads it whole,
// so that the file's start is read once.
constexpr std::size_t kHeadBlock = 4096;

class FileSource : public profile::ByteSource {
public:
    explicit FileSource(const LockedFile &file) : m_file(file) {}
    std::uint64_t Size() const override { return m_file.size(); }
    bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
        std::size_t done = 0;
        // What was read before gives what it can, from the start on.
        for (bool found = true; found && done < out.size();) {
            found = false;
            for (const LockedFile::ReadBlock &b : m_file.reads()) {
                const std::uint64_t at = offset + done;
                if (at < b.offset || at >= b.offset + b.bytes.size())
                    continue;
                const std::size_t n = std::min<std::size_t>(
                    out.size() - done, static_cast<std::size_t>(b.offset + b.bytes.size() - at));
                std::memcpy(out.data() + done, b.bytes.data() + (at - b.offset), n);
                done += n;
                found = true;
                break;
            }
        }
        const std::size_t fresh = done;
        while (done < out.size()) {
            const ssize_t n = m_file.io().pread(m_file.fd(), out.data() + done, out.size() - done,
                                                static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                m_errno = errno;
                return false;
            }
            if (n == 0) {
                // The end came before the size taken under the lock: someone who does not take
                // the lock cut the file.
                m_shrunk = true;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        if (m_file.keepsReads() && out.size() - fresh >= kKeptRead) {
            m_file.reads().push_back(
                {offset + fresh, std::vector<std::uint8_t>(
                                     out.begin() + static_cast<std::ptrdiff_t>(fresh), out.end())});
        }
        return true;
    }
    bool failed() const { return m_shrunk || m_errno != 0; }
    // Why the last read failed (an I/O error when none did).
    Error failure() const {
        if (m_shrunk)
            return Error{Errc::kChangedWhileRead, 0, m_file.path()};
        return OsError(m_errno != 0 ? m_errno : EIO, m_file.path());
    }

private:
    const LockedFile &m_file;
    int m_errno = 0;
    bool m_shrunk = false;
};

// Whether the file starts as a RIFF, RF64 or BW64 WAVE file.
bool IsWave(FileSource &source) {
    std::vector<std::uint8_t> head(std::min<std::uint64_t>(source.Size(), kHeadBlock));
    if (head.size() < 12 || !source.ReadAt(0, head))
        return false;
    const auto is = [&](std::size_t at, std::string_view id) {
        return std::equal(id.begin(), id.end(), head.begin() + static_cast<std::ptrdiff_t>(at));
    };
    return (is(0, "RIFF") || is(0, "RF64") || is(0, "BW64")) && is(8, "WAVE");
}

// Opens and locks `file`, then finds its profile text (and, when asked, the file's other
// description fields).
Result<profile::ProfileText> OpenAndLocate(LockedFile &file, bool forWrite,
                                           const WriteOptions &options = {},
                                           fields::OtherFields *other = nullptr,
                                           std::vector<profile::ChunkHeader> *chunksOut = nullptr) {
    if (std::optional<Error> e = file.Open(forWrite))
        return std::move(*e);
    FileSource source(file);
    if (options.waveOnly && !IsWave(source)) {
        if (source.failed())
            return source.failure();
        return Refused(Errc::kNotWave, file.path());
    }
    std::vector<profile::ChunkHeader> own;
    std::vector<profile::ChunkHeader> &chunks = chunksOut ? *chunksOut : own;
    std::optional<profile::ProfileText> text =
        profile::LocateProfileText(source, other || chunksOut ? &chunks : nullptr);
    if (!text)
        return source.failure();
    if (other) {
        std::optional<fields::OtherFields> found = fields::ReadOtherFields(source, chunks);
        if (!found)
            return source.failure();
        *other = std::move(*found);
    }
    return std::move(*text);
}

// The error of a plan that may not be carried out.
Error Refusal(profile::PlanCheck check, const FileSource &source, const std::string &path) {
    switch (check) {
        case profile::PlanCheck::kOk:
            break;
        case profile::PlanCheck::kReadFailed:
            return source.failure();
        case profile::PlanCheck::kOutsideWindow:
            return Refused(Errc::kTooLong, path);
        case profile::PlanCheck::kWouldNotReadBack:
            return Refused(Errc::kUnsafeLayout, path);
        case profile::PlanCheck::kEndUnknown:
            return Refused(Errc::kTooManyChunks, path);
    }
    return Refused(Errc::kIo, path);
}

// Writes all of `bytes` at `offset`, going on after short writes; errno on failure.
bool PwriteAll(const LockedFile &file, std::string_view bytes, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = file.io().pwrite(file.fd(), bytes.data() + done, bytes.size() - done,
                                           static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Puts the old tail and the old size back after a failed write, and the fields kept in place
// and the RIFF size a mirror changed; a fill the write took away goes back as the bytes the
// plan found there (zeros, a trailer's copy and zeros, or the chunks a mirror wrote anew).
void RollBack(const LockedFile &file, const profile::ProfileText &old,
              const profile::TailPlan &plan) {
    const int saved = errno;
    if (plan.fillBefore > 0)
        PwriteAll(file, plan.oldFill, profile::TailOffset(old, plan));
    PwriteAll(file, std::string_view(old.bytes).substr(plan.from), old.base + plan.from);
    file.io().ftruncate(file.fd(), static_cast<off_t>(old.base + old.bytes.size()));
    for (const profile::Patch &patch : plan.patches)
        PwriteAll(file, patch.old, patch.offset);
    if (plan.riffSize)
        PwriteAll(file, plan.riffSize->old, plan.riffSize->offset);
    file.io().fsync(file.fd());
    errno = saved;
}

bool RunStep(const LockedFile &file, const profile::WriteStep &step) {
    switch (step.op) {
        case profile::WriteStep::Op::kWrite:
            return PwriteAll(file, step.bytes, step.offset);
        case profile::WriteStep::Op::kTruncate:
            return file.io().ftruncate(file.fd(), static_cast<off_t>(step.offset)) == 0;
        case profile::WriteStep::Op::kSync:
            return file.io().fsync(file.fd()) == 0;
    }
    return false;
}

// Replaces the file's tail as `plan` says, in the crash-safe order of PlanSteps.
Result<Ok> WriteTail(const LockedFile &file, const profile::ProfileText &old,
                     const profile::TailPlan &plan) {
    const std::vector<profile::WriteStep> steps = profile::PlanSteps(old, plan);
    const std::uint64_t oldSize = old.base + old.bytes.size();
    std::uint64_t peak = oldSize;
    for (const profile::WriteStep &step : steps) {
        if (step.op == profile::WriteStep::Op::kWrite)
            peak = std::max<std::uint64_t>(peak, step.offset + step.bytes.size());
    }
    if (peak > oldSize
        && file.io().fallocate(file.fd(), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(oldSize),
                               static_cast<off_t>(peak - oldSize))
               != 0) {
        // File systems without fallocate (some network ones) still get the write; only a
        // plain "no space" stops it here, before anything changed.
        if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)
            return OsError(errno, file.path());
    }
    for (const profile::WriteStep &step : steps) {
        if (!RunStep(file, step)) {
            RollBack(file, old, plan);
            return OsError(errno, file.path());
        }
    }
    return Ok{};
}

Error FieldRefusal(fields::MirrorFault fault, fields::Field field, const FileSource &source,
                   const std::string &path) {
    Errc code = Errc::kIo;
    switch (fault) {
        case fields::MirrorFault::kNone:
        case fields::MirrorFault::kReadFailed:
            return source.failure();
        case fields::MirrorFault::kHoldsAnotherText:
            code = Errc::kFieldHoldsOther;
            break;
        case fields::MirrorFault::kNoRoom:
            code = Errc::kFieldNoRoom;
            break;
        case fields::MirrorFault::kNotAscii:
            code = Errc::kFieldNotAscii;
            break;
        case fields::MirrorFault::kNotWellFormed:
            code = Errc::kFieldNotWellFormed;
            break;
        case fields::MirrorFault::kNoKnownEnd:
            code = Errc::kFieldNoKnownEnd;
            break;
    }
    Error e = Refused(code, path);
    e.field = fields::FieldName(field);
    return e;
}

// What a planned file should read: each of `values` under `section`, and, with `request`,
// `mirrored` in each field it names (nullopt: none of them holds `unmirrored` any more).
struct Expected {
    std::string_view section;
    std::span<const profile::StoredValue> values;
    const fields::MirrorRequest *request = nullptr;
    std::optional<std::string_view> mirrored = {};
    std::string_view unmirrored = {};
    std::string_view goneKey = {};  // a key no longer found
};

// Reads of the file as a plan would leave it, remembering whether one failed.
struct PlanReader {
    profile::ByteSource &source;
    const profile::ProfileText &text;
    bool readFailed = false;

    // Whether the file as `plan` leaves it (without its RIFF size: as a kill between the tail
    // and the size leaves it) reads as `want` says.
    bool Reads(const profile::TailPlan &plan, bool withRiffSize, const Expected &want) {
        profile::PlannedSource planned(source, text, plan, withRiffSize);
        std::vector<profile::ChunkHeader> chunks;
        const std::optional<profile::ProfileText> after =
            profile::LocateProfileText(planned, &chunks);
        readFailed = readFailed || !after;
        if (!after || after->endUnknown)
            return false;
        for (const profile::StoredValue &v : want.values) {
            if (profile::FindValue(*after, want.section, v.key) != v.value)
                return false;
        }
        if (!want.goneKey.empty() && profile::FindValue(*after, want.section, want.goneKey))
            return false;
        if (!want.request)
            return true;
        const std::optional<fields::OtherFields> found = fields::ReadOtherFields(planned, chunks);
        readFailed = readFailed || !found;
        if (!found)
            return false;
        for (const fields::Field f : fields::kMirrorFields) {
            if (!want.request->fields[static_cast<std::size_t>(f)])
                continue;
            if (want.mirrored ? (*found)[f] != *want.mirrored : (*found)[f] == want.unmirrored)
                return false;
        }
        return true;
    }

    // Whether the file as a kill between the RIFF size and the tail leaves it reads as `after`
    // or as `before` wants: the size written first (a RIFF chunk that shrinks), the old tail
    // still there; or the tail written first, the old size still there.
    bool KillLeavesOldOrNew(const profile::TailPlan &plan, const Expected &after,
                            const Expected &before) {
        if (!plan.riffSize)
            return true;
        if (plan.riffSizeFirst) {
            const profile::TailPlan sizeOnly{.tail = text.bytes, .riffSize = plan.riffSize};
            return Reads(sizeOnly, true, before) || Reads(sizeOnly, true, after);
        }
        return Reads(plan, false, after) || Reads(plan, false, before);
    }
};

struct Names {
    std::string section;
    std::string key;
};

std::optional<Names> EncodeNames(std::string_view section, std::string_view key, bool needKey) {
    if (!profile::IsValidSectionName(section) || (needKey && !profile::IsValidKeyName(key)))
        return std::nullopt;
    std::optional<std::string> s = codec::Encode(section);
    std::optional<std::string> k = codec::Encode(key);
    if (!s || !k)
        return std::nullopt;
    return Names{std::move(*s), std::move(*k)};
}

Result<Ok> CheckValue(std::string_view value) {
    if (!codec::IsValidUtf8(value))
        return Refused(Errc::kNotUtf8, {});
    if (codec::HoldsControlChar(value))
        return Refused(Errc::kInvalidValue, {});
    return Ok{};
}

}  // namespace

std::chrono::milliseconds SetLockWait(std::chrono::milliseconds wait) {
    return std::chrono::milliseconds(g_lockWaitMs.exchange(wait.count()));
}

Result<std::vector<std::optional<std::string>>> GetProfileStrings(
    const std::string &path, std::string_view section, const std::vector<std::string_view> &keys,
    std::uint64_t *fileSize) {
    return GetProfileStringsAt(AT_FDCWD, path, section, keys, fileSize);
}

Result<std::vector<std::optional<std::string>>> GetProfileStringsAt(
    int dirFd, const std::string &path, std::string_view section,
    const std::vector<std::string_view> &keys, std::uint64_t *fileSize,
    fields::OtherFields *other) {
    std::vector<Names> names;
    for (const std::string_view key : keys) {
        std::optional<Names> n = EncodeNames(section, key, true);
        if (!n)
            return Refused(Errc::kInvalidValue, path);
        names.push_back(std::move(*n));
    }
    LockedFile file(CurrentFileIo(), path, dirFd);
    Result<profile::ProfileText> text = OpenAndLocate(file, false, {}, other);
    if (!text)
        return text.error();
    if (fileSize)
        *fileSize = file.size();
    std::vector<std::optional<std::string>> values;
    for (const Names &n : names) {
        std::optional<std::string> stored = profile::FindValue(*text, n.section, n.key);
        values.push_back(stored ? std::optional<std::string>(codec::Decode(*stored))
                                : std::nullopt);
    }
    return values;
}

Result<std::optional<std::string>> GetProfileString(const std::string &path,
                                                    std::string_view section,
                                                    std::string_view key) {
    Result<std::vector<std::optional<std::string>>> values =
        GetProfileStrings(path, section, {key});
    if (!values)
        return values.error();
    return std::move(values->front());
}

Result<Ok> SetProfileString(const std::string &path, std::string_view section, std::string_view key,
                            std::string_view value, const WriteOptions &options) {
    return SetProfileStrings(path, section, {{key, value}}, options);
}

Result<Ok> SetProfileStrings(const std::string &path, std::string_view section,
                             const std::vector<KeyValue> &values, const WriteOptions &options) {
    std::vector<Names> names;
    std::vector<std::string> stored;
    for (const KeyValue &kv : values) {
        std::optional<Names> n = EncodeNames(section, kv.key, true);
        if (!n)
            return Refused(Errc::kInvalidValue, path);
        if (Result<Ok> valid = CheckValue(kv.value); !valid)
            return Refused(valid.error().code, path);
        names.push_back(std::move(*n));
        stored.push_back(*codec::Encode(kv.value));
    }
    std::vector<profile::StoredValue> planned;
    for (std::size_t i = 0; i < names.size(); ++i)
        planned.push_back({names[i].key, stored[i]});
    if (planned.empty())
        return Ok{};

    LockedFile file(CurrentFileIo(), path);
    std::vector<profile::ChunkHeader> chunks;
    Result<profile::ProfileText> text = OpenAndLocate(file, true, options, nullptr, &chunks);
    if (!text)
        return text.error();
    FileSource source(file);
    const profile::CheckedPlan plan =
        profile::PlanSetValues(source, *text, names.front().section, planned);
    if (plan.check != profile::PlanCheck::kOk) {
        return Refusal(plan.check, source, path);
    }
    if (!options.mirror.Any())
        return WriteTail(file, *text, plan.plan);

    // The mirrored value as the caller gave it (UTF-8), and the one it replaces, decoded.
    const auto mirrored = std::find_if(values.begin(), values.end(), [&](const KeyValue &kv) {
        return kv.key == options.mirrorKey;
    });
    if (mirrored == values.end())
        return Refused(Errc::kInvalidValue, path);
    const std::optional<std::string> old =
        profile::FindValue(*text, names.front().section, options.mirrorKey);
    const fields::MirrorPlan mirror =
        fields::PlanMirror(source, *text, chunks, plan.plan, mirrored->value,
                           old ? codec::Decode(*old) : std::string(), options.mirror);
    if (mirror.fault != fields::MirrorFault::kNone)
        return FieldRefusal(mirror.fault, mirror.field, source, path);
    // Read back as the change leaves the file, and as a kill between the tail and the RIFF
    // size leaves it.
    const Expected want{names.front().section, planned, &options.mirror, mirrored->value, {}};
    // Before the change: the old text, or no text at all.
    const std::string oldStored = old.value_or("");
    std::vector<profile::StoredValue> before;
    if (old)
        before.push_back({options.mirrorKey, oldStored});
    const Expected was{want.section, before, nullptr, {}, {}, old ? "" : options.mirrorKey};
    PlanReader check{source, *text};
    if (!check.Reads(mirror.plan, true, want)
        || !check.KillLeavesOldOrNew(mirror.plan, {want.section, planned}, was))
        return check.readFailed ? source.failure() : Refused(Errc::kUnsafeLayout, path);
    return WriteTail(file, *text, mirror.plan);
}

Result<bool> RemoveProfileSection(const std::string &path, std::string_view section,
                                  const WriteOptions &options) {
    const std::optional<Names> names = EncodeNames(section, {}, false);
    if (!names)
        return Refused(Errc::kInvalidValue, path);
    LockedFile file(CurrentFileIo(), path);
    std::vector<profile::ChunkHeader> chunks;
    Result<profile::ProfileText> text = OpenAndLocate(file, true, options, nullptr, &chunks);
    if (!text)
        return text.error();
    FileSource source(file);
    const std::optional<profile::CheckedPlan> plan =
        profile::PlanRemoveSections(source, *text, names->section);
    if (!plan)
        return false;
    if (plan->check != profile::PlanCheck::kOk)
        return Refusal(plan->check, source, path);
    profile::TailPlan change = plan->plan;
    const std::optional<std::string> ours =
        options.mirror.Any() ? profile::FindValue(*text, names->section, options.mirrorKey)
                             : std::nullopt;
    if (ours && !ours->empty()) {
        const std::string decoded = codec::Decode(*ours);
        fields::MirrorPlan mirror =
            fields::PlanUnmirror(source, *text, chunks, change, decoded, options.mirror);
        if (mirror.fault != fields::MirrorFault::kNone)
            return FieldRefusal(mirror.fault, mirror.field, source, path);
        // Read back as the change leaves the file, and as a kill between the RIFF size and
        // the tail leaves it.
        const std::vector<profile::StoredValue> kept = {{options.mirrorKey, *ours}};
        PlanReader check{source, *text};
        if (!check.Reads(
                mirror.plan, true,
                {names->section, {}, &options.mirror, std::nullopt, decoded, options.mirrorKey})
            || !check.KillLeavesOldOrNew(mirror.plan,
                                         {names->section, {}, nullptr, {}, {}, options.mirrorKey},
                                         {names->section, kept}))
            return check.readFailed ? source.failure() : Refused(Errc::kUnsafeLayout, path);
        change = std::move(mirror.plan);
    }
    Result<Ok> written = WriteTail(file, *text, change);
    if (!written)
        return written.error();
    return true;
}

Result<Ok> CheckStorableValue(std::string_view value) {
    if (Result<Ok> valid = CheckValue(value); !valid)
        return valid;
    if (codec::CountChars(value) > kMaxTextChars)
        return Refused(Errc::kTooLong, {});
    return Ok{};
}

}  // namespace sondrix
