// Profile access with its errors spelt out, for the command-line tool and the tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sondrix/mirror_plan.h"
#include "sondrix/other_fields.h"
#include "sondrix/store_error.h"

namespace sondrix {

struct WriteOptions {
    // Refuse (kNotWave) a file that does not start as a RIFF, RF64 or BW64 WAVE file, so that
    // a batch over a mixed folder never appends a section to a text or a system file.
    bool waveOnly = false;
    // Fields of other programs that the value of `mirrorKey` goes into as well, in the same
    // change under the same lock (fields/mirror_plan.h); a removal takes back what a mirror of
    // that value left there.
    fields::MirrorRequest mirror = {};
    std::string_view mirrorKey = {};
};

// How long a read or a write waits for a lock another program holds before it gives up with
// kLocked (a few seconds unless set); returns the wait it replaces.
std::chrono::milliseconds SetLockWait(std::chrono::milliseconds wait);

// The whole value of `key` in `section` (no 255-character cut), or nullopt when the section or
// key is missing. A file that is not RIFF is read as a plain profile file. Never writes.
Result<std::optional<std::string>> GetProfileString(const std::string &path,
                                                    std::string_view section, std::string_view key);

// The whole values of several `keys` of `section`, read under one shared lock, so that they
// belong together; nullopt for each one missing. Errors as GetProfileString. Never writes.
// `fileSize`, when given, gets the file's size as it was under that lock.
Result<std::vector<std::optional<std::string>>> GetProfileStrings(
    const std::string &path, std::string_view section, const std::vector<std::string_view> &keys,
    std::uint64_t *fileSize = nullptr);

// GetProfileStrings of `path` taken from the folder open as `dirFd` (as openat takes it), so
// that a walk over folders need not build and resolve full paths; errors carry `path`.
// `other`, when given, gets the description fields of the file's chunks, read under the same
// lock (fields/other_fields.h).
Result<std::vector<std::optional<std::string>>> GetProfileStringsAt(
    int dirFd, const std::string &path, std::string_view section,
    const std::vector<std::string_view> &keys, std::uint64_t *fileSize = nullptr,
    fields::OtherFields *other = nullptr);

// Stores one key under one exclusive lock; on error the file is unchanged. A value shorter than
// the one it replaces is padded with blanks, which every reader drops, so that the file never
// shrinks and the change is a single write in place.
Result<Ok> SetProfileString(const std::string &path, std::string_view section, std::string_view key,
                            std::string_view value, const WriteOptions &options = {});

struct KeyValue {
    std::string_view key;
    std::string_view value;
};

// Stores every key of `values` in `section`, in their order, as one change: one open, one
// exclusive lock, one write in place, one fsync. A reader sees all the old values or all the
// new ones; on error (any value refused included) nothing is written and the file is unchanged.
Result<Ok> SetProfileStrings(const std::string &path, std::string_view section,
                             const std::vector<KeyValue> &values, const WriteOptions &options = {});

// Removes every `section` (names match ASCII-case-insensitively) as one change and restores
// the bytes our first write appended; true when a section was removed, false when there was
// none. On error the file is unchanged.
Result<bool> RemoveProfileSection(const std::string &path, std::string_view section,
                                  const WriteOptions &options = {});

// Whether `value` can be stored and read back whole (kNotUtf8, kInvalidValue or kTooLong
// otherwise).
Result<Ok> CheckStorableValue(std::string_view value);

}  // namespace sondrix
