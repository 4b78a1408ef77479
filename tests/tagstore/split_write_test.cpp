// A write as a network share receives it: each call cut into requests of 4 KiB from its first
// byte on (FUSE's smallest max_write, NFS's smallest wsize), which arrive in order, and a kill
// (or a lost connection) after any of them.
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

constexpr std::size_t kRequest = 4096;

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

// The calls of a set of text and version, or of a clear, as the tool plans them, and the file
// the plan makes.
struct Planned {
    std::vector<profile::WriteStep> steps;
    std::string file;
};

Planned PlanOf(const std::string &file, const std::optional<std::string> &newText) {
    profile::MemorySource source(file);
    const std::optional<profile::ProfileText> text = profile::LocateProfileText(source);
    if (!text)
        return {};
    std::optional<profile::CheckedPlan> plan;
    if (newText) {
        const std::vector<profile::StoredValue> values = {{kTextKey, *newText},
                                                          {kVersionKey, "1.00"}};
        plan = profile::PlanSetValues(source, *text, kTagSection, values);
    } else {
        plan = profile::PlanRemoveSections(source, *text, kTagSection);
    }
    if (!plan || plan->check != profile::PlanCheck::kOk)
        return {};
    profile::PlannedSource planned(source, *text, plan->plan);
    std::vector<std::uint8_t> bytes(planned.Size());
    if (!planned.ReadAt(0, bytes))
        return {};
    return {profile::PlanSteps(*text, plan->plan), test::AsString(bytes)};
}

// Each write cut every 4 KiB from its first byte, in order.
std::vector<profile::WriteStep> Requests(const std::vector<profile::WriteStep> &steps) {
    std::vector<profile::WriteStep> out;
    for (const profile::WriteStep &step : steps) {
        if (step.op != profile::WriteStep::Op::kWrite) {
            out.push_back(step);
            continue;
        }
        for (std::size_t done = 0; done < step.bytes.size();) {
            const std::size_t n = std::min<std::size_t>(step.bytes.size() - done, kRequest);
            out.push_back({step.op, step.offset + done, step.bytes.substr(done, n)});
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

TEST_P(SplitWrites, EveryRequestLeavesOldOrNewTagAndOtherSectionsWhole) {
    const SplitCase &c = GetParam();
    const Planned plan = PlanOf(c.file, c.newText);
    const std::vector<profile::WriteStep> &steps = plan.steps;
    ASSERT_FALSE(steps.empty());
    std::string whole = c.file;
    for (const profile::WriteStep &step : steps)
        profile::ApplyStep(whole, step);
    // The pieces end in the file the plan makes, byte for byte.
    ASSERT_EQ(whole, plan.file);
    const Pair before = PairOf(c.file);
    const Pair after = PairOf(whole);
    ASSERT_EQ(after.first, c.newText);
    // No share cuts a write of one request.
    for (const profile::WriteStep &step : steps) {
        if (step.op == profile::WriteStep::Op::kWrite) {
            EXPECT_LE(step.bytes.size(), kRequest) << "a write at " << step.offset;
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

std::vector<SplitCase> Cases() {
    std::vector<SplitCase> cases;
    const auto add = [&](std::string name, std::size_t audio, const std::string &oldText,
                         const std::optional<std::string> &newText, bool between, bool id3,
                         int otherLines = 200) {
        SplitCase c{std::move(name), Wave(audio), {}, newText};
        std::string first;
        if (between)
            first = "\r\n" + OtherSection("First", 20, c.others);
        c.file += first + Ours(oldText) + OtherSection("Other", otherLines, c.others);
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
    // A few lines after ours, which one request holds: a kill between the write that moves
    // them up and the cut left the old end's bytes after them.
    add("ClearBeforeAFewLines", 1000, "old", std::nullopt, false, false, 3);
    add("ShrinkBeforeAFewLines", 1000, "a much longer old text", "new", false, false, 3);
    // Other lines at other places against the file's pages.
    for (std::size_t shift = 0; shift < 31; shift += 5)
        add("GrowByOneStraddle" + std::to_string(shift), 3000 + shift, "old", "olde", false, false);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Tails, SplitWrites, testing::ValuesIn(Cases()),
                         [](const auto &row) { return row.param.name; });

}  // namespace
}  // namespace sondrix
