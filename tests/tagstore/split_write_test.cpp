// A write as a network share receives it: each call cut at 4 KiB blocks into requests that
// arrive in order, and a kill (or a lost connection) after any of them.
// Disabled: a write that moves other programs' lines is still one call of several KiB, and a
// value line across a block is changed in place, so every row but the shrinks fails today.
// Run with --gtest_also_run_disabled_tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "helpers.h"
#include "sondrix/riff_layout.h"
#include "sondrix/tagstore.h"
#include "sondrix/tail_plan.h"

namespace sondrix {
namespace {

using test::Lookup;

constexpr std::size_t kBlock = 4096;

struct KeyOf {
    std::string section;
    std::string key;
    std::string value;
};

// Another program's section of `lines` key lines "KeyNNNNN=value of line NNNNN".
std::string OtherSection(const std::string &name, int lines, std::vector<KeyOf> &keys) {
    std::string s = "[" + name + "]\r\n";
    for (int i = 0; i < lines; ++i) {
        char key[16];
        char value[32];
        std::snprintf(key, sizeof key, "Key%05d", i);
        std::snprintf(value, sizeof value, "value of line %05d", i);
        s += std::string(key) + "=" + value + "\r\n";
        keys.push_back({name, key, value});
    }
    return s;
}

std::string Wave(std::size_t audio) {
    test::WaveShape shape;
    shape.pcm = test::Bytes(audio, 0x11);
    return test::AsString(test::MakeWave(shape));
}

std::string Ours(const std::string &text) {
    return "\r\n[Sondrix]\r\nText=" + text + "\r\nVersion=0.90\r\n";
}

struct SplitCase {
    std::string name;
    std::string file;
    std::vector<KeyOf> others;
    std::optional<std::string> newText;  // nullopt clears
};

// The calls of a set of text and version, or of a clear, as the tool plans them.
std::vector<profile::WriteStep> StepsOf(const std::string &file,
                                        const std::optional<std::string> &newText) {
    profile::MemorySource source(file);
    const std::optional<profile::ProfileText> text = profile::LocateProfileText(source);
    if (!text)
        return {};
    if (!newText) {
        const auto plan = profile::PlanRemoveSections(source, *text, kTagSection);
        return plan && plan->check == profile::PlanCheck::kOk
                   ? profile::PlanSteps(*text, plan->plan)
                   : std::vector<profile::WriteStep>{};
    }
    const std::vector<profile::StoredValue> values = {{kTextKey, *newText}, {kVersionKey, "1.00"}};
    const profile::CheckedPlan plan = profile::PlanSetValues(source, *text, kTagSection, values);
    return plan.check == profile::PlanCheck::kOk ? profile::PlanSteps(*text, plan.plan)
                                                 : std::vector<profile::WriteStep>{};
}

// Each write cut where it crosses a 4 KiB block of the file, in order.
std::vector<profile::WriteStep> Requests(const std::vector<profile::WriteStep> &steps) {
    std::vector<profile::WriteStep> out;
    for (const profile::WriteStep &step : steps) {
        if (step.op != profile::WriteStep::Op::kWrite) {
            out.push_back(step);
            continue;
        }
        for (std::size_t done = 0; done < step.bytes.size();) {
            const std::uint64_t at = step.offset + done;
            const std::size_t n =
                std::min<std::size_t>(step.bytes.size() - done, kBlock - at % kBlock);
            out.push_back({step.op, at, step.bytes.substr(done, n)});
            done += n;
        }
    }
    return out;
}

using Pair = std::pair<std::optional<std::string>, std::optional<std::string>>;

Pair PairOf(const std::string &file) {
    return {Lookup(file, kTagSection, kTextKey), Lookup(file, kTagSection, kVersionKey)};
}

class SplitWrites : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitWrites, DISABLED_EveryRequestLeavesOldOrNewTagAndOtherSectionsWhole) {
    const SplitCase &c = GetParam();
    const std::vector<profile::WriteStep> steps = StepsOf(c.file, c.newText);
    ASSERT_FALSE(steps.empty());
    std::string whole = c.file;
    for (const profile::WriteStep &step : steps)
        profile::ApplyStep(whole, step);
    const Pair before = PairOf(c.file);
    const Pair after = PairOf(whole);
    ASSERT_EQ(after.first, c.newText);
    // No request boundary a share may choose can cut a write that lies within one block.
    for (const profile::WriteStep &step : steps) {
        if (step.op == profile::WriteStep::Op::kWrite && !step.bytes.empty()) {
            EXPECT_EQ(step.offset / kBlock, (step.offset + step.bytes.size() - 1) / kBlock)
                << "a write of " << step.bytes.size() << " bytes at " << step.offset
                << " crosses a block";
        }
    }

    std::string file = c.file;
    const std::vector<profile::WriteStep> requests = Requests(steps);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        profile::ApplyStep(file, requests[i]);
        const Pair now = PairOf(file);
        EXPECT_TRUE(now == before || now == after)
            << "after request " << i << " of " << requests.size() << ": text "
            << now.first.value_or("<none>") << ", version " << now.second.value_or("<none>");
        int broken = 0;
        for (const KeyOf &k : c.others) {
            const std::optional<std::string> v = Lookup(file, k.section, k.key);
            if (v != k.value && broken++ < 3)
                ADD_FAILURE() << "after request " << i << " of " << requests.size() << ": ["
                              << k.section << "] " << k.key << " reads " << v.value_or("<missing>");
        }
    }
    EXPECT_EQ(file, whole);
}

// The audio size that puts offset `at` of the text (0: the CR LF before our header) on a
// block boundary.
std::size_t AudioBefore(std::size_t at) {
    const std::size_t header = Wave(0).size();
    return kBlock * 2 - header - at;
}

std::vector<SplitCase> Cases() {
    std::vector<SplitCase> cases;
    const auto add = [&](std::string name, std::size_t audio, const std::string &oldText,
                         const std::optional<std::string> &newText, bool between, bool id3) {
        SplitCase c{std::move(name), Wave(audio), {}, newText};
        std::string first;
        if (between)
            first = "\r\n" + OtherSection("First", 20, c.others);
        c.file += first + Ours(oldText) + OtherSection("Other", 200, c.others);
        if (id3)
            c.file += test::AsString(test::Id3v1Block("song"));
        cases.push_back(std::move(c));
    };
    const std::string grown200(200, 'g');
    for (const bool id3 : {false, true}) {
        const std::string t = id3 ? "Id3" : "";
        add("GrowByOne" + t, 1000, "old", "olde", false, id3);
        add("GrowBy200" + t, 1000, "old", grown200, false, id3);
        add("Shrink" + t, 1000, "a much longer old text", "new", false, id3);
        add("Clear" + t, 1000, "old", std::nullopt, false, id3);
        add("GrowByOneBetween" + t, 1000, "old", "olde", true, id3);
        add("ClearBetween" + t, 1000, "old", std::nullopt, true, id3);
    }
    // Other lines straddling a block at each of their bytes.
    for (std::size_t shift = 0; shift < 31; shift += 5)
        add("GrowByOneStraddle" + std::to_string(shift), 3000 + shift, "old", "olde", false, false);
    // Our own text line across a block boundary, changed on both sides of it in place.
    add("OwnLineAcrossBlock", AudioBefore(20), std::string(40, 'a'), std::string(40, 'b'), false,
        false);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Tails, SplitWrites, testing::ValuesIn(Cases()),
                         [](const auto &row) { return row.param.name; });

}  // namespace
}  // namespace sondrix
