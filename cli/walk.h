// The files a command works through: paths named, the wave files of folders named, path lists.
#pragma once

#include <functional>
#include <memory>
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

// Calls `each` with every path of the list in the file `name` ("-" for standard input) as it
// is read: one a line, or with `nul` each ended by a NUL byte; empty entries are skipped and
// every other byte is kept. The error of a list that cannot be opened or read, with the path
// "standard input" for "-".
// `beforeRead`, when given, is called before each read that may wait (a pipe fed slowly), so
// that what came so far can go on meanwhile.
Result<Ok> ReadPathList(const std::string &name, bool nul,
                        const std::function<void(std::string &&)> &each,
                        const std::function<void()> &beforeRead = {});

// The whole content of the file `name` ("-" for standard input), or why it cannot be read.
Result<std::string> ReadInput(const std::string &name);

// The name a message gives a list or a CSV file: "standard input" for "-".
std::string InputName(const std::string &name);

}  // namespace sondrix::cli
