// The tag of a wave file: profile routines over the section "[Sondrix]" kept inside the file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "sondrix/profile_file.h"

namespace sondrix {

// 16-bit Booleans as the programs use them.
using Bool16 = std::int16_t;
inline constexpr Bool16 kTrue = -1;
inline constexpr Bool16 kFalse = 0;

inline constexpr std::string_view kTagSection = "Sondrix";
inline constexpr std::string_view kTextKey = "Text";
inline constexpr std::string_view kVersionKey = "Version";
inline constexpr std::string_view kTagVersion = "1.00";
// The fields a mirror last wrote, named as in fields::kFieldNames and separated by commas: the
// fields whose text should be the tag's, so that a difference shows.
inline constexpr std::string_view kMirrorKey = "Mirror";
// Size of the read buffer: a value reads back with at most kMaxTextChars characters.
inline constexpr std::size_t kReadBufferSize = kMaxTextChars + 1;

// All texts cross this interface as UTF-8.

// Returns the value of `key` in `section` of the profile kept in `fileName`, cut to its first
// 255 characters. Returns `defaultValue` when the file, the section or the key is missing, when
// the value is empty, and when the file cannot be read. Never writes to disk.
std::string ReadProfileValue(std::string_view section, std::string_view key,
                             std::string_view defaultValue, const std::string &fileName);

// Stores `value` under `key` in `section` of the profile kept in `fileName`, adding the section
// or the key where missing. Returns kTrue when stored. On any failure (no such regular file, no
// permission, no space, I/O error, a value the store refuses) calls Beep() once, leaves the file
// exactly as it was and returns kFalse.
Bool16 WriteProfileValue(std::string_view section, std::string_view key, std::string_view value,
                         const std::string &fileName);

struct Tag {
    std::string text;
    std::string version;
};

// Reads "Text" and then "Version" of the tag section, each with `defaultValue` when absent.
Tag ReadTag(const std::string &fileName, std::string_view defaultValue);

// ReadTag that also tells a file it could not read from an untagged one; `fileSize`, when
// given, gets the size of the file the tag was read from.
Result<Tag> TryReadTag(const std::string &fileName, std::string_view defaultValue,
                       std::uint64_t *fileSize = nullptr);

// TryReadTag of the file `name` in the folder open as `dirFd` (as openat takes it); errors
// carry `name` as their path. `other`, when given, gets the file's other description fields,
// read under the same lock, with the fields the tag says a mirror wrote.
Result<Tag> TryReadTagAt(int dirFd, const std::string &name, std::string_view defaultValue,
                         std::uint64_t *fileSize = nullptr, fields::OtherFields *other = nullptr);

// Writes "Text" = `text` and "Version" = "1.00" as one change (SetProfileStrings): a reader
// sees the old pair or the new one. On error the file is unchanged. `options.mirror` puts the
// text into other programs' fields in the same change.
Result<Ok> TryWriteTag(const std::string &fileName, std::string_view text,
                       const WriteOptions &options = {});

// Removes the tag (RemoveProfileSection), and with `options.mirror` what a mirror of its text
// left in other programs' fields, as one change; true when there was a tag.
Result<bool> TryClearTag(const std::string &fileName, const WriteOptions &options = {});

// Writes "Text" = `text` and "Version" = "1.00" as TryWriteTag does, and beeps once for each
// key not stored: twice when the write fails, once when only the text is refused (not UTF-8, or
// holding a line break or another control character), in which case "Version" is still
// written. Reports nothing else.
void WriteTag(const std::string &fileName, std::string_view text);

// The warning sound of a failed write. The programs install the desktop's; without a handler
// Beep() does nothing, which suits command-line use.
void SetBeepHandler(std::function<void()> handler);
void Beep();

}  // namespace sondrix
