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

// Turns a folder or a path list into a run of callbacks. Walker::WalkFolder opens the top folder
// by path; Walk lists it, hands its files to the sink and goes down into sub folders, and failures
// take the same way as Targets with a reason set. ReadPathList and ReadInput both rest on
// ReadBlocks, which has the descriptor and the read loop to itself. Callbacks run on the caller's
// thread, before the next step of the walk or read.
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

// Each level of the recursion holds its own folder open until its sub folders are done, since
// openat below starts from that descriptor. Targets share the handle, so it can outlive this call.
void Walker::Walk(const std::shared_ptr<const FolderHandle> &folder, const std::string &path) {
    Result<FolderListing> listing = ListWaveFolder(folder->fd(), path, m_recursive);
    if (!listing) {
        m_sink({path, listing.error().Message(), false, nullptr, {}});
        return;
    }
    for (FolderEntry &entry : listing->waveFiles) {
        // Joined first, because the last branch moves entry.name away.
        std::string file = JoinPath(path, entry.name);
        if (entry.kind == EntryKind::kOther)
            m_sink({file, NotRegular(file), false, nullptr, {}});
        else
            m_sink({std::move(file), {}, false, folder, std::move(entry.name)});
    }
    // Only the sub folder names are kept while going down; the file entries are freed first, so a
    // deep tree does not pile them up.
    std::vector<std::string> folders = std::move(listing->folders);
    listing->waveFiles = {};
    for (const std::string &name : folders) {
        const std::string sub = JoinPath(path, name);
        // O_NOFOLLOW: a folder swapped for a link while we walk is not followed either.
        const int fd =
            openat(folder->fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // A sub folder that cannot be opened costs one failed Target; its siblings are still
            // walked.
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

// Hands every block read from `name` ("-": standard input) to `block`, as it comes, until
// `block` returns false.
Result<Ok> ReadBlocks(const std::string &name, const std::function<bool(std::string_view)> &block,
                      const std::function<void()> &beforeRead = {}) {
    // A list named on the command line may be a fifo (<(find ...)), so no O_NONBLOCK; a
    // terminal named so must not become the controlling one.
    const int fd = name == "-" ? STDIN_FILENO : open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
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
        if (n <= 0 || !block(std::string_view(buffer.data(), static_cast<std::size_t>(n))))
            break;
    }
    if (fd != STDIN_FILENO)
        close(fd);
    if (readError != 0)
        return ErrorFromErrno(readError, InputName(name));
    return Ok{};
}

}  // namespace

std::optional<ListFault> ReadPathList(const std::string &name, bool nul,
                                      const std::function<void(std::string &&)> &each,
                                      const std::function<void(std::size_t line)> &tooLong,
                                      const std::function<void()> &beforeRead) {
    const char end = nul ? '\0' : '\n';
    std::string pending;
    bool overlong = false;
    bool holdsNul = false;
    std::size_t line = 1;
    const auto finishEntry = [&] {
        if (overlong)
            tooLong(line);
        else if (!pending.empty())
            each(std::move(pending));
        pending.clear();
        overlong = false;
    };
    const Result<Ok> read = ReadBlocks(
        name,
        [&](std::string_view block) {
            for (std::size_t at = 0; at < block.size();) {
                const std::size_t stop = std::min(block.find(end, at), block.size());
                const std::string_view part = block.substr(at, stop - at);
                if (!nul && part.find('\0') != std::string_view::npos) {
                    holdsNul = true;
                    return false;
                }
                if (pending.size() + part.size() > kMaxPathBytes)
                    overlong = true;
                else
                    pending.append(part);
                if (stop < block.size()) {
                    finishEntry();
                    ++line;
                }
                at = stop + 1;
            }
            return true;
        },
        beforeRead);
    if (holdsNul)
        return ListFault{"holds NUL bytes; use -0 for a NUL-separated list", true};
    if (!read)
        return ListFault{read.error().Message(), false};
    finishEntry();
    return std::nullopt;
}

bool ReadInput(const std::string &name, std::size_t limit, std::size_t firstLineLimit,
               std::string &text, std::string &reason) {
    text.clear();
    const Result<Ok> read = ReadBlocks(name, [&](std::string_view block) {
        if (text.size() + block.size() > limit) {
            reason = "larger than " + std::to_string(limit >> 20) + " MiB, which no export is";
            return false;
        }
        text.append(block);
        if (text.size() > firstLineLimit && text.find_first_of("\r\n") > firstLineLimit) {
            reason = "its first line is longer than " + std::to_string(firstLineLimit >> 10)
                     + " KiB, which no export's is";
            return false;
        }
        return true;
    });
    if (!read) {
        reason = read.error().Message();
        return false;
    }
    return reason.empty();
}

}  // namespace sondrix::cli
