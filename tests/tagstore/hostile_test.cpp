// Files and programs that work against the store: countless chunks, a tag written twice, a lock
// held by a reader, signals, a file cut while it is read, kernel pseudo files, and the errors
// each gets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "helpers.h"
#include "sondrix/file_io.h"
#include "sondrix/profile_file.h"
#include "sondrix/tagstore.h"

namespace sondrix {
namespace {

using test::BeepCounter;
using test::Bytes;

void PutLe32(Bytes &b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutChunk(Bytes &b, std::string_view id, const Bytes &body) {
    b.insert(b.end(), id.begin(), id.end());
    PutLe32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2 == 1)
        b.push_back(0);
}

// A wave whose data chunk, at the end of the file, comes after more tiny chunks than any walk
// takes, and whose samples end in what reads as a tag.
Bytes WaveBehindCountlessChunks() {
    Bytes body = test::ToBytes("WAVE");
    const Bytes fmt = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};
    PutChunk(body, "fmt ", fmt);
    for (int i = 0; i < 100001; ++i)
        PutChunk(body, "junk", {0, 0});
    Bytes pcm(200, 0x11);
    const Bytes section = test::ToBytes("\r\n[Sondrix]\r\nText=inside the audio\r\n");
    pcm.insert(pcm.end(), section.begin(), section.end());
    PutChunk(body, "data", pcm);
    Bytes file = test::ToBytes("RIFF");
    PutLe32(file, static_cast<std::uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

TEST(CountlessChunks, AudioIsNeverReadOrWrittenAsTheTag) {
    test::TempDir dir;
    const std::string path = (dir / "a.wav").string();
    const Bytes wave = WaveBehindCountlessChunks();
    test::WriteFileBytes(path, wave);
    EXPECT_EQ(ReadTag(path, "dflt").text, "dflt");
    const Result<Ok> set = TryWriteTag(path, "new");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().code, Errc::kTooManyChunks);
    const Result<bool> cleared = RemoveProfileSection(path, "Sondrix");
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error().code, Errc::kTooManyChunks);
    EXPECT_EQ(test::ReadFileBytes(path), wave);
}

// Clear takes every section of the tag, in any case of its name, each with the CR LF our writer
// puts before a section; other sections and a trailer stay as they were.
TEST(Clear, LeavesNoSectionOfTheTag) {
    test::TempDir dir;
    const std::string path = (dir / "a.wav").string();
    const Bytes wave = test::MakeWave();
    const Bytes id3 = test::Id3v1Block("song");
    const std::string other = "[Other]\r\nk=v\r\n";
    test::WriteFileBytes(
        path, test::Concat(test::Concat(wave, test::ToBytes("\r\n[Sondrix]\r\nText=one\r\n" + other
                                                            + "\r\n[SONDRIX]\r\nText=two\r\n"
                                                              "[sondrix]\r\nText=three\r\n")),
                           id3));
    const Result<bool> cleared = RemoveProfileSection(path, "Sondrix");
    ASSERT_TRUE(cleared);
    EXPECT_TRUE(*cleared);
    EXPECT_EQ(*GetProfileString(path, "Sondrix", "Text"), std::nullopt);
    EXPECT_EQ(*GetProfileString(path, "Other", "k"), "v");
    EXPECT_EQ(test::ReadFileBytes(path),
              test::Concat(test::Concat(wave, test::ToBytes(other)), id3));
}

// Another program's descriptor holding the lock byte, as any reader of the file can.
class LockHolder {
public:
    LockHolder(const std::string &path, short type) {
        // A write lock needs a descriptor open for writing.
        m_fd = ::open(path.c_str(), (type == F_WRLCK ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_start = kTagLockOffset;
        lock.l_len = 1;
        m_locked = m_fd >= 0 && ::fcntl(m_fd, F_OFD_SETLK, &lock) == 0;
    }
    ~LockHolder() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool locked() const { return m_locked; }

private:
    int m_fd = -1;
    bool m_locked = false;
};

class HeldLock : public testing::Test {
protected:
    void SetUp() override {
        m_path = (m_dir / "a.wav").string();
        test::WriteFileBytes(m_path, m_wave);
        WriteTag(m_path, "old");
        m_before = test::ReadFileBytes(m_path);
        m_previousWait = SetLockWait(std::chrono::milliseconds(150));
    }
    void TearDown() override { SetLockWait(m_previousWait); }

    test::TempDir m_dir;
    std::string m_path;
    Bytes m_wave = test::MakeWave();
    Bytes m_before;
    std::chrono::milliseconds m_previousWait{};
};

TEST_F(HeldLock, AReaderHoldingItMakesWritesFailNotHang) {
    const LockHolder reader(m_path, F_RDLCK);
    ASSERT_TRUE(reader.locked());
    BeepCounter beeps;
    WriteTag(m_path, "new");
    EXPECT_EQ(beeps.count(), 2);
    const Result<Ok> set = TryWriteTag(m_path, "new");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().code, Errc::kLocked);
    EXPECT_EQ(set.error().Message(), "locked by another program");
    EXPECT_EQ(RemoveProfileSection(m_path, "Sondrix").error().code, Errc::kLocked);
    EXPECT_EQ(test::ReadFileBytes(m_path), m_before);
    // Readers share the lock.
    EXPECT_EQ(ReadTag(m_path, "").text, "old");
}

TEST_F(HeldLock, AWriterHoldingItMakesReadsGiveTheDefault) {
    const LockHolder writer(m_path, F_WRLCK);
    ASSERT_TRUE(writer.locked());
    EXPECT_EQ(ReadTag(m_path, "dflt").text, "dflt");
    EXPECT_EQ(TryReadTag(m_path, "").error().code, Errc::kLocked);
}

// A lock call that a signal interrupts every time still gives up when the wait is over. Past
// a bound far beyond that wait the fake fails the call another way, so a store that never
// stops trying ends with the wrong error instead of hanging the test.
TEST_F(HeldLock, SignalsWithoutEndDoNotDrawOutTheWait) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const auto bound = std::chrono::seconds(20);
    long calls = 0;
    FileIo io = SystemFileIo();
    io.fcntl = [&](int, int, struct flock *) {
        ++calls;
        errno = Clock::now() - start < bound ? EINTR : ENOLCK;
        return -1;
    };
    const ScopedFileIo scoped(io);
    const Result<Ok> set = TryWriteTag(m_path, "new");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().code, Errc::kLocked);
    EXPECT_GT(calls, 1);  // an interrupted call is tried again
    EXPECT_EQ(TryReadTag(m_path, "").error().code, Errc::kLocked);
    EXPECT_EQ(test::ReadFileBytes(m_path), m_before);
}

// Someone who does not take the lock cuts the file between the size the store took and its
// reads: the store says so, not that the disk failed.
TEST(ChangedWhileRead, AFileCutDuringTheReadIsNamedSo) {
    test::TempDir dir;
    const std::string path = (dir / "a.wav").string();
    test::WriteFileBytes(path, test::MakeWave());
    ASSERT_TRUE(TryWriteTag(path, "old"));
    FileIo io = SystemFileIo();
    const FileIo system = io;
    io.pread = [&](int fd, void *buf, std::size_t n, off_t off) {
        EXPECT_EQ(::truncate(path.c_str(), 40), 0);
        return system.pread(fd, buf, n, off);
    };
    const ScopedFileIo scoped(io);
    const Result<Tag> read = TryReadTag(path, "");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, Errc::kChangedWhileRead);
    EXPECT_EQ(read.error().Message(), "the file changed while it was read");
    test::WriteFileBytes(path, test::MakeWave());
    const Result<Ok> set = TryWriteTag(path, "new");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().code, Errc::kChangedWhileRead);
}

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Kernel pseudo files report themselves as regular files; a write there is an order to the
// kernel. The thread's own name is one that may be written without harm.
TEST(PseudoFiles, AreRefusedBeforeAnythingIsWritten) {
    const std::string comm = "/proc/thread-self/comm";
    const std::string before = ReadAll(comm);
    ASSERT_FALSE(before.empty());
    const Result<Ok> set = TryWriteTag(comm, "hello");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().code, Errc::kNotRegularFile);
    EXPECT_EQ(RemoveProfileSection(comm, "Sondrix").error().code, Errc::kNotRegularFile);
    EXPECT_EQ(ReadAll(comm), before);
}

struct FileSystemRow {
    const char *name;
    unsigned long type;  // statfs f_type
    bool writable;
};

class FileSystemType : public testing::TestWithParam<FileSystemRow> {};

// Every kernel file system a write is refused on, told by its type alone; ordinary disks pass.
TEST_P(FileSystemType, DecidesWhetherAWriteIsTried) {
    test::TempDir dir;
    const std::string path = (dir / "a.wav").string();
    const Bytes wave = test::MakeWave();
    test::WriteFileBytes(path, wave);
    FileIo io = SystemFileIo();
    io.fstatfs = [](int, struct statfs *fs) {
        *fs = {};
        fs->f_type = static_cast<decltype(fs->f_type)>(GetParam().type);
        return 0;
    };
    const ScopedFileIo scoped(io);
    const Result<Ok> set = TryWriteTag(path, "new");
    if (GetParam().writable) {
        EXPECT_TRUE(set);
        EXPECT_EQ(ReadTag(path, "").text, "new");
        return;
    }
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().code, Errc::kNotRegularFile);
    EXPECT_EQ(test::ReadFileBytes(path), wave);
}

INSTANTIATE_TEST_SUITE_P(
    Types, FileSystemType,
    testing::Values(
        FileSystemRow{"Proc", 0x9fa0, false}, FileSystemRow{"Sysfs", 0x62656572, false},
        FileSystemRow{"Debugfs", 0x64626720, false}, FileSystemRow{"Tracefs", 0x74726163, false},
        FileSystemRow{"Cgroup2", 0x63677270, false}, FileSystemRow{"Fusectl", 0x65735543, false},
        FileSystemRow{"Configfs", 0x62656570, false}, FileSystemRow{"Hugetlbfs", 0x958458f6, false},
        FileSystemRow{"Mqueue", 0x19800202, false}, FileSystemRow{"Ext4", 0xef53, true},
        FileSystemRow{"Tmpfs", 0x01021994, true}, FileSystemRow{"Fuse", 0x65735546, true}),
    [](const auto &row) { return std::string(row.param.name); });

// The same on real mounts, made in a private mount and IPC namespace so that nothing of the
// machine's own changes: a file there is regular, and the store still never writes to it.
class PseudoMount : public testing::TestWithParam<const char *> {};

TEST_P(PseudoMount, RefusesAWriteToARealFile) {
    test::TempDir dir;
    const std::string mountPoint = dir.path().string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 2: this machine may not make namespaces or mount this file system (skipped).
        if (unshare(CLONE_NEWNS | CLONE_NEWIPC) != 0
            || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount("none", mountPoint.c_str(), GetParam(), 0, nullptr) != 0)
            _exit(2);
        const std::string file = mountPoint + "/a.wav";
        const int fd = ::open(file.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        struct stat before {};
        if (fd < 0 || ::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode))
            _exit(3);
        ::close(fd);
        const Result<Ok> set = TryWriteTag(file, "new");
        struct stat after {};
        const bool unchanged = ::stat(file.c_str(), &after) == 0 && after.st_size == before.st_size
                               && after.st_mtim.tv_sec == before.st_mtim.tv_sec
                               && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
        _exit(!set && set.error().code == Errc::kNotRegularFile && unchanged ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "cannot mount " << GetParam() << " in a private namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no regular file could be made there";
}

INSTANTIATE_TEST_SUITE_P(Mounts, PseudoMount, testing::Values("mqueue", "hugetlbfs"),
                         [](const auto &row) { return std::string(row.param); });

struct ErrnoCase {
    const char *name;
    int err;
    Errc code;
    const char *message;
};

class Errno : public testing::TestWithParam<ErrnoCase> {};

// What the system says on open becomes one plain message.
TEST_P(Errno, BecomesOneMessage) {
    const ErrnoCase &c = GetParam();
    test::TempDir dir;
    const std::string path = (dir / "a.wav").string();
    test::WriteFileBytes(path, test::MakeWave());
    test::RecordingIo io(
        [&](const test::Call &call, int) { return call.name == "open" ? c.err : 0; });
    const ScopedFileIo scoped(io.Table());
    const Result<Ok> set = TryWriteTag(path, "t");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().code, c.code);
    EXPECT_EQ(set.error().Message(), c.message);
    EXPECT_EQ(TryReadTag(path, "").error().Message(), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Open, Errno,
    testing::Values(
        ErrnoCase{"ReadOnly", EROFS, Errc::kReadOnly, "read-only file system"},
        ErrnoCase{"NameTooLong", ENAMETOOLONG, Errc::kNameTooLong, "file name too long"},
        ErrnoCase{"Loop", ELOOP, Errc::kSymlinkLoop, "too many levels of symbolic links"},
        ErrnoCase{"Io", EIO, Errc::kIo, "input/output error"},
        ErrnoCase{"Denied", EACCES, Errc::kAccessDenied, "permission denied"}),
    [](const auto &row) { return std::string(row.param.name); });

}  // namespace
}  // namespace sondrix
