// A tag is written whole or not at all by the real sondrix-tag: on a full disk, while another
// process clears it, and when another file is renamed over the path mid-write.
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "harness_util.h"
#include "sondrix/profile_file.h"
#include "sondrix/tagstore.h"

namespace sondrix::harness {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int status = -1;  // exit status, or -1 when killed
    std::string output;
};

ToolRun Finish(Child &child, const fs::path &output) {
    const ChildEnd end = WaitChild(child);
    std::ifstream in(output);
    return {end.exited ? end.status : -1,
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
}

ToolRun Tool(const std::vector<std::string> &args, const fs::path &output) {
    std::vector<std::string> argv{SONDRIX_TAG_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    Child child = StartChild(argv, false, -1, output.string());
    return Finish(child, output);
}

// `sondrix-tag set TEXT FILE` slowed before each open, so that between the write of one key
// and the next, if there is one, another process gets the file; the trace tells when it has
// started writing.
Child SlowSet(const std::string &text, const fs::path &file, const fs::path &output) {
    return StartChild({SONDRIX_SLOWTAG_EXE, "set", text, file.string()}, true, 0, output.string(),
                      300'000);
}

TagPair ReadPair(const fs::path &file) {
    const auto values = GetProfileStrings(file.string(), kTagSection, {kTextKey, kVersionKey});
    EXPECT_TRUE(values.ok()) << file;
    return values.ok() ? TagPair{(*values)[0], (*values)[1]} : TagPair{};
}

// `file` holds `original` and no tag, or `original` followed by the whole tag `text`.
void ExpectWholeOrNone(const fs::path &file, const Bytes &original, const std::string &text) {
    const Bytes now = ReadAll(file);
    const TagPair pair = ReadPair(file);
    const TagPair whole{text, std::string(kTagVersion)};
    EXPECT_TRUE(pair == TagPair{} || pair == whole)
        << file << ": text " << pair.text.value_or("(none)") << ", version "
        << pair.version.value_or("(none)");
    if (pair == TagPair{})
        EXPECT_TRUE(now == original) << file << ": the file changed";
    else
        EXPECT_TRUE(now.size() > original.size()
                    && std::equal(original.begin(), original.end(), now.begin()))
            << file << ": the audio changed";
}

Bytes Wave(std::size_t fileSize, std::uint8_t fill) {
    test::WaveShape shape;
    shape.pcm = Bytes(fileSize - 44, fill);
    return test::MakeWave(shape);
}

TEST(WholeTag, ClearDuringSetLeavesNoVersionAlone) {
    test::TempDir dir;
    const fs::path file = dir / "a.wav";
    const Bytes original = Wave(2048, 0x21);
    test::WriteFileBytes(file, original);

    Child set = SlowSet("hello", file, dir / "set.out");
    ASSERT_TRUE(AwaitWriteCall(set, 1));
    const ToolRun clear = Tool({"clear", file.string()}, dir / "clear.out");
    const ToolRun setRun = Finish(set, dir / "set.out");
    EXPECT_EQ(setRun.status, 0) << setRun.output;
    EXPECT_EQ(clear.status, 0) << clear.output;
    ExpectWholeOrNone(file, original, "hello");
}

TEST(WholeTag, FileRenamedOverThePathDuringSetGetsNoHalfTag) {
    test::TempDir dir;
    const fs::path path = dir / "song.wav";
    const fs::path first = dir / "first.wav";  // a second name for the file set starts on
    const fs::path newcomer = dir / "newcomer.wav";
    const Bytes firstBytes = Wave(2048, 0x31);
    const Bytes newcomerBytes = Wave(3072, 0x42);
    test::WriteFileBytes(path, firstBytes);
    fs::create_hard_link(path, first);
    test::WriteFileBytes(newcomer, newcomerBytes);

    Child set = SlowSet("hello", path, dir / "set.out");
    ASSERT_TRUE(AwaitWriteCall(set, 1));
    fs::rename(newcomer, path);
    const ToolRun setRun = Finish(set, dir / "set.out");
    EXPECT_EQ(setRun.status, 0) << setRun.output;
    ExpectWholeOrNone(first, firstBytes, "hello");
    ExpectWholeOrNone(path, newcomerBytes, "hello");
}

// A tmpfs of 256 KiB mounted for the test, unmounted with the object.
class SmallTmpfs {
public:
    SmallTmpfs() {
        fs::create_directory(m_dir / "mnt");
        if (::mount("tmpfs", (m_dir / "mnt").c_str(), "tmpfs", 0, "size=256k") == 0)
            m_mounted = true;
        else
            m_error = std::strerror(errno);
    }
    ~SmallTmpfs() {
        if (m_mounted)
            ::umount2((m_dir / "mnt").c_str(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    const std::string &error() const { return m_error; }
    fs::path operator/(const std::string &name) const { return m_dir / "mnt" / name; }

private:
    test::TempDir m_dir;
    bool m_mounted = false;
    std::string m_error;
};

// Fills the file system of `path` up to its last block.
void FillUp(const fs::path &path) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);
    const std::vector<char> block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    std::fclose(f);
}

// Files of about 8 KB whose last block has room for a few dozen bytes or none: with the disk
// full, some have room for the text's line but not for the version's.
TEST(WholeTag, FullDiskStoresTheWholeTagOrNothing) {
    SmallTmpfs disk;
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.error() << "); it needs root";
    const std::string text = "fifteen-chars!!";
    const std::string noSpace = Error{Errc::kNoSpace, ENOSPC, ""}.Message();
    const test::TempDir out;
    int refused = 0;
    for (std::size_t size = 8192 - 64; size <= 8192; size += 2) {
        SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
        const fs::path file = disk / "untagged.wav";
        fs::remove(disk / "fill");
        const Bytes original = Wave(size, 0x55);
        test::WriteFileBytes(file, original);
        FillUp(disk / "fill");
        const ToolRun set = Tool({"set", text, file.string()}, out / "set.out");
        if (set.status == 0) {
            EXPECT_EQ(ReadPair(file), (TagPair{text, std::string(kTagVersion)}));
        } else {
            ++refused;
            EXPECT_EQ(set.status, 1);
            EXPECT_EQ(set.output, "sondrix-tag: " + file.string() + ": " + noSpace + "\n");
            const TagPair pair = ReadPair(file);
            EXPECT_TRUE(ReadAll(file) == original)
                << "the file changed: text " << pair.text.value_or("(none)") << ", version "
                << pair.version.value_or("(none)");
        }
    }
    EXPECT_GT(refused, 0) << "the disk never ran out of space";
}

}  // namespace
}  // namespace sondrix::harness
