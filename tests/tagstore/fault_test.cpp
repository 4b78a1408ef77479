// Failures injected through the I/O table: a failed write leaves the file byte for byte as it
// was, a kill at any call leaves the old or the new tag, and reads touch no sample data.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "helpers.h"
#include "sondrix/file_io.h"
#include "sondrix/profile_file.h"
#include "sondrix/tagstore.h"

namespace sondrix {
namespace {

using test::Bytes;
using test::Call;
using test::RecordingIo;

// The writes every fault is tried on: each starts from `before` and stores or removes.
struct Scenario {
    const char *name;
    std::string before;  // appended to the wave
    std::function<Result<Ok>(const std::string &)> write;
    std::string afterText;              // the tag text once the write is done ("" when removed)
    std::function<Bytes()> start = {};  // the whole start file, instead of the wave + `before`
};

Result<Ok> Remove(const std::string &path) {
    Result<bool> r = RemoveProfileSection(path, "Sondrix");
    if (!r)
        return r.error();
    return Ok{};
}

const std::string kId3 = test::AsString(test::Id3v1Block("song"));

// A copy cut inside its data chunk, with an ID3v1 block, after its first write: zero bytes fill
// the cut before the section, and removing the section moves the block back over them.
Bytes FilledCutCopy() {
    test::TempDir dir;
    const std::string path = (dir / "cut.wav").string();
    test::WriteFileBytes(path, test::CutThenId3v1(test::MakeWave(), 300));
    EXPECT_TRUE(SetProfileString(path, "Sondrix", "Text", "old"));
    return test::ReadFileBytes(path);
}

Bytes StartFile(const Scenario &s) {
    return s.start ? s.start() : test::Concat(test::MakeWave(), test::ToBytes(s.before));
}

std::vector<Scenario> Scenarios() {
    auto set = [](const char *text) {
        return
            [text](const std::string &p) { return SetProfileString(p, "Sondrix", "Text", text); };
    };
    return {
        {"NewSection", "", set("new text"), "new text"},
        {"Grow", "\r\n[Sondrix]\r\nText=old\r\nVersion=1.00\r\n", set("a much longer new text"),
         "a much longer new text"},
        {"Shrink", "\r\n[Sondrix]\r\nText=a much longer old text\r\nVersion=1.00\r\n", set("new"),
         "new"},
        {"GrowBeforeId3", "\r\n[Sondrix]\r\nText=old\r\n" + kId3, set("a much longer new text"),
         "a much longer new text"},
        {"Remove", "\r\n[Sondrix]\r\nText=old\r\nVersion=1.00\r\n", Remove, ""},
        {"RemoveFillBeforeId3", "", Remove, "", FilledCutCopy},
    };
}

struct FaultCase {
    const char *name;
    const char *call;
    int nth;  // which call of that name fails, counting from 0
    int err;
    Errc code;
    std::size_t maxWrite = 0;  // short writes of at most this many bytes
};

class Faults : public testing::TestWithParam<FaultCase> {};

TEST_P(Faults, FailedWriteLeavesFileAsItWas) {
    const FaultCase &f = GetParam();
    for (const Scenario &s : Scenarios()) {
        SCOPED_TRACE(s.name);
        test::TempDir dir;
        const std::string path = (dir / "a.wav").string();
        const Bytes before = StartFile(s);
        test::WriteFileBytes(path, before);

        RecordingIo io(
            [&](const Call &c, int nth) { return c.name == f.call && nth == f.nth ? f.err : 0; });
        io.LimitWrites(f.maxWrite);
        Result<Ok> result = Ok{};
        {
            ScopedFileIo scoped(io.Table());
            result = s.write(path);
        }
        const bool reached = static_cast<int>(io.CallsNamed(f.call).size()) > f.nth;
        if (!reached) {
            // This write never makes that call (a shrinking tail needs no space): it succeeds.
            EXPECT_TRUE(result);
            EXPECT_EQ(ReadTag(path, "").text, s.afterText);
            continue;
        }
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, f.code);
        EXPECT_EQ(result.error().osError, f.err);
        EXPECT_EQ(result.error().path, path);
        EXPECT_EQ(test::ReadFileBytes(path), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, Faults,
    testing::Values(FaultCase{"OpenDenied", "open", 0, EACCES, Errc::kAccessDenied},
                    FaultCase{"FstatFails", "fstat", 0, EIO, Errc::kIo},
                    FaultCase{"LockFails", "fcntl", 0, ENOLCK, Errc::kIo},
                    FaultCase{"FirstReadFails", "pread", 0, EIO, Errc::kIo},
                    FaultCase{"SecondReadFails", "pread", 1, EIO, Errc::kIo},
                    FaultCase{"NoSpaceToReserve", "fallocate", 0, ENOSPC, Errc::kNoSpace},
                    FaultCase{"FirstWriteNoSpace", "pwrite", 0, ENOSPC, Errc::kNoSpace},
                    FaultCase{"SecondWriteFails", "pwrite", 1, EIO, Errc::kIo},
                    FaultCase{"ThirdWriteFails", "pwrite", 2, EIO, Errc::kIo},
                    FaultCase{"FourthWriteFails", "pwrite", 3, EIO, Errc::kIo},
                    FaultCase{"ShortWritesThenNoSpace", "pwrite", 4, ENOSPC, Errc::kNoSpace, 3},
                    FaultCase{"FirstSyncFails", "fsync", 0, EIO, Errc::kIo},
                    FaultCase{"SecondSyncFails", "fsync", 1, EIO, Errc::kIo},
                    FaultCase{"LastSyncFails", "fsync", 2, EIO, Errc::kIo},
                    FaultCase{"TruncateFails", "ftruncate", 0, EIO, Errc::kIo}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(FaultsBeep, FailedProfileWriteBeepsOnce) {
    test::TempDir dir;
    const std::string path = (dir / "a.wav").string();
    test::WriteFileBytes(path, test::MakeWave());
    int beeps = 0;
    SetBeepHandler([&] { ++beeps; });
    RecordingIo io([](const Call &c, int) { return c.name == "fsync" ? EIO : 0; });
    {
        ScopedFileIo scoped(io.Table());
        EXPECT_EQ(WriteProfileValue("Sondrix", "Text", "t", path), kFalse);
    }
    SetBeepHandler({});
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(test::ReadFileBytes(path), test::MakeWave());
}

// Short writes, interrupted calls and a file system without fallocate still store the text.
TEST(FaultsRecovered, ShortWritesInterruptsAndNoFallocate) {
    for (const Scenario &s : Scenarios()) {
        SCOPED_TRACE(s.name);
        test::TempDir dir;
        const std::string path = (dir / "a.wav").string();
        test::WriteFileBytes(path, StartFile(s));
        RecordingIo io([](const Call &c, int nth) {
            if (c.name == "fallocate")
                return EOPNOTSUPP;
            return nth == 0 && (c.name == "pwrite" || c.name == "fcntl" || c.name == "pread")
                       ? EINTR
                       : 0;
        });
        io.LimitWrites(2);
        {
            ScopedFileIo scoped(io.Table());
            EXPECT_TRUE(s.write(path));
        }
        EXPECT_EQ(ReadTag(path, "").text, s.afterText);
    }
}

// Reads take a block from each end of the file and the chunk headers between, never the
// sample data in the middle; writes start after the audio.
TEST(Cost, NoSampleDataIsReadOrWritten) {
    test::TempDir dir;
    const std::string path = (dir / "big.wav").string();
    const Bytes pcm(2 << 20, 0x5A);
    const Bytes wave = test::MakeWave({.pcm = pcm});
    constexpr std::uint64_t kBlock = 4096;
    test::WriteFileBytes(path, test::Concat(wave, test::ToBytes("\r\n[Sondrix]\r\nText=t\r\n")));

    RecordingIo io;
    {
        ScopedFileIo scoped(io.Table());
        EXPECT_EQ(ReadTag(path, "").text, "t");
        WriteTag(path, "a longer text");
        EXPECT_TRUE(RemoveProfileSection(path, "Sondrix").value());
    }
    std::uint64_t bytesRead = 0;
    for (const Call &c : io.CallsNamed("pread")) {
        bytesRead += c.count;
        EXPECT_TRUE(c.offset + c.count <= kBlock || c.offset + 2 * kBlock >= wave.size())
            << "read " << c.count << " bytes at " << c.offset;
    }
    // Four opens (the tag read, a write of each key, the removal), each two blocks and a few
    // headers; each key write reads both ends once more to check what it would leave.
    EXPECT_LE(bytesRead, 6 * (2 * kBlock + 1024));
    for (const char *name : {"pwrite", "ftruncate", "fallocate"}) {
        for (const Call &c : io.CallsNamed(name))
            EXPECT_GE(c.offset, wave.size()) << name;
    }
    EXPECT_EQ(test::ReadFileBytes(path), wave);
}

// The locks that make concurrent use safe: open-file-description locks beyond any data, on
// descriptors that started programs do not inherit; nothing is ever created.
TEST(Locks, OpenFileDescriptionLocksOnCloseOnExecDescriptors) {
    test::TempDir dir;
    const std::string path = (dir / "a.wav").string();
    test::WriteFileBytes(path, test::MakeWave());
    RecordingIo io;
    {
        ScopedFileIo scoped(io.Table());
        WriteTag(path, "t");
        ReadTag(path, "");
    }
    for (const Call &c : io.CallsNamed("open")) {
        EXPECT_TRUE(c.flags & O_CLOEXEC);
        EXPECT_FALSE(c.flags & O_CREAT);
    }
    std::vector<int> types;
    for (const Call &c : io.CallsNamed("fcntl")) {
        // Never the waiting form: a lock held by another reader must not hang us.
        EXPECT_EQ(c.flags & 0xFFFF, F_OFD_SETLK);
        EXPECT_GE(c.offset, std::uint64_t{1} << 40);
        types.push_back(c.flags >> 16);
    }
    // One tag write of both keys, then one tag read, which takes both keys under one lock.
    EXPECT_EQ(types, (std::vector<int>{F_WRLCK, F_RDLCK}));
}

// A child process dies before its k-th changing call (pwrite, ftruncate, fsync); for every k
// the file is the old one or the new one, byte for byte, and the next write works.
TEST(Kill, BeforeEveryCallTheFileIsOldOrNew) {
    for (const Scenario &s : Scenarios()) {
        SCOPED_TRACE(s.name);
        const Bytes before = test::Concat(test::MakeWave(), test::ToBytes(s.before));
        test::TempDir dir;
        const std::string path = (dir / "a.wav").string();
        test::WriteFileBytes(path, before);
        ASSERT_TRUE(s.write(path));
        const Bytes after = test::ReadFileBytes(path);
        bool completed = false;
        for (int k = 0; k < 16 && !completed; ++k) {
            test::WriteFileBytes(path, before);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                auto calls = std::make_shared<int>(0);
                auto gate = [calls, k] {
                    if ((*calls)++ == k)
                        _exit(1);
                };
                FileIo sys = SystemFileIo();
                FileIo io = sys;
                io.pwrite = [=](int fd, const void *buf, std::size_t n, off_t off) {
                    gate();
                    return sys.pwrite(fd, buf, n, off);
                };
                io.ftruncate = [=](int fd, off_t len) {
                    gate();
                    return sys.ftruncate(fd, len);
                };
                io.fsync = [=](int fd) {
                    gate();
                    return sys.fsync(fd);
                };
                SetFileIo(io);
                _exit(s.write(path) ? 0 : 2);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_NE(WEXITSTATUS(status), 2);
            completed = WEXITSTATUS(status) == 0;
            const Bytes now = test::ReadFileBytes(path);
            EXPECT_TRUE(now == before || now == after) << "killed before call " << k;
            ASSERT_TRUE(SetProfileString(path, "Sondrix", "Text", "later"));
            EXPECT_EQ(ReadTag(path, "").text, "later");
        }
        EXPECT_TRUE(completed);
    }
}

}  // namespace
}  // namespace sondrix
