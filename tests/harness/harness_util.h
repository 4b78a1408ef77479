// Shared pieces of the harness programs: fixtures with known audio, hashes and layout checks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "wave_fixture.h"

namespace sondrix::harness {

using test::Bytes;

// A fast 64-bit hash of a byte range (not cryptographic; it only has to notice changes).
std::uint64_t Hash64(const void *data, std::size_t size);

// The whole file mapped read-only; empty when it cannot be opened.
class MappedFile {
public:
    explicit MappedFile(const std::filesystem::path &path);
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;
    bool ok() const { return m_ok; }
    const std::uint8_t *data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    bool m_ok = false;
    const std::uint8_t *m_data = nullptr;
    std::size_t m_size = 0;
};

enum class FixtureKind {
    kUntagged,       // RIFF chunk only
    kTagged,         // RIFF chunk, CR LF, our section
    kTaggedTrailer,  // as kTagged, then a 128-byte ID3v1 block
    kProfileText,    // not RIFF: an ordinary profile file with other sections, no final line break
};
inline constexpr FixtureKind kAllKinds[] = {FixtureKind::kUntagged, FixtureKind::kTagged,
                                            FixtureKind::kTaggedTrailer};
std::string_view KindName(FixtureKind kind);

// What a check needs to know about a fixture file written by WriteFixture.
struct Fixture {
    FixtureKind kind = FixtureKind::kUntagged;
    std::uint64_t size = 0;
    // Bytes before our section that must stay: the RIFF chunk, or a profile file's own text.
    std::uint64_t headLength = 0;
    std::uint64_t headHash = 0;
    // Where the head the hash covers starts: 8 (after the RIFF size) for a mirrored write,
    // which adds chunks after the audio and so changes that size.
    std::uint64_t headFrom = 0;
    Bytes trailer;  // must stay, byte for byte, at the end of the file
    std::optional<std::string> oldText;
    std::optional<std::string> oldVersion;
};

// A tagged fixture's version: an older one than every write stores, so that a text written
// without its version shows beside it.
inline constexpr std::string_view kFixtureVersion = "0.90";

// The two keys of the tag as one read sees them; nullopt for a key that is missing.
struct TagPair {
    std::optional<std::string> text;
    std::optional<std::string> version;
    bool operator==(const TagPair &) const = default;
};

// What the pair `seen` mixes up when it is none of `allowed`: "text without version",
// "version without text" or "text and version of two writes"; "" when it is one of them.
std::string_view PairMix(const TagPair &seen, const std::vector<TagPair> &allowed);

// Writes a wave file of about `audioBytes` bytes of sample data to `path`. The samples are
// pseudo-random and hold a "[Sondrix]" section near the start, so that a tool which takes
// sample data for a tag is caught.
Fixture WriteFixture(const std::filesystem::path &path, FixtureKind kind, std::size_t audioBytes,
                     std::uint32_t seed, std::string_view oldText = "old tag");

// Lines of `text` that are a "[Sondrix]" header (case and blanks ignored).
int CountSectionHeaders(std::string_view text);

// What a file looks like now, against the fixture it was made from.
struct Layout {
    bool mapped = false;
    bool headIntact = false;    // the bytes before the section hash as before
    bool trailerIntact = true;  // the trailer is still the file's last bytes
    bool strayBytes = false;    // bytes other than line breaks between the head and the section
    int sections = 0;           // section headers after the head
    bool readOk = false;        // the tag store read the file without error
    // Both read under one lock, as the programs read a tag.
    std::optional<std::string> text;
    std::optional<std::string> version;
    std::string readError;
    TagPair pair() const { return {text, version}; }
    // The head and the trailer are as they were, one section at most, and the store reads
    // the file. Stray bytes are judged apart: where a kill may leave some is the caller's call.
    bool Sound() const { return mapped && headIntact && trailerIntact && sections <= 1 && readOk; }
    std::string Describe() const;
};

Layout Inspect(const Fixture &fixture, const std::filesystem::path &path);

// The bytes of `file` outside our section: the section's lines and the line breaks before it
// taken out, the head and the trailer kept.
Bytes OutsideSection(const Bytes &file, const Fixture &fixture);

// The whole file; throws when it cannot be read.
Bytes ReadAll(const std::filesystem::path &path);

// Copies `from` over `to` (creating it), keeping nothing of what `to` held.
void CopyFile(const std::filesystem::path &from, const std::filesystem::path &to);

// `fixture` as a mirrored write may leave it: the head hashed after its RIFF size.
Fixture MirroredHead(Fixture fixture, const std::filesystem::path &pristine);

// Parses "--name=value" and "--name value" options; unknown ones are a usage error.
class Options {
public:
    Options(int argc, char **argv);
    bool Has(std::string_view name) const;
    std::string Get(std::string_view name, std::string_view fallback) const;
    long long GetInt(std::string_view name, long long fallback) const;
    double GetDouble(std::string_view name, double fallback) const;
    // Names not in `known`, for the usage message.
    std::vector<std::string> Unknown(const std::vector<std::string_view> &known) const;

private:
    std::vector<std::pair<std::string, std::string>> m_values;
};

// A size such as "64K", "1M", "100M".
std::uint64_t ParseSize(std::string_view text);
// Sizes separated by commas: "64K,1M".
std::vector<std::uint64_t> ParseSizeList(std::string_view list);

// The options of a harness program, or nullopt when it should end with `exitCode`: 0 after
// printing `usage` for --help, 2 after a message for an unknown or malformed option.
std::optional<Options> ParseCommandLine(int argc, char **argv, std::string_view program,
                                        std::string_view usage,
                                        const std::vector<std::string_view> &known, int &exitCode);

// A new, empty folder `prefix`-XXXXXX under `base`.
std::filesystem::path MakeWorkDir(const std::filesystem::path &base, std::string_view prefix);

// The exit status of a harness that could not make a file system it was asked for (and found
// no fault elsewhere); ctest reports it as skipped.
inline constexpr int kSkipped = 77;

// A file system made for one run, gone with the object. "tmpfs": memory, where every write is
// whole and visible at once and fsync costs nothing (a private mount when root may mount one,
// else a folder in /dev/shm). "ext4": a fresh ext4 in a sparse file of the size asked for,
// mounted on a loop device: there a kill between two writes leaves what a real disk leaves.
class ScratchFs {
public:
    // nullptr, with `why` set, when it cannot be made here (not root, no loop device...).
    static std::unique_ptr<ScratchFs> Make(std::string_view kind, std::uint64_t bytes,
                                           std::string &why);
    ~ScratchFs();
    ScratchFs(const ScratchFs &) = delete;
    ScratchFs &operator=(const ScratchFs &) = delete;
    // An empty folder on it.
    const std::filesystem::path &dir() const { return m_dir; }

private:
    ScratchFs() = default;
    std::filesystem::path m_root;  // our folder outside the file system: image, mount point
    std::filesystem::path m_mount;
    std::filesystem::path m_dir;
};

// Runs `run` in a fresh folder on each file system that the options name: `--work DIR` alone
// when given, else each of `--fs` (default "tmpfs,ext4"), each of `bytes` at least. `run`
// prints its figures and returns whether its checks held. Returns 0 when every run passed, 1
// when any failed, kSkipped when a file system could not be made and nothing failed.
int ForEachFileSystem(const Options &opts, std::string_view program, std::uint64_t bytes,
                      const std::function<bool(const std::filesystem::path &dir)> &run);

}  // namespace sondrix::harness
