// The files a command works through: paths named, the wave files of folders named, path lists.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sondrix/profile_file.h"

namespace sondrix::cli {

// An open folder, closed when the last file read from it lets go of it.
class FolderHandle {
public:
    explicit FolderHandle(int fd) : m_fd(fd) {}
    ~FolderHandle();
    FolderHandle(const FolderHandle &) = delete;
    FolderHandle &operator=(const FolderHandle &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// One path to read, or one that failed before it could be read (its reason set).
struct Target {
    std::string path;
    std::string reason;
    bool named = false;  // named by the user, so maybe a folder; a listing's files never are
    // A listed file: its folder and its name there, read with openat rather than by a path
    // the kernel must walk again from the start.
    std::shared_ptr<const FolderHandle> folder;
    std::string name;
};

// Walks a folder in the order its listing gives (sondrix/folder_list.h): its wave files, then,
// with `recursive`, each sub folder the same way. Each folder stays open while files of it are
// waiting to be read. A folder that cannot be listed, and a wave
// file name that leads to a fifo or a device, become a Target with the store's reason; nothing
// is opened but folders.
class Walker {
public:
    using Sink = std::function<void(Target &&)>;
    Walker(bool recursive, Sink sink) : m_recursive(recursive), m_sink(std::move(sink)) {}
    void WalkFolder(const std::string &path);

private:
    void Walk(const std::shared_ptr<const FolderHandle> &folder, const std::string &path);

    bool m_recursive;
    Sink m_sink;
};

// The longest path the system takes, in bytes (PATH_MAX less its terminating NUL).
inline constexpr std::size_t kMaxPathBytes = 4095;

// Why a list as a whole could not be taken.
struct ListFault {
    std::string message;  // the reason, for "sondrix-tag: LIST: reason"
    bool usage = false;   // a usage error: a list of lines that holds NUL bytes
};

// Calls `each` with every path of the list in the file `name` ("-" for standard input) as it
// is read: one a line, or with `nul` each ended by a NUL byte; the last one needs no ending.
// Empty entries are skipped and every other byte is kept. An entry longer than any path is
// handed to `tooLong` with its line (its number among the entries with `nul`), never whole
// into memory. A list of lines that holds a NUL byte (the output of find -print0, say) stops
// the reading before the path that holds it is handed on: that is a usage fault. The other
// fault is a list that cannot be opened or read, with the path "standard input" for "-".
// `beforeRead`, when given, is called before each read that may wait (a pipe fed slowly), so
// that what came so far can go on meanwhile.
std::optional<ListFault> ReadPathList(const std::string &name, bool nul,
                                      const std::function<void(std::string &&)> &each,
                                      const std::function<void(std::size_t line)> &tooLong,
                                      const std::function<void()> &beforeRead = {});

// Reads the whole content of the file `name` ("-" for standard input) into `text`; false with
// `reason` when it cannot be read, holds more than `limit` bytes, or has a first line longer
// than `firstLineLimit` (a file without lines, such as /dev/zero, is refused there rather
// than read to the end of memory).
bool ReadInput(const std::string &name, std::size_t limit, std::size_t firstLineLimit,
               std::string &text, std::string &reason);

// The name a message gives a list or a CSV file: "standard input" for "-".
std::string InputName(const std::string &name);

}  // namespace sondrix::cli
