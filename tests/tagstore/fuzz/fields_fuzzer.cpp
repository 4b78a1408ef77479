// Fuzz target: the other programs' fields of any bytes, and a mirror of a text into them:
// every text read is UTF-8, and the planned file keeps its audio, byte for byte, where it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sondrix/mirror_plan.h"
#include "sondrix/other_fields.h"
#include "sondrix/riff_layout.h"
#include "sondrix/tail_plan.h"
#include "sondrix/text_codec.h"

namespace {

using namespace sondrix;

// The data chunk's offset and bytes, as the store's walk finds them.
std::pair<std::uint64_t, std::string> Audio(const std::string &file) {
    profile::MemorySource source(file);
    std::vector<profile::ChunkHeader> chunks;
    profile::LocateProfileText(source, &chunks);
    for (const profile::ChunkHeader &c : chunks) {
        if (std::memcmp(c.id.data(), "data", 4) == 0)
            return {c.at, file.substr(c.at, 8 + c.size)};
    }
    return {0, {}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string file(reinterpret_cast<const char *>(data), size);
    profile::MemorySource source(file);
    std::vector<profile::ChunkHeader> chunks;
    const std::optional<profile::ProfileText> text = profile::LocateProfileText(source, &chunks);
    if (!text)
        std::abort();
    const std::optional<fields::OtherFields> found = fields::ReadOtherFields(source, chunks);
    if (!found)
        std::abort();
    for (const std::optional<std::string> &value : found->texts) {
        if (value && !codec::IsValidUtf8(*value))
            std::abort();
    }

    constexpr std::string_view kText = "fuzzed text";
    const std::vector<profile::StoredValue> values = {{"Text", kText}, {"Version", "1.00"}};
    const profile::CheckedPlan tag = profile::PlanSetValues(source, *text, "Sondrix", values);
    if (tag.check != profile::PlanCheck::kOk)
        return 0;
    fields::MirrorRequest all;
    for (const fields::Field f : fields::kMirrorFields)
        all.fields[static_cast<std::size_t>(f)] = true;
    const std::optional<std::string> old = profile::FindValue(*text, "Sondrix", "Text");
    const fields::MirrorPlan mirror = fields::PlanMirror(source, *text, chunks, tag.plan, kText,
                                                         old ? codec::Decode(*old) : "", all);
    if (mirror.fault != fields::MirrorFault::kNone)
        return 0;
    std::string planned = file;
    for (const profile::WriteStep &step : profile::PlanSteps(*text, mirror.plan))
        profile::ApplyStep(planned, step);
    if (Audio(planned) != Audio(file))
        std::abort();
    return 0;
}
