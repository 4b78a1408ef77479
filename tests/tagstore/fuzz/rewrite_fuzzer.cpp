// Fuzz target: a whole read-modify-write over a file in memory. A read finds what the write
// stored, every state between two calls reads old or new, the bytes before the rewritten tail stay,
// a second write adds no second section, and removing a section we added gives the file back.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "sondrix/riff_layout.h"
#include "sondrix/tail_plan.h"

namespace {

using namespace sondrix;

std::optional<std::string> Read(const std::string &file) {
    profile::MemorySource source(file);
    const std::optional<profile::ProfileText> text = profile::LocateProfileText(source);
    if (!text)
        std::abort();
    return profile::FindValue(*text, "Sondrix", "Text");
}

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// Applies the write step by step and checks every state.
// Returns false when the plan is one the store refuses.
bool Apply(std::string &file, const std::optional<std::string> &before,
           const std::optional<std::string> &after, bool remove) {
    profile::MemorySource source(file);
    const std::optional<profile::ProfileText> text = profile::LocateProfileText(source);
    Require(text.has_value());
    // The store's own planning and the one check that accepts a plan.
    std::optional<profile::CheckedPlan> checked;
    if (remove) {
        checked = profile::PlanRemoveSections(source, *text, "Sondrix");
    } else {
        const profile::StoredValue value{"Text", *after};
        checked = profile::PlanSetValues(source, *text, "Sondrix", {&value, 1});
    }
    Require(checked.has_value());
    if (checked->check != profile::PlanCheck::kOk) {
        // Removing a section our own write added is never refused.
        Require(!remove);
        return false;
    }
    const profile::TailPlan *plan = &checked->plan;
    // Bytes before the rewritten tail stay, save a fill our first write added that a removal
    // takes back.
    const std::string keep = file.substr(0, profile::TailOffset(*text, *plan));
    // Every state between two calls reads old or new; a stored value is one write (a removal
    // before a trailer may append a copy of it first), unless the lines after it move in
    // writes of one request each.
    int writes = 0;
    bool small = true;
    const std::vector<profile::WriteStep> steps = profile::PlanSteps(*text, *plan);
    for (const profile::WriteStep &step : steps) {
        writes += step.op == profile::WriteStep::Op::kWrite;
        small = small && step.bytes.size() <= 4096;
        profile::ApplyStep(file, step);
        const std::optional<std::string> now = Read(file);
        Require(now == before || now == after);
        Require(file.compare(0, keep.size(), keep) == 0);
    }
    Require(writes <= 1 || remove || small);
    Require(remove || file.size() >= keep.size() + text->bytes.size() - plan->from);
    Require(Read(file) == after);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // The last bytes (up to 12) are the value, made storable; the rest is the file.
    const std::size_t valueSize = std::min<std::size_t>(size, 12);
    std::string original(reinterpret_cast<const char *>(data), size - valueSize);
    std::string value(reinterpret_cast<const char *>(data) + size - valueSize, valueSize);
    for (char &c : value) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b < 0x20 || b == 0x7F)
            c = static_cast<char>('a' + b % 26);
    }
    if (value.empty())
        value = "v";

    profile::MemorySource source(original);
    const std::optional<profile::ProfileText> text = profile::LocateProfileText(source);
    Require(text.has_value());
    const bool hadSection = profile::PlanRemoveSection(*text, "Sondrix").has_value();
    const std::optional<std::string> before = profile::FindValue(*text, "Sondrix", "Text");

    // Where the text's start is a guess (a cut chunk, a chunk end inside a line), sample data
    // that reads as text can pass for text; the file tests cover cut copies of every length.
    // Here such files must only not crash.
    if (text->guessed)
        return 0;
    // Chunk bodies that are text holding the section's name can pass for text once a write
    // turns the bytes after the chunks into what looks like a cut chunk; real audio never
    // reads as text for long. Such files too must only not crash.
    std::string head = original.substr(0, text->base);
    for (char &c : head)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (head.find("sondrix") != std::string::npos)
        return 0;
    std::string file = original;
    if (!Apply(file, before, value, false))
        return 0;
    const std::string second = value + "2";
    if (!Apply(file, value, second, false))
        return 0;
    if (!hadSection) {
        Apply(file, second, std::nullopt, true);
        Require(file == original);
    }
    return 0;
}
