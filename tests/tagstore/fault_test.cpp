// Failures injected through the I/O table: a failed write leaves the file byte for byte as it
// was, a kill at any call leaves the old or the new tag, and reads touch no sample data.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "helpers.h"
#include "sondrix/file_io.h"
#include "sondrix/other_fields.h"
#include "sondrix/profile_file.h"
#include "sondrix/riff_layout.h"
#include "sondrix/tagstore.h"

namespace sondrix {
namespace {

using test::Bytes;
using test::Call;
using test::RecordingIo;

// What a write reports: its result, and the beeps it sounded.
struct Outcome {
    Result<Ok> result = Ok{};
    int beeps = 0;
};

// The writes every fault is tried on: each starts from `start()` and stores or removes.
struct Scenario {
    const char *name;
    std::function<Bytes()> start;
    std::function<Result<Ok>(const std::string &)> write;
    Tag after;  // what ReadTag(path, "") gives once the write is done
    // WriteTag tells its caller nothing: a failure shows only as a beep per key not stored.
    bool beepsOnly = false;
    // Removing a section that a trailer follows writes the trailer's copy where the file is to
    // end, then cuts the file; no call takes bytes out of the middle of a file, so a kill
    // between the two leaves old bytes between the copy and the trailer, which still closes
    // the file, and the tag reads as before or as removed.
    bool killMaySplit = false;
    // A mirror writes its fields in place, its tail and the RIFF size in separate calls: a
    // kill between them leaves the tag as before or as after, the audio where it was.
    bool mirror = false;
    // Lines of another section after ours move with a gap of blanks: a kill between two of
    // those writes leaves the tag as before or as after, the other lines whole, and the gap,
    // which a later write leaves where it is.
    bool movesLines = false;
};

// The tag text of a file held in memory.
std::string ReadTagOf(const Bytes &file) {
    test::TempDir dir;
    const std::string path = (dir / "of.wav").string();
    test::WriteFileBytes(path, file);
    return ReadTag(path, "").text;
}

Outcome RunWrite(const Scenario &s, const std::string &path) {
    const test::BeepCounter beeps;
    Outcome out;
    out.result = s.write(path);
    out.beeps = beeps.count();
    return out;
}

// Whether the write stored everything it was asked to.
bool Succeeded(const Scenario &s, const Outcome &out) {
    return s.beepsOnly ? out.beeps == 0 : out.result.ok();
}

Result<Ok> Remove(const std::string &path) {
    Result<bool> r = RemoveProfileSection(path, "Sondrix");
    if (!r)
        return r.error();
    return Ok{};
}

const std::string kId3 = test::AsString(test::Id3v1Block("song"));
// Another program's section after ours.
const std::string kOtherLines = "[Other]\r\nKey1=one\r\nKey2=two\r\nKey3=three\r\n";

// `file` without its lines of nothing but blanks (each with its CR LF).
std::string WithoutBlankLines(const Bytes &file) {
    const std::string bytes = test::AsString(file);
    std::string kept;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t end = bytes.find("\r\n", pos);
        const std::size_t next = end == std::string::npos ? bytes.size() : end + 2;
        const std::string_view line = std::string_view(bytes).substr(pos, next - pos);
        const bool blanks = line.size() > 2 && line.find_first_not_of(' ') == line.size() - 2
                            && line.ends_with("\r\n");
        if (!blanks)
            kept += line;
        pos = next;
    }
    return kept;
}

std::function<Bytes()> WaveThen(const std::string &after) {
    return [after] { return test::Concat(test::MakeWave(), test::ToBytes(after)); };
}

WriteOptions MirrorAll() {
    WriteOptions options;
    options.mirror.fields.fill(true);
    options.mirror.fields[static_cast<std::size_t>(fields::Field::kInfoTitle)] = false;
    return options;
}

// A bext before the audio, a LIST after it that holds only a title, and a tag.
Bytes MirrorLayout() {
    test::WaveShape shape;
    shape.chunksBeforeData = {{"bext", test::BextBody("")}};
    shape.extraChunks = {{"LIST", test::InfoListBody({{"INAM", "title"}})}};
    shape.trailer = test::ToBytes("\r\n[Sondrix]\r\nText=old\r\nVersion=1.00\r\n");
    return test::MakeWave(shape);
}

// `wave` tagged and mirrored into every field.
Bytes Mirrored(const Bytes &wave) {
    test::TempDir dir;
    const std::string path = (dir / "m.wav").string();
    test::WriteFileBytes(path, wave);
    EXPECT_TRUE(TryWriteTag(path, "old text", MirrorAll()));
    return test::ReadFileBytes(path);
}

Result<Ok> ClearMirrored(const std::string &path) {
    Result<bool> r = TryClearTag(path, MirrorAll());
    if (!r)
        return r.error();
    return Ok{};
}

// A copy cut inside its data chunk, with an ID3v1 block, after its first write: zero bytes fill
// the cut before the section, and removing the section moves the block back over them.
Bytes FilledCutCopy() {
    test::TempDir dir;
    const std::string path = (dir / "cut.wav").string();
    test::WriteFileBytes(path, test::CutThenId3v1(test::MakeWave(), 300));
    EXPECT_TRUE(SetProfileString(path, "Sondrix", "Text", "old"));
    return test::ReadFileBytes(path);
}

// What a removal of `start`'s tag killed right before its cut leaves.
Bytes KilledBeforeCut(const Bytes &start) {
    test::TempDir dir;
    const std::string path = (dir / "killed.wav").string();
    test::WriteFileBytes(path, start);
    const pid_t child = fork();
    if (child == 0) {
        FileIo io = SystemFileIo();
        io.ftruncate = [](int, off_t) -> int { _exit(0); };
        SetFileIo(io);
        RemoveProfileSection(path, "Sondrix");
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the removal made no cut";
    return test::ReadFileBytes(path);
}

const std::vector<Scenario> &Scenarios() {
    auto set = [](const char *text) {
        return
            [text](const std::string &p) { return SetProfileString(p, "Sondrix", "Text", text); };
    };
    auto tag = [](const char *text) {
        return [text](const std::string &p) -> Result<Ok> {
            WriteTag(p, text);
            return Ok{};
        };
    };
    auto tryTag = [](const char *text) {
        return [text](const std::string &p) { return TryWriteTag(p, text); };
    };
    auto mirrorTag = [](const char *text) {
        return [text](const std::string &p) { return TryWriteTag(p, text, MirrorAll()); };
    };
    static const std::vector<Scenario> scenarios = {
        {"NewSection", WaveThen(""), set("new text"), {"new text", ""}},
        {"Grow",
         WaveThen("\r\n[Sondrix]\r\nText=old\r\nVersion=1.00\r\n"),
         set("a much longer new text"),
         {"a much longer new text", "1.00"}},
        {"Shrink",
         WaveThen("\r\n[Sondrix]\r\nText=a much longer old text\r\nVersion=1.00\r\n"),
         set("new"),
         {"new", "1.00"}},
        {"GrowBeforeId3",
         WaveThen("\r\n[Sondrix]\r\nText=old\r\n" + kId3),
         set("a much longer new text"),
         {"a much longer new text", ""}},
        {"Remove", WaveThen("\r\n[Sondrix]\r\nText=old\r\nVersion=1.00\r\n"), Remove, {"", ""}},
        {"RemoveFillBeforeId3", FilledCutCopy, Remove, {"", ""}, false, true},
        // The trailer's copy over the fill, zeros after it, the section and the trailer.
        {"RemoveAfterKilledRemoval",
         [] { return KilledBeforeCut(FilledCutCopy()); },
         Remove,
         {"", ""},
         false,
         true},
        // A section shorter than the trailer: the trailer's copy is appended first.
        {"RemoveBeforeId3",
         WaveThen("\r\n[Sondrix]\r\nText=old\r\nVersion=1.00\r\n" + kId3),
         Remove,
         {"", ""},
         false,
         true},
        {"TagAfterKilledRemoval",
         [] {
             return KilledBeforeCut(test::ToBytes(test::AsString(test::MakeWave())
                                                  + "\r\n[Sondrix]\r\nText=old\r\n"
                                                  + "Version=1.00\r\n" + kId3));
         },
         tryTag("new"),
         {"new", "1.00"},
         false,
         true},
        {"RemoveBeforeOtherLines",
         WaveThen("\r\n[Sondrix]\r\nText=old\r\nVersion=1.00\r\n" + kOtherLines),
         Remove,
         {"", ""},
         false,
         false,
         false,
         true},
        {"TagUntagged", WaveThen(""), tag("new text"), {"new text", "1.00"}, true},
        {"TryTagUntagged", WaveThen(""), tryTag("new text"), {"new text", "1.00"}},
        // An older version: a write of only the text would leave it beside the new text.
        {"TagOverOlderVersion",
         WaveThen("\r\n[Sondrix]\r\nText=a much longer old text\r\nVersion=0.90\r\n"),
         tag("new"),
         {"new", "1.00"},
         true},
        {"TryTagOverOlderVersion",
         WaveThen("\r\n[Sondrix]\r\nText=a much longer old text\r\nVersion=0.90\r\n"),
         tryTag("new"),
         {"new", "1.00"},
         false,
         true},
        // A mirror adds its chunks after the audio, then the RIFF size follows.
        {"MirrorAddsChunks",
         [] { return test::MakeWave(); },
         mirrorTag("new text"),
         {"new text", "1.00"},
         false,
         false,
         true},
        // A bext kept in place, a LIST after the audio written anew, an iXML added.
        {"MirrorInPlaceAndAfterTheAudio",
         MirrorLayout,
         mirrorTag("a much longer new text"),
         {"a much longer new text", "1.00"},
         false,
         false,
         true},
        // Its clear: the RIFF size first, then the chunks and the section cut away.
        {"MirrorCleared",
         [] { return Mirrored(test::MakeWave()); },
         ClearMirrored,
         {"", ""},
         false,
         false,
         true},
    };
    return scenarios;
}

// A way of failing one kind of call, tried on every call of that kind a clean run makes.
struct FaultKind {
    const char *name;
    const char *call;
    int err;
    Errc code;
    std::size_t maxWrite = 0;  // every pwrite moves at most this many bytes (0: no limit)
    int firstNth = 0;          // calls of that kind before this one are let through
};

const std::vector<FaultKind> &FaultKinds() {
    static const std::vector<FaultKind> kinds = {
        {"StatFails", "fstatat", EIO, Errc::kIo},
        {"OpenDenied", "open", EACCES, Errc::kAccessDenied},
        {"FstatFails", "fstat", EIO, Errc::kIo},
        {"LockFails", "fcntl", ENOLCK, Errc::kIo},
        {"ReadFails", "pread", EIO, Errc::kIo},
        {"NoSpaceToReserve", "fallocate", ENOSPC, Errc::kNoSpace},
        {"WriteNoSpace", "pwrite", ENOSPC, Errc::kNoSpace},
        {"WriteFails", "pwrite", EIO, Errc::kIo},
        // Some bytes already landed by short writes before the disk fills up.
        {"ShortWritesThenNoSpace", "pwrite", ENOSPC, Errc::kNoSpace, 3, 1},
        {"SyncFails", "fsync", EIO, Errc::kIo},
        {"SyncNoSpace", "fsync", ENOSPC, Errc::kNoSpace},
        {"TruncateFails", "ftruncate", EIO, Errc::kIo},
    };
    return kinds;
}

// The calls a run of `s` makes when nothing fails.
std::vector<Call> CleanRunCalls(const Scenario &s, std::size_t maxWrite, Outcome *outcome = nullptr,
                                Tag *after = nullptr) {
    test::TempDir dir;
    const std::string path = (dir / "a.wav").string();
    test::WriteFileBytes(path, s.start());
    RecordingIo io;
    io.LimitWrites(maxWrite);
    Outcome out;
    {
        ScopedFileIo scoped(io.Table());
        out = RunWrite(s, path);
    }
    if (outcome)
        *outcome = out;
    if (after)
        *after = ReadTag(path, "");
    return io.calls();
}

// One fault point: the `nth` call named `kind.call` in a run of scenario `scenario` fails.
struct FaultRow {
    std::string name;
    std::size_t scenario = 0;
    std::size_t kind = 0;
    int nth = 0;
};

// Every call a clean run of each scenario makes, failed in every way that kind of call can
// fail: no row names a call the write never makes.
std::vector<FaultRow> FaultRows() {
    std::vector<FaultRow> rows;
    for (std::size_t si = 0; si < Scenarios().size(); ++si) {
        std::map<std::size_t, std::vector<Call>> runs;  // by the short-write limit
        for (std::size_t ki = 0; ki < FaultKinds().size(); ++ki) {
            const FaultKind &k = FaultKinds()[ki];
            if (!runs.count(k.maxWrite))
                runs[k.maxWrite] = CleanRunCalls(Scenarios()[si], k.maxWrite);
            int nth = 0;
            for (const Call &c : runs[k.maxWrite]) {
                if (c.name != k.call)
                    continue;
                if (nth >= k.firstNth) {
                    rows.push_back({std::string(Scenarios()[si].name) + "_" + k.name + "_"
                                        + std::to_string(nth),
                                    si, ki, nth});
                }
                ++nth;
            }
        }
    }
    return rows;
}

class Faults : public testing::TestWithParam<FaultRow> {};

TEST_P(Faults, FailedWriteLeavesFileAsItWas) {
    const Scenario &s = Scenarios()[GetParam().scenario];
    const FaultKind &f = FaultKinds()[GetParam().kind];
    const int failAt = GetParam().nth;
    test::TempDir dir;
    const std::string path = (dir / "a.wav").string();
    const Bytes before = s.start();
    test::WriteFileBytes(path, before);

    int injected = 0;
    RecordingIo io([&](const Call &c, int nth) {
        if (c.name != f.call || nth != failAt)
            return 0;
        ++injected;
        return f.err;
    });
    io.LimitWrites(f.maxWrite);
    Outcome out;
    {
        ScopedFileIo scoped(io.Table());
        out = RunWrite(s, path);
    }
    ASSERT_EQ(injected, 1) << "the run never made call " << failAt << " of " << f.call;
    EXPECT_EQ(test::ReadFileBytes(path), before);
    if (s.beepsOnly) {
        EXPECT_EQ(out.beeps, 2) << "one beep for each key not stored";
        return;
    }
    ASSERT_FALSE(out.result);
    EXPECT_EQ(out.result.error().code, f.code);
    EXPECT_EQ(out.result.error().osError, f.err);
    EXPECT_EQ(out.result.error().path, path);
}

INSTANTIATE_TEST_SUITE_P(CleanRunCalls, Faults, testing::ValuesIn(FaultRows()),
                         [](const auto &row) { return row.param.name; });

// The rows above come from clean runs: those runs must store what they should, and every
// fault kind must find a call to fail in some scenario, or the table has lost what it tests.
TEST(FaultRows, CleanRunsSucceedAndEveryKindIsReached) {
    for (const Scenario &s : Scenarios()) {
        SCOPED_TRACE(s.name);
        Outcome out;
        Tag after;
        CleanRunCalls(s, 0, &out, &after);
        EXPECT_TRUE(Succeeded(s, out));
        EXPECT_EQ(after.text, s.after.text);
        EXPECT_EQ(after.version, s.after.version);
    }
    const std::vector<FaultRow> rows = FaultRows();
    for (std::size_t ki = 0; ki < FaultKinds().size(); ++ki) {
        EXPECT_TRUE(
            std::any_of(rows.begin(), rows.end(), [ki](const FaultRow &r) { return r.kind == ki; }))
            << FaultKinds()[ki].name << " fails no call of any scenario";
    }
}

TEST(FaultsBeep, FailedProfileWriteBeepsOnce) {
    test::TempDir dir;
    const std::string path = (dir / "a.wav").string();
    test::WriteFileBytes(path, test::MakeWave());
    const test::BeepCounter beeps;
    RecordingIo io([](const Call &c, int) { return c.name == "fsync" ? EIO : 0; });
    {
        ScopedFileIo scoped(io.Table());
        EXPECT_EQ(WriteProfileValue("Sondrix", "Text", "t", path), kFalse);
    }
    EXPECT_EQ(beeps.count(), 1);
    EXPECT_EQ(test::ReadFileBytes(path), test::MakeWave());
}

// Short writes, interrupted calls and a file system without fallocate still store the text.
TEST(FaultsRecovered, ShortWritesInterruptsAndNoFallocate) {
    for (const Scenario &s : Scenarios()) {
        SCOPED_TRACE(s.name);
        test::TempDir dir;
        const std::string path = (dir / "a.wav").string();
        test::WriteFileBytes(path, s.start());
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
            EXPECT_TRUE(Succeeded(s, RunWrite(s, path)));
        }
        const Tag after = ReadTag(path, "");
        EXPECT_EQ(after.text, s.after.text);
        EXPECT_EQ(after.version, s.after.version);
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

// A write reads each byte it needs once: the head and the tail, then the plan and its check
// from those bytes (on a share every read is a round trip), on small files and large ones.
TEST(Cost, AWriteReadsEachByteOnce) {
    const Bytes large = test::MakeWave({.pcm = Bytes(2 << 20, 0x5A)});
    const std::string section = "\r\n[Sondrix]\r\nText=old\r\nVersion=1.00\r\n";
    std::vector<std::pair<std::string, Bytes>> files;
    for (const Scenario &s : Scenarios())
        files.emplace_back(s.name, s.start());
    files.emplace_back("Large", large);
    files.emplace_back("LargeTagged", test::Concat(large, test::ToBytes(section)));
    const std::vector<std::pair<std::string, std::function<void(const std::string &)>>> writes = {
        {"set", [](const std::string &p) { EXPECT_TRUE(TryWriteTag(p, "a new text")); }},
        {"set wave only",
         [](const std::string &p) { EXPECT_TRUE(TryWriteTag(p, "new", {.waveOnly = true})); }},
        {"clear", [](const std::string &p) { RemoveProfileSection(p, "Sondrix"); }},
        {"set mirrored",
         [](const std::string &p) { EXPECT_TRUE(TryWriteTag(p, "a new text", MirrorAll())); }},
        {"clear mirrored", [](const std::string &p) { ClearMirrored(p); }}};
    for (const auto &[name, bytes] : files) {
        for (const auto &[what, write] : writes) {
            SCOPED_TRACE(std::string(name).append(", ").append(what));
            test::TempDir dir;
            const std::string path = (dir / "a.wav").string();
            test::WriteFileBytes(path, bytes);
            RecordingIo io;
            {
                ScopedFileIo scoped(io.Table());
                write(path);
            }
            std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
            for (const Call &c : io.CallsNamed("pread"))
                spans.emplace_back(c.offset, c.offset + c.count);
            std::sort(spans.begin(), spans.end());
            for (std::size_t i = 1; i < spans.size(); ++i) {
                EXPECT_LE(spans[i - 1].second, spans[i].first)
                    << "bytes " << spans[i].first << " to " << spans[i - 1].second << " read twice";
            }
        }
    }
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
    std::vector<std::pair<int, int>> locks;  // command, type
    for (const Call &c : io.CallsNamed("fcntl")) {
        // Never a waiting form: a lock held by another reader must not hang us.
        EXPECT_NE(c.flags & 0xFFFF, F_OFD_SETLKW);
        EXPECT_GE(c.offset, std::uint64_t{1} << 40);
        locks.emplace_back(c.flags & 0xFFFF, c.flags >> 16);
    }
    // One tag write of both keys (the gate, then the tag byte, both exclusive), then one tag
    // read, which finds the gate free and takes both keys under one shared lock.
    EXPECT_EQ(locks, (std::vector<std::pair<int, int>>{{F_OFD_SETLK, F_WRLCK},
                                                       {F_OFD_SETLK, F_WRLCK},
                                                       {F_OFD_GETLK, F_RDLCK},
                                                       {F_OFD_SETLK, F_RDLCK}}));
}

// A child process dies before its k-th changing call (pwrite, ftruncate, fsync); for every k
// the file is the old one or the new one, byte for byte, the same write run again leaves the
// new one, and another write works.
TEST(Kill, BeforeEveryCallTheFileIsOldOrNew) {
    for (const Scenario &s : Scenarios()) {
        SCOPED_TRACE(s.name);
        const Bytes before = s.start();
        test::TempDir dir;
        const std::string path = (dir / "a.wav").string();
        test::WriteFileBytes(path, before);
        ASSERT_TRUE(Succeeded(s, RunWrite(s, path)));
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
                _exit(Succeeded(s, RunWrite(s, path)) ? 0 : 2);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_NE(WEXITSTATUS(status), 2);
            completed = WEXITSTATUS(status) == 0;
            const Bytes now = test::ReadFileBytes(path);
            if (s.mirror && now != before && now != after) {
                const std::string text = ReadTag(path, "").text;
                EXPECT_TRUE(text == ReadTagOf(before) || text == s.after.text)
                    << "killed before call " << k;
                EXPECT_EQ(test::DataChunkOf(now), test::DataChunkOf(before))
                    << "killed before call " << k;
            } else if (s.movesLines && now != before && now != after) {
                // The old file or the new one with a line of blanks in it, and nothing else.
                const std::string seen = WithoutBlankLines(now);
                EXPECT_TRUE(seen == WithoutBlankLines(before) || seen == WithoutBlankLines(after))
                    << "killed before call " << k << " left " << now.size() << " bytes";
            } else if (s.killMaySplit && now != before && now != after) {
                // Still closing in the trailer, and the tag as before or as removed.
                const Bytes trailer(before.end() - 128, before.end());
                EXPECT_TRUE(now.size() > after.size()
                            && std::equal(trailer.begin(), trailer.end(), now.end() - 128))
                    << "killed before call " << k;
                const std::string text = ReadTag(path, "").text;
                EXPECT_TRUE(text == ReadTagOf(before) || text == s.after.text)
                    << "killed before call " << k;
            } else {
                EXPECT_TRUE(now == before || now == after) << "killed before call " << k;
            }
            // The same write again mends whatever the kill left (but a gap among moved lines).
            ASSERT_TRUE(Succeeded(s, RunWrite(s, path)));
            const Bytes rerun = test::ReadFileBytes(path);
            if (s.movesLines && now != before && now != after) {
                EXPECT_EQ(ReadTag(path, "").text, s.after.text) << "killed before call " << k;
            } else {
                EXPECT_TRUE(rerun == after) << "rerun after a kill before call " << k << " left "
                                            << rerun.size() << " bytes, not " << after.size();
            }
            test::WriteFileBytes(path, now);
            ASSERT_TRUE(SetProfileString(path, "Sondrix", "Text", "later"));
            EXPECT_EQ(ReadTag(path, "").text, "later");
            // A write after a killed removal finishes it: its own removal gives the removed file.
            if (s.killMaySplit && s.after.text.empty()) {
                ASSERT_TRUE(RemoveProfileSection(path, "Sondrix"));
                EXPECT_TRUE(test::ReadFileBytes(path) == after) << "killed before call " << k;
            }
        }
        EXPECT_TRUE(completed);
    }
}

}  // namespace
}  // namespace sondrix
