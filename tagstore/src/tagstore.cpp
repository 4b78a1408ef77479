// The tag routines over the profile file layer, and the warning sound of a failed write.
#include "sondrix/tagstore.h"

#include <mutex>

#include "sondrix/profile_file.h"
#include "sondrix/text_codec.h"

namespace sondrix {
namespace {

std::mutex g_beepMutex;
std::function<void()> g_beep;

}  // namespace

std::string ReadProfileValue(std::string_view section, std::string_view key,
                             std::string_view defaultValue, const std::string &fileName) {
    const Result<std::optional<std::string>> value = GetProfileString(fileName, section, key);
    if (!value || !*value || (*value)->empty())
        return std::string(defaultValue);
    return std::string(codec::CutToChars(**value, kReadBufferSize - 1));
}

Bool16 WriteProfileValue(std::string_view section, std::string_view key, std::string_view value,
                         const std::string &fileName) {
    if (!SetProfileString(fileName, section, key, value)) {
        Beep();
        return kFalse;
    }
    return kTrue;
}

Tag ReadTag(const std::string &fileName, std::string_view defaultValue) {
    Tag tag;
    tag.text = ReadProfileValue(kTagSection, kTextKey, defaultValue, fileName);
    tag.version = ReadProfileValue(kTagSection, kVersionKey, defaultValue, fileName);
    return tag;
}

void WriteTag(const std::string &fileName, std::string_view text) {
    WriteProfileValue(kTagSection, kTextKey, text, fileName);
    WriteProfileValue(kTagSection, kVersionKey, kTagVersion, fileName);
}

void SetBeepHandler(std::function<void()> handler) {
    const std::lock_guard<std::mutex> lock(g_beepMutex);
    g_beep = std::move(handler);
}

void Beep() {
    std::function<void()> beep;
    {
        const std::lock_guard<std::mutex> lock(g_beepMutex);
        beep = g_beep;
    }
    if (beep)
        beep();
}

}  // namespace sondrix
