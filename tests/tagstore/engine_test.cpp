// The profile engine over bytes in memory: how lines read, and what every step of a write leaves.
#include <gtest/gtest.h>

#include <optional>

#include "helpers.h"
#include "sondrix/riff_layout.h"
#include "sondrix/tail_plan.h"

namespace sondrix {
namespace {

using profile::FindValue;
using profile::LocateProfileText;
using profile::MemorySource;

// Goes the way a reader does: locate the text in the file, then find the key in it. A failed read
// gives a marker string rather than nullopt, so it cannot pass for a missing key in the tests that
// expect one.
std::optional<std::string> Lookup(const std::string &file, std::string_view section,
                                  std::string_view key) {
    MemorySource source(file);
    const std::optional<profile::ProfileText> text = LocateProfileText(source);
    if (!text)
        return "<read failed>";
    return FindValue(*text, section, key);
}

struct LineCase {
    const char *name;
    std::string profile;  // a plain profile file
    std::string section;
    std::string key;
    std::optional<std::string> value;
};

class LineRules : public testing::TestWithParam<LineCase> {};

TEST_P(LineRules, ReadValue) {
    const LineCase &c = GetParam();
    EXPECT_EQ(Lookup(c.profile, c.section, c.key), c.value);
}

// No value at all, as opposed to "", which the EmptyValue case expects for a key that is there
// with nothing after its equals sign.
const std::optional<std::string> kMissing;

// Cases with a zero byte pass a length, because a string built from the bare literal would stop at
// the zero. The 15 in ZeroByteEndsTheValue reaches through "cd" and leaves out the final line
// break; the 14 in ZeroByteInKeyIsNoKey takes in the break. The duplicate cases fix one rule that
// writes must respect too: the first section of a name decides, even when only a later one has the
// key.
INSTANTIATE_TEST_SUITE_P(
    Profile, LineRules,
    testing::Values(
        LineCase{"CrLf", "[S]\r\nText=a\r\nVersion=1\r\n", "S", "Version", "1"},
        LineCase{"Lf", "[S]\nText=a\nVersion=1\n", "S", "Version", "1"},
        LineCase{"CrAlone", "[S]\rText=a\rVersion=1\r", "S", "Version", "1"},
        LineCase{"NoFinalBreak", "[S]\r\nText=a", "S", "Text", "a"},
        LineCase{"SectionCase", "[sONDRIX]\r\nText=a\r\n", "Sondrix", "Text", "a"},
        LineCase{"KeyCase", "[S]\r\ntEXT=a\r\n", "S", "Text", "a"},
        LineCase{"BlanksAroundNames", "  [ S ]  \r\n \t Text \t= a b \t\r\n", "S", "Text", "a b"},
        LineCase{"DoubleQuotes", "[S]\r\nText=\" a \"\r\n", "S", "Text", " a "},
        LineCase{"SingleQuotes", "[S]\r\nText=' a '\r\n", "S", "Text", " a "},
        LineCase{"OnePairOnly", "[S]\r\nText=\"\"a\"\"\r\n", "S", "Text", "\"a\""},
        LineCase{"MismatchedQuotesKept", "[S]\r\nText=\"a'\r\n", "S", "Text", "\"a'"},
        LineCase{"InnerQuotesKept", "[S]\r\nText=a \"b\" c\r\n", "S", "Text", "a \"b\" c"},
        LineCase{"LoneQuoteKept", "[S]\r\nText=\"\r\n", "S", "Text", "\""},
        LineCase{"EqualsInValue", "[S]\r\nText=a=b\r\n", "S", "Text", "a=b"},
        LineCase{"EmptyValue", "[S]\r\nText=\r\n", "S", "Text", ""},
        LineCase{"LineWithoutEquals", "[S]\r\nText\r\n", "S", "Text", kMissing},
        LineCase{"CommentIsNoKey", "[S]\r\n;Text=a\r\n", "S", "Text", kMissing},
        LineCase{"CommentThenKey", "[S]\r\n;Text=a\r\nText=b\r\n", "S", "Text", "b"},
        LineCase{"FirstKeyWins", "[S]\r\nText=a\r\nText=b\r\n", "S", "Text", "a"},
        LineCase{"FirstSectionWins", "[S]\r\nText=a\r\n[S]\r\nText=b\r\n", "S", "Text", "a"},
        LineCase{"FirstSectionWinsEvenWithoutKey", "[S]\r\nX=1\r\n[S]\r\nText=b\r\n", "S", "Text",
                 kMissing},
        LineCase{"SectionEndsAtBracketLine", "[S]\r\n[T]\r\nText=a\r\n", "S", "Text", kMissing},
        LineCase{"OtherSectionFirst", "[T]\r\nText=t\r\n[S]\r\nText=s\r\n", "S", "Text", "s"},
        LineCase{"KeyBeforeAnySection", "Text=a\r\n[S]\r\n", "S", "Text", kMissing},
        LineCase{"NoClosingBracket", "[S\r\nText=a\r\n", "S", "Text", "a"},
        LineCase{"Utf8Bom", "\xEF\xBB\xBF[S]\r\nText=a\r\n", "S", "Text", "a"},
        LineCase{"MissingSection", "[T]\r\nText=a\r\n", "S", "Text", kMissing},
        LineCase{"Empty", "", "S", "Text", kMissing},
        LineCase{"ZeroByteEndsTheValue", std::string("[S]\r\nText=ab\0cd\r\n", 15), "S", "Text",
                 "ab"},
        LineCase{"ZeroByteInQuotes", std::string("[S]\r\nText=\"ab\0cd\"\r\n", 17), "S", "Text",
                 "ab"},
        LineCase{"ZeroByteInKeyIsNoKey", std::string("[S]\r\nTe\0xt=a\r\n", 14), "S", "Text",
                 kMissing},
        LineCase{"EndOfFileMarkTrimmed", "[S]\r\nText=a b\x1A\r\n", "S", "Text", "a b"},
        LineCase{"EndOfFileMarkAtTheEnd", "[S]\r\nText=a\r\n\x1A", "S", "Text", "a"},
        LineCase{"VerticalTabAndFormFeedTrimmed", "[S]\r\nText=\v\fa\f\v\r\n", "S", "Text", "a"},
        LineCase{"InnerControlsKept", "[S]\r\nText=a\vb\r\n", "S", "Text", "a\vb"}),
    [](const auto &row) { return std::string(row.param.name); });

// A "[Sondrix]" line inside sample data is audio, not a tag, whatever follows the chunks.
TEST(Locate, SampleDataIsNeverText) {
    // The trailers go from nothing at all to a real section of another name, since each could lead
    // a reader to search from a different place. The sample data holds a complete [Sondrix]
    // section, so a search that starts too early returns "audio".
    for (const test::Bytes &trailer :
         {test::Bytes{}, test::ToBytes("\r\n"), test::Id3v1Block("song"),
          test::ToBytes("\r\n[Other]\r\nA=1\r\n")}) {
        const std::string file =
            test::AsString(test::MakeWave({.pcm = test::PcmHoldingSection(), .trailer = trailer}));
        EXPECT_EQ(Lookup(file, "Sondrix", "Text"), kMissing) << test::AsString(trailer);
    }
}

// A chunk whose id is not text still counts when the chunk sizes fill the RIFF size exactly.
TEST(Locate, ChunkWithOddIdInsideExactRiff) {
    // The first extra body is 27 bytes long, so a pad byte follows it; a walk over the chunks must
    // step over that byte to reach LIST and end exactly at the RIFF size.
    const std::string wave = test::AsString(
        test::MakeWave({.extraChunks = {{"\x99\x92\x8b\xdf",
                                         test::ToBytes("\r\n[Sondrix]\r\nText=inside\r\n\x01")},
                                        {"LIST", test::ToBytes("INFO")}}}));
    EXPECT_EQ(Lookup(wave, "Sondrix", "Text"), kMissing);
    // The same wave with a section behind it: the text after the chunks must win over the one
    // inside them.
    EXPECT_EQ(Lookup(wave + "\r\n[Sondrix]\r\nText=ours\r\n", "Sondrix", "Text"), "ours");
}

// Text the profile functions appended right after the audio, without a line break first.
TEST(Locate, TextDirectlyAfterChunks) {
    // The byte after the last chunk has to count as the start of a line, or this header would not
    // be seen as one.
    const std::string file =
        test::AsString(test::MakeWave()) + "[Sondrix]\r\nText=appended\r\nVersion=1.00\r\n";
    EXPECT_EQ(Lookup(file, "Sondrix", "Text"), "appended");
}

// A file whose tail holds more junk than the window: only a section inside it is seen.
TEST(Locate, LooksAtTheLastWindowOnly) {
    const std::string section = "\r\n[Sondrix]\r\nText=early\r\n";
    // 100 bytes more than the window, so a section before the junk lies wholly outside it, while
    // one after the junk lies wholly inside.
    const std::string junk(profile::kTextWindow + 100, 'j');
    const std::string wave = test::AsString(test::MakeWave());
    EXPECT_EQ(Lookup(wave + section + junk, "Sondrix", "Text"), kMissing);
    EXPECT_EQ(Lookup(wave + junk + section, "Sondrix", "Text"), "early");
    // A window starting inside a line does not make its rest a header.
    std::string last = "[Sondrix]\r\nText=fake\r\n";
    // Fills `last` up to exactly the window's size, the 2 being its final line break, so the
    // window begins right at the "[" of the header.
    last += std::string(profile::kTextWindow - last.size() - 2, 'p') + "\r\n";
    // Here the byte before the window is the "k" of "junk", so the bracket stands in the middle of
    // a line. In the next check a line break comes before it and the header is real. The window's
    // own bytes are the same both times, so what stands before them must decide.
    EXPECT_EQ(Lookup(wave + "\r\njunk" + last, "Sondrix", "Text"), kMissing);
    EXPECT_EQ(Lookup(wave + "\r\njunk\r\n" + last, "Sondrix", "Text"), "fake");
}

// A write is the fewest calls: storing a value is one write in place, so a kill leaves the
// old file or the new one; only a removal with a trailer after the section takes more, and
// every state between them ends in the trailer and reads the tag as before or as removed.
struct StepCase {
    const char *name;
    std::string file;
    std::string newValue;  // "" removes the section
};

class WriteSteps : public testing::TestWithParam<StepCase> {};

TEST_P(WriteSteps, OneWriteInPlaceReadsOldOrNewAtEveryCall) {
    const StepCase &c = GetParam();
    MemorySource source(c.file);
    const std::optional<profile::ProfileText> text = LocateProfileText(source);
    ASSERT_TRUE(text);
    const bool remove = c.newValue.empty();
    const std::optional<profile::TailPlan> plan =
        remove ? profile::PlanRemoveSection(*text, "Sondrix")
               : profile::PlanSetValue(*text, "Sondrix", "Text", c.newValue);
    ASSERT_TRUE(plan);
    const std::vector<profile::WriteStep> steps = profile::PlanSteps(*text, *plan);
    const std::string final =
        c.file.substr(0, text->base) + text->bytes.substr(0, plan->from) + plan->tail;
    const std::optional<std::string> after =
        remove ? kMissing : std::optional<std::string>(c.newValue);

    const std::optional<std::string> before = Lookup(c.file, "Sondrix", "Text");
    const std::string trailer = c.file.substr(text->base + text->trailerBegin);

    int writes = 0;
    std::string file = c.file;
    for (const profile::WriteStep &step : steps) {
        writes += step.op == profile::WriteStep::Op::kWrite;
        profile::ApplyStep(file, step);
        EXPECT_EQ(file.substr(0, text->base + plan->from),
                  c.file.substr(0, text->base + plan->from));
        EXPECT_TRUE(file.ends_with(trailer)) << "a state between calls lost the trailer";
        const std::optional<std::string> now = Lookup(file, "Sondrix", "Text");
        EXPECT_TRUE(now == before || now == after) << "a state between calls";
    }
    EXPECT_EQ(file, final);
    EXPECT_EQ(Lookup(file, "Sondrix", "Text"), after);
    // A shorter tail before a trailer may first append the trailer's copy.
    EXPECT_LE(writes, remove ? 2 : 1);
    if (!remove) {
        EXPECT_GE(final.size(), c.file.size()) << "a stored value never shrinks the file";
        EXPECT_EQ(steps.size(), 2u) << "one write, one sync";
    }
}

std::string Wave() {
    return test::AsString(test::MakeWave());
}

// A 128-byte block that has to stay behind the section, so a plan that changes the section's
// length must carry it along in its tail.
const std::string kId3 = test::AsString(test::Id3v1Block("title"));

INSTANTIATE_TEST_SUITE_P(
    Tails, WriteSteps,
    testing::Values(
        StepCase{"NewSection", Wave(), "new text"},
        StepCase{"NewSectionBeforeId3", Wave() + kId3, "new text"},
        StepCase{"Grow", Wave() + "\r\n[Sondrix]\r\nText=old\r\nVersion=1.00\r\n",
                 "a much longer new text than before"},
        StepCase{"Shrink",
                 Wave() + "\r\n[Sondrix]\r\nText=a much longer old text\r\nVersion=1.00\r\n",
                 "new"},
        StepCase{"GrowBeforeId3", Wave() + "\r\n[Sondrix]\r\nText=old\r\n" + kId3,
                 "a much longer new text than before"},
        StepCase{"ShrinkBeforeId3",
                 Wave() + "\r\n[Sondrix]\r\nText=a much longer old text\r\n" + kId3, "new"},
        StepCase{"AddKeyToSectionWithoutBreak", Wave() + "\r\n[Sondrix]\r\nVersion=1.00", "new"},
        StepCase{"OtherSectionsAfter",
                 Wave() + "\r\n[Sondrix]\r\nText=old\r\n[Other]\r\nText=other\r\n", "new"},
        StepCase{"ShrinkLastLineWithoutBreak",
                 Wave() + "\r\n[Sondrix]\r\nText=a much longer old text", "new"},
        StepCase{"LaterDuplicateSection",
                 Wave() + "\r\n[Sondrix]\r\nX=1\r\n[Sondrix]\r\nText=hidden\r\n", "new"},
        StepCase{"Remove", Wave() + "\r\n[Sondrix]\r\nText=old\r\nVersion=1.00\r\n", ""},
        StepCase{"RemoveBeforeId3", Wave() + "\r\n[Sondrix]\r\nText=old\r\n" + kId3, ""},
        // Longer than the trailer: its copy goes where the section began, clear of the trailer.
        StepCase{"RemoveLongBeforeId3",
                 Wave() + "\r\n[Sondrix]\r\nText=" + std::string(150, 'x') + "\r\n" + kId3, ""},
        StepCase{"PlainProfile", "[Other]\r\nA=1\r\n[Sondrix]\r\nText=old", "new"}),
    [](const auto &row) { return std::string(row.param.name); });

}  // namespace
}  // namespace sondrix
