// Paths to files: folders listed through the tag store's listing, lists read as they come.
#include "walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "sondrix/folder_list.h"

namespace sondrix::cli {
namespace {

std::string JoinPath(const std::string &folder, const std::string &name) {
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::string NotRegular(const std::string &path) {
    return Error{Errc::kNotRegularFile, 0, path}.Message();
}

}  // namespace

FolderHandle::~FolderHandle() {
    close(m_fd);
}

void Walker::WalkFolder(const std::string &path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        m_sink({path, ErrorFromErrno(errno, path).Message(), false, nullptr, {}});
        return;
    }
    Walk(std::make_shared<const FolderHandle>(fd), path);
}

void Walker::Walk(const std::shared_ptr<const FolderHandle> &folder, const std::string &path) {
    Result<FolderListing> listing = ListWaveFolder(folder->fd(), path, m_recursive);
    if (!listing) {
        m_sink({path, listing.error().Message(), false, nullptr, {}});
        return;
    }
    for (FolderEntry &entry : listing->waveFiles) {
        std::string file = JoinPath(path, entry.name);
        if (entry.kind == EntryKind::kOther)
            m_sink({file, NotRegular(file), false, nullptr, {}});
        else
            m_sink({std::move(file), {}, false, folder, std::move(entry.name)});
    }
    std::vector<std::string> folders = std::move(listing->folders);
    listing->waveFiles = {};
    for (const std::string &name : folders) {
        const std::string sub = JoinPath(path, name);
        // O_NOFOLLOW: a folder swapped for a link while we walk is not followed either.
        const int fd =
            openat(folder->fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            m_sink({sub, ErrorFromErrno(errno, sub).Message(), false, nullptr, {}});
            continue;
        }
        Walk(std::make_shared<const FolderHandle>(fd), sub);
    }
}

std::string InputName(const std::string &name) {
    return name == "-" ? "standard input" : name;
}

namespace {

// Hands every block read from `name` ("-": standard input) to `block`, as it comes.
Result<Ok> ReadBlocks(const std::string &name, const std::function<void(std::string_view)> &block,
                      const std::function<void()> &beforeRead = {}) {
    const int fd = name == "-" ? STDIN_FILENO : open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ErrorFromErrno(errno, InputName(name));
    std::vector<char> buffer(std::size_t{64} * 1024);
    int readError = 0;
    for (;;) {
        if (beforeRead)
            beforeRead();
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            readError = errno;
        if (n <= 0)
            break;
        block(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    if (fd != STDIN_FILENO)
        close(fd);
    if (readError != 0)
        return ErrorFromErrno(readError, InputName(name));
    return Ok{};
}

}  // namespace

Result<Ok> ReadPathList(const std::string &name, bool nul,
                        const std::function<void(std::string &&)> &each,
                        const std::function<void()> &beforeRead) {
    const char end = nul ? '\0' : '\n';
    std::string pending;
    Result<Ok> read = ReadBlocks(
        name,
        [&](std::string_view block) {
            for (std::size_t at = 0; at < block.size();) {
                const std::size_t stop = std::min(block.find(end, at), block.size());
                pending.append(block.substr(at, stop - at));
                if (stop < block.size() && !pending.empty()) {
                    each(std::move(pending));
                    pending.clear();
                }
                at = stop + 1;
            }
        },
        beforeRead);
    if (!read)
        return read;
    if (!pending.empty())
        each(std::move(pending));
    return Ok{};
}

Result<std::string> ReadInput(const std::string &name) {
    std::string text;
    const Result<Ok> read = ReadBlocks(name, [&](std::string_view block) { text.append(block); });
    if (!read)
        return read.error();
    return text;
}

}  // namespace sondrix::cli
