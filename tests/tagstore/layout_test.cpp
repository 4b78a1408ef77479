// Tagging real files of every layout: a read finds what a write stored, one section only,
// nothing outside it changes, and removing the tag gives the original file back.
#include <gtest/gtest.h>

#include <functional>

#include "helpers.h"
#include "sondrix/file_io.h"
#include "sondrix/profile_file.h"
#include "sondrix/tagstore.h"

namespace sondrix {
namespace {

using namespace std::string_view_literals;
using test::Bytes;

struct LayoutCase {
    const char *name;
    std::function<Bytes()> make;
    std::size_t trailerSize = 0;  // bytes at the end that must stay the last ones
};

Bytes Truncated(std::size_t cut) {
    Bytes b = test::MakeWave();
    b.resize(b.size() - cut);
    return b;
}

Bytes OddPcm() {
    return Bytes(401, 0x11);
}

class Layouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, WriteReadRewriteClear) {
    const LayoutCase &c = GetParam();
    test::TempDir dir;
    const std::string path = (dir / "a.wav").string();
    const Bytes original = c.make();
    test::WriteFileBytes(path, original);
    const std::string head = test::AsString(original).substr(0, original.size() - c.trailerSize);
    const std::string trailer = test::AsString(original).substr(head.size());

    EXPECT_EQ(ReadTag(path, "none").text, "none");
    for (const std::string text :
         {"first", "a second text, longer than the first one", "third", "x"}) {
        WriteTag(path, text);
        const Tag tag = ReadTag(path, "none");
        EXPECT_EQ(tag.text, text);
        EXPECT_EQ(tag.version, "1.00");
        const std::string now = test::AsString(test::ReadFileBytes(path));
        ASSERT_GE(now.size(), original.size());
        EXPECT_EQ(now.substr(0, head.size()), head) << "bytes before the section changed";
        EXPECT_EQ(now.substr(now.size() - trailer.size()), trailer) << "trailer moved";
        EXPECT_EQ(test::CountSections(now.substr(head.size())), 1) << text;
    }
    const Result<bool> removed = RemoveProfileSection(path, "Sondrix");
    ASSERT_TRUE(removed);
    EXPECT_TRUE(*removed);
    EXPECT_EQ(test::ReadFileBytes(path), original);
    EXPECT_EQ(ReadTag(path, "none").text, "none");
}

INSTANTIATE_TEST_SUITE_P(
    Files, Layouts,
    testing::Values(
        LayoutCase{"Plain", [] { return test::MakeWave(); }},
        LayoutCase{"OddChunkPadded", [] { return test::MakeWave({.pcm = OddPcm()}); }},
        LayoutCase{"OddChunkWithoutPad",
                   [] { return test::MakeWave({.pcm = OddPcm(), .oddPad = false}); }},
        LayoutCase{"OddChunkWithoutPadThenChunk",
                   [] {
                       return test::MakeWave({.pcm = OddPcm(),
                                              .extraChunks = {{"LIST", test::ToBytes("INFOab")}},
                                              .oddPad = false});
                   }},
        LayoutCase{"RiffSizeZero",
                   [] {
                       return test::MakeWave({.riffSizeDelta = -static_cast<std::int64_t>(
                                                  test::MakeWave().size() - 8)});
                   }},
        LayoutCase{"RiffSizePastEnd", [] { return test::MakeWave({.riffSizeDelta = 100000}); }},
        LayoutCase{"RiffSizeAllOnes",
                   [] {
                       Bytes b = test::MakeWave();
                       for (int i = 4; i < 8; ++i)
                           b[i] = 0xFF;
                       return b;
                   }},
        LayoutCase{"RiffSizeShort", [] { return test::MakeWave({.riffSizeDelta = -300}); }},
        LayoutCase{"CutBy1", [] { return Truncated(1); }},
        LayoutCase{"CutBy7", [] { return Truncated(7); }},
        LayoutCase{"CutBy12", [] { return Truncated(12); }},
        LayoutCase{"CutBy20", [] { return Truncated(20); }},
        LayoutCase{"CutBy31", [] { return Truncated(31); }},
        LayoutCase{"CutBy45", [] { return Truncated(45); }},
        LayoutCase{"CutBy60", [] { return Truncated(60); }},
        LayoutCase{"CutBy300", [] { return Truncated(300); }},
        LayoutCase{"DataSizeAllOnes",
                   [] {
                       Bytes b = test::MakeWave();
                       for (int i = 40; i < 44; ++i)
                           b[i] = 0xFF;
                       return b;
                   }},
        LayoutCase{"ExtraChunkAfterData",
                   [] {
                       return test::MakeWave(
                           {.extraChunks = {{"LIST", test::ToBytes("INFOISFT\x04\0\0\0abc\0"sv)}}});
                   }},
        LayoutCase{
            "ChunkAfterRiffEnd",
            [] { return test::MakeWave({.trailer = test::ToBytes("id3 \x04\0\0\0ID3\x03"sv)}); }},
        LayoutCase{"Rf64", [] { return test::MakeWave({.rf64 = true}); }},
        LayoutCase{"Bw64", [] { return test::MakeWave({.rf64 = true, .bw64 = true}); }},
        LayoutCase{"SampleDataHoldingSection",
                   [] { return test::MakeWave({.pcm = test::PcmHoldingSection()}); }},
        LayoutCase{"SampleDataHoldingSectionWithoutPad",
                   [] {
                       Bytes pcm = test::PcmHoldingSection();
                       pcm.pop_back();
                       return test::MakeWave({.pcm = pcm, .oddPad = false});
                   }},
        LayoutCase{"Id3v1Trailer",
                   [] { return test::MakeWave({.trailer = test::Id3v1Block("song")}); }, 128},
        // A write that grows the text past the cut would make the chunk whole around it.
        LayoutCase{"CutBy300ThenId3v1Trailer",
                   [] { return test::CutThenId3v1(test::MakeWave(), 300); }, 128},
        // The cut chunk claims just under a window past the end of the file, and the fill
        // up to that claim, counted from before the trailer, is longer than a window.
        LayoutCase{
            "CutFarThenId3v1Trailer",
            [] { return test::CutThenId3v1(test::MakeWave({.pcm = Bytes(70000, 0x11)}), 65600); },
            128},
        // A damaged file (a fuzzer found it) that a first write fills up to its RIFF size,
        // and where the fill makes the header cut at its end whole: a longer text then moves
        // the section past that chunk too, and removing it still takes back all the fill.
        LayoutCase{"FillMakesCutHeaderWhole",
                   [] {
                       return test::ToBytes(
                           std::string("\x52\x49\x46\x46\x92\x00\x00\x00\x57\x76\x56\x45\x66\x6d"
                                       "\x74\x33\x31\x00\x00\x00"
                                       "\x01\x00\x01\x00\x40\x64\x61\x74\x61\x39\x00\x22\x0a\x5b"
                                       "\x53\x6f\x6e\x64\x00\x69"
                                       "\x78\x5d\x0d\x0a\x54\x65\x78\x74\x3d\xff\xff\xff\xff\xff"
                                       "\xff\xff\xff\xff\xff\xff"
                                       "\xff\xff\xff\xff\xff\xff\x0d\x0a\x33\x33\x33\x33\x33\x33"
                                       "\x00\x00\x00\x00\x08\x00"
                                       "\x00\x00\x00\x00\x00\x00\x00\x6e\x64\x72\x69\x78\x5f\x0d"
                                       "\x00\x52\x49\x46\x46\x64"
                                       "\x00\x7f\x7f\x7f\x00\x00\x57\x41\x56\x45\x66\x6d\x74\x27"
                                       "\x0f\x00\x00\x00\x01\x6f"
                                       "\x6e\x64\x00\x69\x78\x5d\x0d\x0a\x54\x65\x78\x74\x3d",
                                       133));
                   }},
        // Chunks that fill the RIFF size exactly are audio, whatever their ids: the section
        // text in the last one is no tag, and the whole RIFF chunk stays as it is.
        LayoutCase{"LastChunkWithOddIdHoldingSection",
                   [] {
                       return test::MakeWave(
                           {.extraChunks = {{std::string("\x99\x92\x8b\x00", 4),
                                             test::ToBytes("\r\n[Sondrix]\r\nText=inside\r\n")}}});
                   }},
        LayoutCase{"OddIdChunkWithOddSizeFillsRiffSize",
                   [] {
                       return test::MakeWave(
                           {.extraChunks = {{std::string("A\0,:", 4),
                                             test::ToBytes("\r\n[Sondrix]\r\nT=1\r")}}});
                   }},
        LayoutCase{"TrailingJunkPastWindow",
                   [] { return test::MakeWave({.trailer = Bytes(200000, 0x00)}); }},
        LayoutCase{"EndsInLineBreak",
                   [] { return test::MakeWave({.trailer = test::ToBytes("\r\n")}); }},
        LayoutCase{"PlainProfileFile",
                   [] { return test::ToBytes("; settings\r\n[Other]\r\nText=other\r\n"); }},
        LayoutCase{"PlainProfileWithoutFinalBreak",
                   [] { return test::ToBytes("[Other]\nText=other"); }},
        LayoutCase{"ShortNonRiff", [] { return test::ToBytes("RIF"); }},
        LayoutCase{"RiffIdOnly", [] { return test::ToBytes("RIFF"); }},
        LayoutCase{"Bw64StubOfTenBytes", [] { return test::ToBytes("BW64\xff\xff\xff\xffWA"); }},
        LayoutCase{"Empty", [] { return Bytes{}; }}),
    [](const auto &row) { return std::string(row.param.name); });

// Files that hold other sections beside ours: clear removes every one of ours, each with the
// CR LF our writer puts before a section, as one write, and leaves the others byte for byte.
// Lines after the last of ours move in one more write, so that a kill before the cut finds
// them whole and once.
struct ClearCase {
    const char *name;
    std::string file;
    std::string cleared;
    std::size_t writes = 1;
};

class ClearAmongOthers : public testing::TestWithParam<ClearCase> {};

TEST_P(ClearAmongOthers, LeavesOnlyTheOtherSections) {
    const ClearCase &c = GetParam();
    test::TempDir dir;
    const std::string path = (dir / "a.wav").string();
    test::WriteFileBytes(path, test::ToBytes(c.file));
    test::RecordingIo io;
    {
        ScopedFileIo scoped(io.Table());
        const Result<bool> removed = RemoveProfileSection(path, "Sondrix");
        ASSERT_TRUE(removed) << removed.error().Message();
        EXPECT_TRUE(*removed);
    }
    EXPECT_EQ(test::AsString(test::ReadFileBytes(path)), c.cleared);
    EXPECT_LE(io.CallsNamed("pwrite").size(), c.writes);
    EXPECT_EQ(ReadTag(path, "none").text, "none");
}

const std::string kWave = test::AsString(test::MakeWave());
const std::string kOthers[] = {"[Other]\r\nKey1=one\r\nKey2=two\r\n", "[More]\r\nk=v\r\n"};

// `count` sections of ours, in turns of case, half after the first other section and half
// after the second, as our writer adds them; with `cleared`, the file without them.
ClearCase Interleaved(const char *name, int count, bool cleared = false) {
    const char *headers[] = {"[Sondrix]", "[SONDRIX]", "[sondrix]"};
    std::string file = kWave + "\r\n" + kOthers[0];
    for (int i = 0; i < count; ++i) {
        if (i == count / 2)
            file += kOthers[1];
        if (!cleared)
            file += std::string("\r\n") + headers[i % 3] + "\r\nText=" + std::to_string(i) + "\r\n";
    }
    return {name, file, {}};
}

ClearCase Sections(const char *name, int count) {
    ClearCase c = Interleaved(name, count);
    c.cleared = Interleaved(name, count, true).file;
    return c;
}

INSTANTIATE_TEST_SUITE_P(Files, ClearAmongOthers,
                         testing::Values(
                             // A section another tool added right after its own last line: that
                             // line keeps its line break.
                             ClearCase{"OtherSectionEndsJustBeforeOurs",
                                       kWave + "\r\n" + kOthers[0] + "[sondrix]\r\nText=x\r\n",
                                       kWave + "\r\n" + kOthers[0]},
                             ClearCase{"OursFirstThenOther",
                                       kWave + "\r\n[Sondrix]\r\nText=x\r\n" + kOthers[1],
                                       kWave + kOthers[1], 2},
                             Sections("TwoOfOurs", 2), Sections("SixtyFiveOfOurs", 65),
                             Sections("SixtySixOfOurs", 66), Sections("FiveHundredOfOurs", 500)),
                         [](const auto &row) { return std::string(row.param.name); });

// Files another tool laid out oddly, some with a section already: every write reads back,
// however the text it grows comes to line up with the chunk sizes.
struct GrowCase {
    const char *name;
    std::string bytes;
};

std::string Le32Bytes(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}

class GrowingText : public testing::TestWithParam<GrowCase> {};

TEST_P(GrowingText, EveryWriteReadsBack) {
    test::TempDir dir;
    const std::string path = (dir / "a.wav").string();
    test::WriteFileBytes(path, test::ToBytes(GetParam().bytes));
    for (const std::string value : {"a value", "a much longer value than the first one", "x"}) {
        ASSERT_TRUE(SetProfileString(path, "Sondrix", "Text", value)) << value;
        const auto back = GetProfileString(path, "Sondrix", "Text");
        ASSERT_TRUE(back) << value;
        EXPECT_EQ(back->value_or("(none)"), value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, GrowingText,
    testing::Values(
        GrowCase{"RiffStubSectionThenZeroByte", std::string("RIFFS\r\n[Sondrix]\r\0", 18)},
        GrowCase{"Rf64StubSectionHeaderThenZeros", std::string("RF64S\r\n[Sondrix]\0\0", 18)},
        GrowCase{"StubControlByteInLineBreak", std::string("RIFFS\r\x0e\n[Sondrix]\0\0", 19)},
        // The cut chunk claims bytes up to 220, the RIFF size up to 464; a key added to the
        // section grows it past 220.
        GrowCase{"SectionJustBeforeCutChunksClaim", "RIFF" + Le32Bytes(456) + "WAVEdata"
                                                        + Le32Bytes(200) + std::string(181, '\0')
                                                        + "\r\n[Sondrix]\r\n"},
        // The byte after the odd-sized chunk is no pad; counted as one, the next chunk ends
        // exactly at the RIFF size, past the end of the file.
        GrowCase{"MissingPadThenChunkFillsRiffSize",
                 "RIFF" + Le32Bytes(100) + "WAVEfmt " + Le32Bytes(15) + std::string(15, '\0') + "d"
                     + std::string("\x02"
                                   "at\0",
                                   4)
                     + Le32Bytes(64) + std::string(50, '\0')},
        // A line break in the form type, then a chunk that ends exactly at the RIFF size.
        GrowCase{"StubTextInFormTypeThenChunkFillsRiffSize",
                 "RIFF" + Le32Bytes(76) + std::string("\0\0\0\n", 4) + "x\xff(\x90" + Le32Bytes(64)
                     + std::string(35, '\0')}),
    [](const auto &row) { return std::string(row.param.name); });

// A copy cut anywhere in its last chunk, tagged, retagged longer and shorter, then cleared:
// wherever the chunk's claimed end falls in the text, the tag reads back and stays one.
TEST(CutCopies, EveryCutLength) {
    test::TempDir dir;
    const std::string path = (dir / "a.wav").string();
    for (std::size_t cut = 1; cut <= 160; ++cut) {
        const Bytes original = Truncated(cut);
        test::WriteFileBytes(path, original);
        for (const std::string text : {"t", "a longer text than the first", "short", ""}) {
            WriteTag(path, text);
            EXPECT_EQ(ReadTag(path, "none").text, text.empty() ? "none" : text) << cut;
            const std::string now = test::AsString(test::ReadFileBytes(path));
            EXPECT_EQ(test::CountSections(now.substr(original.size())), 1) << cut;
            EXPECT_EQ(now.substr(0, original.size()), test::AsString(original)) << cut;
        }
        ASSERT_TRUE(RemoveProfileSection(path, "Sondrix").value()) << cut;
        EXPECT_EQ(test::ReadFileBytes(path), original) << cut;
    }
}

}  // namespace
}  // namespace sondrix
