// One listing of a folder's wave files for every program: which names, which kinds, what order.
#include "sondrix/folder_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>

#include "sondrix/text_codec.h"

namespace sondrix {
namespace {

bool IsAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

unsigned char FoldAscii(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + ('a' - 'A')) : b;
}

// The name as a text folded for comparing; UTF-8 bytes compare in code point order. An ASCII
// name is its own key, folded byte by byte as it is compared, so it needs no copy.
std::string SortKey(std::string_view name) {
    return codec::FoldCase(codec::Decode(name));
}

int CompareFolded(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = FoldAscii(a[i]), y = FoldAscii(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Entries sorted with their keys made once: a folder of 100,000 names costs 100,000 foldings,
// not one per comparison.
template <class T, class Name>
void SortByName(std::vector<T> &items, Name name) {
    struct Keyed {
        std::string key;  // empty for an ASCII name
        std::size_t index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string_view n = name(items[i]);
        keyed.push_back({IsAscii(n) ? std::string() : SortKey(n), i});
    }
    const auto keyOf = [&](const Keyed &k) {
        return k.key.empty() ? name(items[k.index]) : std::string_view(k.key);
    };
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed &x, const Keyed &y) {
        const int c = CompareFolded(keyOf(x), keyOf(y));
        return c != 0 ? c < 0 : name(items[x.index]) < name(items[y.index]);
    });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const Keyed &k : keyed)
        sorted.push_back(std::move(items[k.index]));
    items = std::move(sorted);
}

enum class Found { kSkip, kFile, kFolder, kLinkedFolder };

// What the entry `name` of type `type` is, looking up only what the folder did not say.
Found Classify(int dirFd, const char *name, unsigned char type, bool withFolders,
               const std::function<bool(std::string_view)> &isListed, FolderEntry &entry) {
    const bool waveName = isListed(name);
    struct stat st {};
    if (type == DT_UNKNOWN) {
        // Some file systems give no types: one lstat tells what the name itself is.
        if (!waveName && !withFolders)
            return Found::kSkip;
        if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return waveName ? (entry.kind = EntryKind::kUnknown, Found::kFile) : Found::kSkip;
        type = S_ISDIR(st.st_mode)   ? DT_DIR
               : S_ISREG(st.st_mode) ? DT_REG
               : S_ISLNK(st.st_mode) ? DT_LNK
                                     : DT_FIFO;
    }
    if (type == DT_DIR)
        return withFolders ? Found::kFolder : Found::kSkip;
    // A link may lead to a folder, which is asked for whatever its name.
    if (!waveName && !(withFolders && type == DT_LNK))
        return Found::kSkip;
    if (type == DT_REG) {
        entry.kind = EntryKind::kFile;
        return Found::kFile;
    }
    if (type != DT_LNK) {
        entry.kind = EntryKind::kOther;
        return Found::kFile;
    }
    entry.symlink = true;
    if (fstatat(dirFd, name, &st, 0) != 0) {
        entry.kind = EntryKind::kUnknown;
        return waveName ? Found::kFile : Found::kSkip;
    }
    if (S_ISDIR(st.st_mode))
        return withFolders ? Found::kLinkedFolder : Found::kSkip;
    if (!waveName)
        return Found::kSkip;
    entry.kind = S_ISREG(st.st_mode) ? EntryKind::kFile : EntryKind::kOther;
    return Found::kFile;
}

}  // namespace

bool IsWaveFileName(std::string_view name) {
    constexpr std::string_view kExt = ".wav";
    if (name.size() < kExt.size())
        return false;
    const std::string_view tail = name.substr(name.size() - kExt.size());
    return std::equal(tail.begin(), tail.end(), kExt.begin(),
                      [](char a, char b) { return FoldAscii(a) == static_cast<unsigned char>(b); });
}

bool FolderNameLess(std::string_view a, std::string_view b) {
    const std::string ka = IsAscii(a) ? std::string(a) : SortKey(a);
    const std::string kb = IsAscii(b) ? std::string(b) : SortKey(b);
    const int c = CompareFolded(ka, kb);
    return c != 0 ? c < 0 : a < b;
}

Result<FolderListing> ListWaveFolder(int dirFd, const std::string &path, bool withFolders) {
    return ListFolder(dirFd, path, withFolders, IsWaveFileName);
}

Result<FolderListing> ListFolder(int dirFd, const std::string &path, bool withFolders,
                                 const std::function<bool(std::string_view)> &isListed) {
    FolderListing listing;
    // getdents64 straight into one buffer: no DIR stream to allocate, and no descriptor of our
    // own, so that a walk keeps one descriptor per level and opens the next with openat.
    alignas(dirent64) std::array<char, std::size_t{32} * 1024> buffer;
    for (;;) {
        const ssize_t n = getdents64(dirFd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return ErrorFromErrno(errno, path);
        if (n == 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto *d = reinterpret_cast<const dirent64 *>(buffer.data() + at);
            at += d->d_reclen;
            const char *name = d->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            FolderEntry entry;
            switch (Classify(dirFd, name, d->d_type, withFolders, isListed, entry)) {
                case Found::kSkip:
                    break;
                case Found::kFile:
                    entry.name = name;
                    listing.waveFiles.push_back(std::move(entry));
                    break;
                case Found::kFolder:
                    listing.folders.emplace_back(name);
                    break;
                case Found::kLinkedFolder:
                    listing.linkedFolders.emplace_back(name);
                    break;
            }
        }
    }
    SortByName(listing.waveFiles, [](const FolderEntry &e) { return std::string_view(e.name); });
    SortByName(listing.folders, [](const std::string &s) { return std::string_view(s); });
    SortByName(listing.linkedFolders, [](const std::string &s) { return std::string_view(s); });
    return listing;
}

Result<FolderListing> ListWaveFolder(const std::string &path, bool withFolders) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return ErrorFromErrno(errno, path);
    Result<FolderListing> listing = ListWaveFolder(fd, path, withFolders);
    close(fd);
    return listing;
}

}  // namespace sondrix
