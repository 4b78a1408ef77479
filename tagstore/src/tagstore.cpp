// The tag routines over the profile file layer, and the warning sound of a failed write.
#include "sondrix/tagstore.h"

#include <fcntl.h>

#include <mutex>

#include "sondrix/other_fields.h"
#include "sondrix/profile_file.h"
#include "sondrix/text_codec.h"

namespace sondrix {
namespace {

std::mutex g_beepMutex;
std::function<void()> g_beep;

// A read value as the profile functions hand it back: the default for a missing or empty one,
// else its first 255 characters.
std::string AsRead(const std::optional<std::string> &value, std::string_view defaultValue) {
    if (!value || value->empty())
        return std::string(defaultValue);
    return std::string(codec::CutToChars(*value, kMaxTextChars));
}

}  // namespace

std::string ReadProfileValue(std::string_view section, std::string_view key,
                             std::string_view defaultValue, const std::string &fileName) {
    const Result<std::optional<std::string>> value = GetProfileString(fileName, section, key);
    return AsRead(value ? *value : std::nullopt, defaultValue);
}

Bool16 WriteProfileValue(std::string_view section, std::string_view key, std::string_view value,
                         const std::string &fileName) {
    if (!SetProfileString(fileName, section, key, value)) {
        Beep();
        return kFalse;
    }
    return kTrue;
}

Result<Tag> TryReadTag(const std::string &fileName, std::string_view defaultValue,
                       std::uint64_t *fileSize) {
    return TryReadTagAt(AT_FDCWD, fileName, defaultValue, fileSize, nullptr);
}

Result<Tag> TryReadTagAt(int dirFd, const std::string &name, std::string_view defaultValue,
                         std::uint64_t *fileSize, fields::OtherFields *other) {
    // Both keys come from one open and one lock: the same values as two profile reads, half
    // the system calls, and never a text and a version from two different writes.
    const Result<std::vector<std::optional<std::string>>> values =
        other ? GetProfileStringsAt(dirFd, name, kTagSection, {kTextKey, kVersionKey, kMirrorKey},
                                    fileSize, other)
              : GetProfileStringsAt(dirFd, name, kTagSection, {kTextKey, kVersionKey}, fileSize);
    if (!values)
        return values.error();
    if (other && (*values)[2])
        other->mirrored = fields::ParseFieldList(*(*values)[2]);
    return Tag{AsRead((*values)[0], defaultValue), AsRead((*values)[1], defaultValue)};
}

Tag ReadTag(const std::string &fileName, std::string_view defaultValue) {
    Result<Tag> tag = TryReadTag(fileName, defaultValue);
    if (!tag)
        return Tag{std::string(defaultValue), std::string(defaultValue)};
    return std::move(*tag);
}

Result<Ok> TryWriteTag(const std::string &fileName, std::string_view text,
                       const WriteOptions &options) {
    if (!options.mirror.Any())
        return SetProfileStrings(fileName, kTagSection,
                                 {{kTextKey, text}, {kVersionKey, kTagVersion}}, options);
    WriteOptions mirrored = options;
    mirrored.mirrorKey = kTextKey;
    const std::string list = fields::FieldList(options.mirror.fields);
    return SetProfileStrings(fileName, kTagSection,
                             {{kTextKey, text}, {kVersionKey, kTagVersion}, {kMirrorKey, list}},
                             mirrored);
}

Result<bool> TryClearTag(const std::string &fileName, const WriteOptions &options) {
    WriteOptions mirrored = options;
    mirrored.mirrorKey = kTextKey;
    return RemoveProfileSection(fileName, kTagSection, mirrored);
}

void WriteTag(const std::string &fileName, std::string_view text) {
    // A text the store refuses is one key not stored; the version still goes in, as it always
    // has after a refused text.
    if (!codec::IsValidUtf8(text) || codec::HoldsControlChar(text)) {
        Beep();
        WriteProfileValue(kTagSection, kVersionKey, kTagVersion, fileName);
        return;
    }
    if (!TryWriteTag(fileName, text)) {
        Beep();
        Beep();
    }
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
