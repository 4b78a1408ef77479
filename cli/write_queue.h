// Writes of many files on a pool of threads, told in the order they were asked for.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "sondrix/tagstore.h"

namespace sondrix::cli {

template <class In, class Out>
class OrderedPool;

// What one file's write (or dry run) has to say: a change to show, a failure, or both (a
// change shown with its mark, then why it was not made).
struct WriteOutcome {
    std::string failure;
    std::string where;  // where the failure is told ("" for the file's path), as "INPUT:LINE"
    std::string file;   // told between `where` and the reason, when not ""
    struct Change {
        Tag from;
        std::optional<Tag> to;  // none: the tag removed
        std::string mark;       // shown after the change, when not ""
    };
    std::optional<Change> change;

    static WriteOutcome Failed(std::string reason) { return FailedAt({}, std::move(reason)); }
    static WriteOutcome FailedAt(std::string where, std::string reason, std::string file = {}) {
        return {std::move(reason), std::move(where), std::move(file), std::nullopt};
    }
    static WriteOutcome Changed(Tag from, std::optional<Tag> to, std::string mark = {}) {
        return {{}, {}, {}, Change{std::move(from), std::move(to), std::move(mark)}};
    }
};

// Runs each added write on one of `threads` threads and hands its outcome to `tell` on the
// caller's thread, in the order Add took them, so that messages and -n lines are those one
// thread gives. Writes of one path never overlap and keep their order: an Add of a path still
// in flight first waits for everything before it.
class WriteQueue {
public:
    using Work = std::function<WriteOutcome()>;
    using Teller = std::function<void(const std::string &path, WriteOutcome &&outcome)>;

    WriteQueue(unsigned threads, Teller tell, std::function<void()> idle);
    ~WriteQueue();
    WriteQueue(const WriteQueue &) = delete;
    WriteQueue &operator=(const WriteQueue &) = delete;

    void Add(std::string path, Work work);
    // The name writes of `path` share, however it is spelled: "./a.wav", "a.wav" and
    // "dir/../a.wav" are one.
    std::string Key(const std::string &path) const;
    // Tells `outcome`, which needs no write, after the outcomes of every write added before.
    void Tell(std::string path, WriteOutcome outcome);
    // Tells every outcome still in flight.
    void Finish();

    struct Item {
        std::string path, key;
        Work work;
    };
    struct Done {
        std::string path, key;
        WriteOutcome outcome;
    };

private:
    static constexpr std::chrono::milliseconds kTick{200};

    Teller m_tell;
    std::string m_cwd;
    std::unique_ptr<OrderedPool<Item, Done>> m_pool;  // none on one thread
    std::unordered_set<std::string> m_inFlight;       // keys added, not yet told
};

}  // namespace sondrix::cli
