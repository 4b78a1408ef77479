// Shared pieces of the harness programs: fixtures with known audio, hashes and layout checks.
#pragma once

#include <cstdint>
#include <filesystem>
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
    Bytes trailer;  // must stay, byte for byte, at the end of the file
    std::optional<std::string> oldText;
    std::optional<std::string> oldVersion;
};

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
    std::optional<std::string> text;
    std::optional<std::string> version;
    std::string readError;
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

}  // namespace sondrix::harness
