// Fuzz target: a whole read-modify-write of the tag of a file held in memory.
// Input: one byte of value length n, n bytes of value, then the file's bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sondrix/profile_file.h"
#include "sondrix/riff_layout.h"
#include "sondrix/tagstore.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Aborts instead of throwing, so that libFuzzer records a crash and the replay program sees a
// child ended by a signal.
[[noreturn]] void Fail(const char *what) {
    std::fprintf(stderr, "rmw fuzzer: %s\n", what);
    std::abort();
}

// Unlike assert, this still checks in builds with NDEBUG.
void Check(bool condition, const char *what) {
    if (!condition)
        Fail(what);
}

// A memory file, reached through its /proc path like any other file.
struct MemoryFile {
    int fd = -1;
    std::string path;
    MemoryFile() {
        fd = ::memfd_create("rmw", MFD_CLOEXEC);
        Check(fd >= 0, "memfd_create failed");
        // Opening this path gives a separate open file on the same memory, so code that takes only
        // a path can work on it. It names this file only within this process.
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    void Put(const std::uint8_t *data, std::size_t size) const {
        // The file is reused between inputs, so it is emptied first; otherwise a 10-byte input
        // after a 100-byte one would keep 90 old bytes.
        Check(::ftruncate(fd, 0) == 0, "ftruncate failed");
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
            Check(n > 0, "pwrite failed");
            done += static_cast<std::size_t>(n);
        }
    }
    // Moving the offset to find the size does no harm, because Put and Get pass explicit positions
    // to pwrite and pread.
    Bytes Get() const {
        const off_t size = ::lseek(fd, 0, SEEK_END);
        Bytes out(static_cast<std::size_t>(size));
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n =
                ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
            Check(n > 0, "pread failed");
            done += static_cast<std::size_t>(n);
        }
        return out;
    }
};

// The caller must make sure that four bytes exist at this position. The top byte is widened before
// its shift, since 0x80 or more shifted by 24 does not fit an int.
std::uint32_t Le32(const Bytes &b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The end of the RIFF chunk when the file is a RIFF file whose chunks tile it exactly, else 0:
// only then is there no doubt which bytes belong to it.
std::size_t WellFormedRiffEnd(const Bytes &b) {
    if (b.size() < 12 || std::string_view(reinterpret_cast<const char *>(b.data()), 4) != "RIFF")
        return 0;
    // The size field leaves out the first 8 bytes, so 76 means an end at 84. The sum is 64-bit so
    // that a size near 4 GiB cannot wrap.
    const std::uint64_t end = 8 + std::uint64_t{Le32(b, 4)};
    if (end > b.size() || end < 12)
        return 0;
    // Chunks start after "RIFF", the size and the four-byte form type.
    std::uint64_t pos = 12;
    while (pos + 8 <= end) {
        const std::uint64_t size = Le32(b, static_cast<std::size_t>(pos + 4));
        // An odd chunk is followed by a pad byte: size 41 advances by 8 + 41 + 1 = 50. A chunk
        // reaching past the end carries pos beyond it, so the final comparison fails.
        pos += 8 + size + (size & 1);
    }
    return pos == end ? static_cast<std::size_t>(end) : 0;
}

// Looks for the bare name in any letter case, anywhere in the file, audio included. A chance match
// only skips the strict checks at the end of the target.
bool MentionsSection(const Bytes &b) {
    std::string lower(b.begin(), b.end());
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("sondrix") != std::string::npos;
}

// Whether the file ends in an ID3v1 block of which a copy comes earlier: the store reads the
// bytes from that copy to the block as what a removal killed before its cut left, which the next
// write cuts.
bool HoldsTrailerCopy(const Bytes &b) {
    constexpr std::size_t kBlock = sondrix::profile::kId3v1Size;
    if (b.size() < 2 * kBlock)
        return false;
    const std::string_view all(reinterpret_cast<const char *>(b.data()), b.size());
    const std::string_view block = all.substr(b.size() - kBlock);
    return block.starts_with("TAG")
           && all.substr(0, b.size() - kBlock).find(block) != std::string_view::npos;
}

std::size_t CountOccurrences(const Bytes &b, std::string_view needle) {
    std::size_t n = 0;
    const std::string_view hay(reinterpret_cast<const char *>(b.data()), b.size());
    for (std::size_t at = hay.find(needle); at != std::string_view::npos;
         at = hay.find(needle, at + 1))
        ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace sondrix;
    static const MemoryFile file;
    if (size < 1)
        return 0;
    const std::size_t valueLength = std::min<std::size_t>(data[0], size - 1);
    const std::string value(reinterpret_cast<const char *>(data + 1), valueLength);
    const std::uint8_t *content = data + 1 + valueLength;
    const std::size_t contentSize = size - 1 - valueLength;
    file.Put(content, contentSize);
    const Bytes original(content, content + contentSize);

    const auto before = GetProfileString(file.path, kTagSection, kTextKey);
    Check(before.ok(), "a read of a readable file failed");
    const Tag tag = ReadTag(file.path, "");
    Check(tag.text.size() <= 4 * kMaxTextChars, "ReadTag gave more than 255 characters");
    Check(file.Get() == original, "a read changed the file");

    const auto set = SetProfileString(file.path, kTagSection, kTextKey, value);
    const Bytes written = file.Get();
    if (!set.ok()) {
        Check(written == original, "a refused write changed the file");
        Check(!set.error().Message().empty(), "a refused write gave no message");
        return 0;
    }
    const auto back = GetProfileString(file.path, kTagSection, kTextKey);
    Check(back.ok() && (*back == value || (value.empty() && !*back)),
          "a read did not give back the value written");
    if (const std::size_t riffEnd = WellFormedRiffEnd(original)) {
        Check(written.size() >= riffEnd
                  && std::equal(original.begin(),
                                original.begin() + static_cast<std::ptrdiff_t>(riffEnd),
                                written.begin()),
              "a write changed the RIFF chunk");
    }

    // A file with no trace of our section (nor of a removal of one killed before its cut): one
    // write adds exactly one, a second keeps it one, and clearing gives the file back byte for
    // byte.
    if (MentionsSection(original) || HoldsTrailerCopy(original)
        || value.find('[') != std::string::npos)
        return 0;
    Check(CountOccurrences(written, "[Sondrix]") == 1, "the first write did not add one section");
    const auto second = SetProfileString(file.path, kTagSection, kTextKey, "second value");
    Check(second.ok(), "a second write failed");
    Check(CountOccurrences(file.Get(), "[Sondrix]") == 1, "a second write added a section");
    const auto cleared = RemoveProfileSection(file.path, kTagSection);
    Check(cleared.ok() && *cleared, "clearing our own section failed");
    Check(file.Get() == original, "clearing did not give back the original bytes");
    return 0;
}
