// Malformed and hostile files: every read gives an answer at a bounded cost, every write either
// works or refuses with a message and leaves the file alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "harness_util.h"
#include "sondrix/profile_file.h"
#include "sondrix/tagstore.h"
#if __has_include("sondrix/file_io.h")
#include "io_probe.h"
// Set only where the file layer can be wrapped by a probe. Without it the read test skips its byte
// count and descriptor check, and the other checks still run.
#define HARNESS_HAS_IO_SEAM 1
#endif

namespace sondrix::harness {
namespace {

using test::ToBytes;

// RIFF sizes are stored low byte first: 0x01020304 becomes 04 03 02 01. The caller must make sure
// that b holds at least at + 4 bytes.
void Set32(Bytes &b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Bytes Cat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes SmallWave() {
    return test::MakeWave();
}

// n must not exceed the wave's length, or resize would pad with zeros instead of cutting. A cut at
// 6 falls inside the RIFF size, at 14 inside the "fmt " id and at 30 inside the format body, which
// spans 20 to 35.
Bytes WavePrefix(std::size_t n) {
    Bytes b = SmallWave();
    b.resize(n);
    return b;
}

// Offsets in MakeWave's default layout: "RIFF" size "WAVE", "fmt " 16 bytes, then "data".
constexpr std::size_t kRiffSizeAt = 4;
// The RIFF header takes 12 bytes, the format chunk 8 + 16, and the "data" id 4, which puts the
// size at 40 and the samples at 44.
constexpr std::size_t kDataSizeAt = 12 + 8 + 16 + 4;

const std::string kSection = "\r\n[Sondrix]\r\nText=t\r\nVersion=1.00\r\n";

// Works for ASCII only: each character becomes its byte and a zero, so "[S" gives 5B 00 53 00.
Bytes Utf16Le(std::string_view ascii, bool bom) {
    Bytes out;
    if (bom) {
        out.push_back(0xFF);
        out.push_back(0xFE);
    }
    for (const char c : ascii) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

// The generator's sequence is fixed by its seed, so a failing file comes out the same on the next
// run.
Bytes Junk(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto &b : out)
        b = static_cast<std::uint8_t>(rng());
    return out;
}

// The content is a function, so the files of many megabytes are built when a test asks for them
// and not while the table is set up.
struct BadFile {
    BadFile(std::string n, std::function<Bytes()> m, std::optional<std::string> t = std::nullopt,
            std::size_t suffix = 0, std::size_t prefix = 0)
        : name(std::move(n)),
          make(std::move(m)),
          text(std::move(t)),
          keepSuffix(suffix),
          keepPrefix(prefix) {}
    std::string name;
    std::function<Bytes()> make;
    // What a read must give, where the file leaves no doubt; "" for no text at all.
    std::optional<std::string> text;
    std::size_t keepSuffix = 0;  // bytes at the end that a write must keep
    std::size_t keepPrefix = 0;  // bytes at the start (a whole RIFF chunk) a write must keep
};

// Without this, GoogleTest would print a failing parameter as raw object bytes.
std::ostream &operator<<(std::ostream &os, const BadFile &b) {
    return os << b.name;
}

const BadFile kBadFiles[] = {
    {"empty", [] { return Bytes{}; }},
    {"riff_id_only", [] { return ToBytes("RIFF"); }},
    {"header_cut_in_size", [] { return WavePrefix(6); }},
    {"header_cut_before_fmt", [] { return WavePrefix(14); }},
    {"fmt_chunk_cut", [] { return WavePrefix(30); }},
    {"riff_size_zero",
     [] {
         Bytes b = Cat(SmallWave(), ToBytes(kSection));
         Set32(b, kRiffSizeAt, 0);
         return b;
     },
     "t"},
    {"riff_size_ffffffff",
     [] {
         Bytes b = Cat(SmallWave(), ToBytes(kSection));
         Set32(b, kRiffSizeAt, 0xFFFFFFFFu);
         return b;
     }},
    {"data_size_zero_then_samples",
     [] {
         Bytes b = SmallWave();
         Set32(b, kDataSizeAt, 0);
         return Cat(b, ToBytes(kSection));
     }},
    {"data_size_ffffffff",
     [] {
         Bytes b = Cat(SmallWave(), ToBytes(kSection));
         Set32(b, kDataSizeAt, 0xFFFFFFFFu);
         return b;
     }},
    {"chunk_size_wraps_offset",
     [] {
         // 32-bit offset arithmetic would wrap to just past the header and walk backwards.
         Bytes b = Cat(SmallWave(), ToBytes(kSection));
         Set32(b, kDataSizeAt, 0xFFFFFFF0u);
         return b;
     }},
    {"zero_size_chunks_repeated",
     [] {
         test::WaveShape shape;
         for (int i = 0; i < 2000; ++i)
             shape.extraChunks.push_back({"zero", {}});
         return Cat(test::MakeWave(shape), ToBytes(kSection));
     },
     "t"},
    {"rf64_without_ds64",
     [] {
         Bytes b = SmallWave();
         std::memcpy(b.data(), "RF64", 4);
         Set32(b, kRiffSizeAt, 0xFFFFFFFFu);
         Set32(b, kDataSizeAt, 0xFFFFFFFFu);
         return Cat(b, ToBytes(kSection));
     }},
    {"text_trailer_10mb",
     [] {
         std::string junk;
         for (int i = 0; junk.size() < (10u << 20); ++i)
             junk += "junk line " + std::to_string(i) + "\r\n";
         return Cat(SmallWave(), ToBytes(junk));
     }},
    {"text_trailer_10mb_then_section",
     [] {
         std::string junk(10u << 20, 'j');
         for (std::size_t i = 80; i < junk.size(); i += 81)
             junk[i] = '\n';
         return Cat(Cat(SmallWave(), ToBytes(junk)), ToBytes(kSection));
     },
     "t"},
    {"line_1mb_before_section",
     [] { return Cat(Cat(SmallWave(), Bytes(1u << 20, 'x')), ToBytes(kSection)); }, "t"},
    {"value_1mb",
     [] {
         return Cat(SmallWave(),
                    ToBytes("\r\n[Sondrix]\r\nText=" + std::string(1u << 20, 'v') + "\r\n"));
     }},
    {"binary_after_section", [] { return Cat(Cat(SmallWave(), ToBytes(kSection)), Junk(300, 7)); },
     std::nullopt, 300},
    {"nul_in_value",
     [] {
         return Cat(SmallWave(),
                    ToBytes(std::string("\r\n[Sondrix]\r\nText=ab\0cd\r\nVersion=1.00\r\n", 38)));
     }},
    {"nul_in_header",
     [] { return Cat(SmallWave(), ToBytes(std::string("\r\n[Sond\0rix]\r\nText=t\r\n", 22))); }},
    {"utf8_bom_profile",
     [] { return ToBytes("\xEF\xBB\xBF[Sondrix]\r\nText=bom\r\nVersion=1.00\r\n"); }},
    {"utf16le_profile", [] { return Utf16Le("[Sondrix]\r\nText=wide\r\nVersion=1.00\r\n", true); }},
    {"utf16le_after_wave",
     [] { return Cat(SmallWave(), Utf16Le("\r\n[Sondrix]\r\nText=wide\r\n", false)); }},
    {"only_line_breaks", [] { return Bytes(70000, '\n'); }},
    // The section's header and text lines sit at the end of the data chunk; only the version
    // line follows the RIFF chunk. All of it is audio, so a read finds no text.
    {"section_lines_end_the_data_chunk",
     [] {
         test::WaveShape shape;
         shape.pcm = Bytes(7, 0x11);  // even-sized with the lines below: no pad byte
         const std::string inside = "\r\n[Sondrix]\r\nText=audio";
         shape.pcm.insert(shape.pcm.end(), inside.begin(), inside.end());
         shape.trailer = ToBytes("\r\nVersion=1.00\r\n");
         return test::MakeWave(shape);
     },
     "", 0, 8 + 36 + 8 + 30},
};

class BadInput : public ::testing::TestWithParam<BadFile> {
protected:
    void SetUp() override {
        m_original = GetParam().make();
        test::WriteFileBytes(m_path, m_original);
    }
    test::TempDir m_dir;
    // Must stay declared after m_dir, since members are initialised in that order and this one
    // uses the folder.
    std::filesystem::path m_path = m_dir / "bad.wav";
    Bytes m_original;
};

// The read's cost is the bytes it reads, so that audio or junk of any size stays cheap.
constexpr std::uint64_t kReadBudget = 512ull * 1024;

TEST_P(BadInput, ReadGivesAnAnswerCheaplyAndChangesNothing) {
    struct stat before {};
    ASSERT_EQ(::stat(m_path.c_str(), &before), 0);
#ifdef HARNESS_HAS_IO_SEAM
    ProbePlan plan;
    ProbeLog log;
    std::optional<ScopedFileIo> io(std::in_place, ProbeFileIo(SystemFileIo(), &plan, &log));
#endif
    const auto text = GetProfileString(m_path.string(), kTagSection, kTextKey);
#ifdef HARNESS_HAS_IO_SEAM
    io.reset();
    EXPECT_LE(log.bytesRead, kReadBudget) << "bytes read";
    EXPECT_TRUE(log.openFds.empty()) << "descriptor left open";
#endif
    ASSERT_TRUE(text.ok()) << text.error().Message();
    if (GetParam().text && GetParam().text->empty()) {
        EXPECT_EQ(*text, std::nullopt) << "audio read as a tag";
    } else if (GetParam().text) {
        EXPECT_EQ(*text, GetParam().text);
    }

    const Tag tag = ReadTag(m_path.string(), "default");
    EXPECT_LE(tag.text.size(), 4 * kMaxTextChars);  // 255 characters of UTF-8 at most
    EXPECT_EQ(ReadAll(m_path), m_original);
    struct stat after {};
    ASSERT_EQ(::stat(m_path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_P(BadInput, WriteWorksOrRefusesAndChangesNothing) {
    const std::size_t suffix = GetParam().keepSuffix;
    // The second pass writes to a file that the first may already have tagged, so adding a text
    // and replacing it with a longer one are both covered.
    for (const std::string value : {"first value", "second, longer value"}) {
        // Taken anew in each pass: if the second write is refused, the file must still hold the
        // first one's result, not the original.
        const Bytes before = ReadAll(m_path);
        const auto r = SetProfileString(m_path.string(), kTagSection, kTextKey, value);
        const Bytes after = ReadAll(m_path);
        if (!r.ok()) {
            EXPECT_NE(r.error().code, Errc::kOk);
            EXPECT_FALSE(r.error().Message().empty());
            EXPECT_EQ(after, before) << "a refused write changed the file";
            continue;
        }
        const auto back = GetProfileString(m_path.string(), kTagSection, kTextKey);
        ASSERT_TRUE(back.ok()) << back.error().Message();
        EXPECT_EQ(*back, value);
        const std::size_t prefix = GetParam().keepPrefix;
        // Keeps the iterators below inside the file that was written; a shorter file would put
        // them out of range.
        ASSERT_GE(after.size(), std::max(suffix, prefix));
        EXPECT_TRUE(std::equal(m_original.begin(),
                               m_original.begin() + static_cast<std::ptrdiff_t>(prefix),
                               after.begin()))
            << "the RIFF chunk changed";
        // Counted from both ends, because the section before these bytes changes length with the
        // value. With a suffix of 0 the range is empty and the check passes.
        EXPECT_TRUE(std::equal(m_original.end() - static_cast<std::ptrdiff_t>(suffix),
                               m_original.end(), after.end() - static_cast<std::ptrdiff_t>(suffix)))
            << "trailing bytes after the section changed";
    }
    // A file that had no section of ours anywhere gets exactly one, and clearing gives it back.
    const std::string_view original(reinterpret_cast<const char *>(m_original.data()),
                                    m_original.size());
    // The plain name anywhere, even inside the audio, leaves a file out, since the exact count and
    // the full restore below are meant for files that start without it.
    if (CountSectionHeaders(original) == 0 && original.find("Sondrix") == std::string_view::npos) {
        const Bytes tagged = ReadAll(m_path);
        if (tagged == m_original)
            return;  // refused
        const std::string_view text(reinterpret_cast<const char *>(tagged.data()), tagged.size());
        EXPECT_EQ(CountSectionHeaders(text), 1);
        // Also guards the comparison below, which reads as many bytes from the tagged file as the
        // original has.
        ASSERT_GT(tagged.size(), m_original.size());
        EXPECT_TRUE(std::equal(m_original.begin(), m_original.end(), tagged.begin()))
            << "bytes before the new section changed";
        // To match the original byte for byte, clearing must also take away any line break that
        // the write put before its section.
        const auto cleared = RemoveProfileSection(m_path.string(), kTagSection);
        ASSERT_TRUE(cleared.ok()) << cleared.error().Message();
        EXPECT_TRUE(*cleared);
        EXPECT_EQ(ReadAll(m_path), m_original);
    }
}

// GoogleTest accepts only letters, digits and underscores here and needs each name once, which
// binds the names in kBadFiles.
INSTANTIATE_TEST_SUITE_P(Corpus, BadInput, ::testing::ValuesIn(kBadFiles),
                         [](const auto &row) { return row.param.name; });

}  // namespace
}  // namespace sondrix::harness
