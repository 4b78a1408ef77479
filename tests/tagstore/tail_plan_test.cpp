// The calls a planned change is carried out in, and what every state between them reads as.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "helpers.h"
#include "sondrix/riff_layout.h"
#include "sondrix/tail_plan.h"

namespace sondrix {
namespace {

using test::kMissing;
using test::Lookup;

using profile::LocateProfileText;
using profile::MemorySource;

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
