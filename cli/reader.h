// The engine of show, find and export: tags read on a pool of threads, handed on in the order
// one thread reads them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sondrix/other_fields.h"
#include "sondrix/tagstore.h"
#include "walk.h"

namespace sondrix::cli {

template <class In, class Out>
class OrderedPool;

// One file's tag, or why it could not be read.
struct FileTag {
    std::string path;
    std::uint64_t size = 0;
    Tag tag;
    fields::OtherFields other;  // when the reader was asked for them
    std::string reason;         // not empty: the file failed
    bool selected = true;       // what Hooks::select said
    bool folder = false;        // a path named turned out to be a folder (never handed on)
};

class TagReader {
public:
    struct Hooks {
        // On the pool's threads; every file when empty.
        std::function<bool(const Tag &, const fields::OtherFields &)> select;
        std::function<void(FileTag &&)> emit;  // on the caller's thread, in order
        std::function<void()> found;           // a path to read came in
        std::function<void()> done;            // a path was read (emitted or a folder)
        std::function<void()> idle;            // while the caller waits, about every kTick
    };
    static constexpr std::chrono::milliseconds kTick{200};

    // `threads` 1 reads on the caller's thread alone; `other`: each file's other description
    // fields are read with its tag.
    TagReader(unsigned threads, bool recursive, bool other, Hooks hooks);
    ~TagReader();
    TagReader(const TagReader &) = delete;
    TagReader &operator=(const TagReader &) = delete;

    // A path the user named: a file is read as it is, a folder gives its wave files (and with
    // `recursive` those of the folders below) in listing order, at this place in the order.
    void Read(std::string path);
    // A failure to report at this place in the order, as `name: reason`.
    void Refuse(std::string name, std::string reason);
    // Hands on what came so far, before the caller waits for more paths.
    void Flush();
    // Emits everything still in flight.
    void Finish();

private:
    using Pool = OrderedPool<Target, FileTag>;

    std::size_t Window() const;
    FileTag Work(Target &target) const;
    void Emit(FileTag &&file);
    void WalkFolder(const std::string &path);

    unsigned m_threads;
    bool m_recursive;
    bool m_other;
    Hooks m_hooks;
    std::unique_ptr<Pool> m_named;   // the paths named, in their order
    std::unique_ptr<Pool> m_listed;  // the files of one named folder, while it is walked
};

}  // namespace sondrix::cli
