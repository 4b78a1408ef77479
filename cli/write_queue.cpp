#include "write_queue.h"

#include <unistd.h>

#include <filesystem>

#include "pool.h"

namespace sondrix::cli {

WriteQueue::WriteQueue(unsigned threads, Teller tell, std::function<void()> idle)
    : m_tell(std::move(tell)) {
    if (char *cwd = getcwd(nullptr, 0)) {
        m_cwd = cwd;
        free(cwd);
    }
    if (threads <= 1)
        return;
    // A write holds one descriptor while it runs; a few per thread keep every thread busy.
    m_pool = std::make_unique<OrderedPool<Item, Done>>(
        threads, std::size_t{16} * threads,
        [](Item &item) {
            return Done{std::move(item.path), std::move(item.key), item.work()};
        },
        [this](Done &&done) {
            m_inFlight.erase(done.key);
            m_tell(done.path, std::move(done.outcome));
        },
        std::move(idle), kTick);
}

WriteQueue::~WriteQueue() = default;

// Names of one file through links are not found, and need not be: the store's lock keeps each
// write whole, only their order is left open.
std::string WriteQueue::Key(const std::string &path) const {
    std::filesystem::path p(path);
    if (p.is_relative())
        p = std::filesystem::path(m_cwd) / p;
    return p.lexically_normal().string();
}

void WriteQueue::Add(std::string path, Work work) {
    if (!m_pool) {
        WriteOutcome outcome = work();
        m_tell(path, std::move(outcome));
        return;
    }
    std::string key = Key(path);
    if (m_inFlight.contains(key)) {
        // The path is being written: this write goes after it, as on one thread.
        m_pool->Finish();
    }
    m_inFlight.insert(key);
    m_pool->Push(Item{std::move(path), std::move(key), std::move(work)});
}

void WriteQueue::Tell(std::string path, WriteOutcome outcome) {
    if (!m_pool) {
        m_tell(path, std::move(outcome));
        return;
    }
    m_pool->Push(Item{std::move(path), {}, [outcome = std::move(outcome)] { return outcome; }});
}

void WriteQueue::Finish() {
    if (m_pool)
        m_pool->Finish();
}

}  // namespace sondrix::cli
