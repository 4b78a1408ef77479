// Work on a pool of threads whose results come out in the order the work went in.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace sondrix::cli {

// The number of threads a command uses by default: one for each CPU this process may run on,
// at most 12.
unsigned DefaultThreads();

// Runs `work` on up to `threads` threads and hands each result to `emit` on the caller's
// thread, in exactly the order Push took the items, so that the output is the one a single
// thread gives. At most `window` items, and a quarter more not yet handed over, are held
// (pushed, not yet emitted): Push waits for the oldest one to be emitted before it takes more,
// so memory stays flat however many items come. While it waits the caller works on items
// itself, and `idle` is called about every `tick` (a progress line is redrawn there). Threads
// start as the work grows, so that a run over a few files costs no more than one thread's.
template <class In, class Out>
class OrderedPool {
public:
    using Work = std::function<Out(In &)>;
    using Emit = std::function<void(Out &&)>;

    OrderedPool(unsigned threads, std::size_t window, Work work, Emit emit,
                std::function<void()> idle, std::chrono::milliseconds tick)
        : m_slots(window),
          m_work(std::move(work)),
          m_emit(std::move(emit)),
          m_idle(std::move(idle)),
          m_tick(tick),
          m_maxThreads(threads),
          m_publish(std::clamp<std::size_t>(window / 4, 1, kPublish)) {
        m_threads.reserve(threads);
    }

    ~OrderedPool() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_workReady.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }

    OrderedPool(const OrderedPool &) = delete;
    OrderedPool &operator=(const OrderedPool &) = delete;

    void Push(In item) {
        // Items go in by batches, and threads take them by batches: one lock for many items,
        // where one a file would have the threads queue on the lock.
        m_pending.push_back(std::move(item));
        if (m_pending.size() >= m_publish)
            Publish();
    }

    // Hands the items pushed so far to the threads, as when more are slow to come.
    void Flush() { Publish(); }

    // Emits every result still in flight.
    void Finish() {
        Publish();
        std::unique_lock<std::mutex> lock(m_mutex);
        while (m_head < m_tail)
            EmitReady(lock, true);
    }

private:
    static constexpr std::size_t kPublish = 64;  // items the caller hands over at once
    static constexpr std::size_t kClaim = 16;    // items a thread takes at most at once

    struct Slot {
        In in;
        std::optional<Out> out;
    };

    void Publish() {
        std::size_t taken = 0;
        std::size_t start = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            while (taken < m_pending.size()) {
                while (m_tail - m_head == m_slots.size())
                    EmitReady(lock, true);
                const std::size_t n =
                    std::min(m_slots.size() - (m_tail - m_head), m_pending.size() - taken);
                for (std::size_t k = 0; k < n; ++k) {
                    Slot &slot = m_slots[(m_tail + k) % m_slots.size()];
                    slot.in = std::move(m_pending[taken + k]);
                    slot.out.reset();
                }
                m_tail += n;
                taken += n;
                // A wake-up costs a system call; none is needed when every thread is busy.
                if (m_idleThreads > 0)
                    m_workReady.notify_all();
                else
                    start = std::max(start, (m_tail - m_next + kClaim - 1) / kClaim);
                EmitReady(lock, false);
            }
        }
        m_pending.clear();
        // No thread free for the new items: start as many as they keep busy.
        for (; start > 0 && m_threads.size() < m_maxThreads; --start)
            m_threads.emplace_back([this] { Serve(); });
    }

    // Emits the results ready from the oldest on, first waiting for the oldest when `wait`.
    // Called with the lock held; the emits run unlocked, so that the threads go on meanwhile.
    void EmitReady(std::unique_lock<std::mutex> &lock, bool wait) {
        if (m_head == m_tail)
            return;
        while (!m_slots[m_head % m_slots.size()].out) {
            if (!wait)
                return;
            // Rather than sleep, do what no thread has taken yet.
            if (m_next < m_tail) {
                RunSome(lock);
                continue;
            }
            m_callerWaits = true;
            if (m_resultReady.wait_for(lock, m_tick) == std::cv_status::timeout && m_idle) {
                lock.unlock();
                m_idle();
                lock.lock();
            }
            m_callerWaits = false;
        }
        while (m_head < m_tail && m_slots[m_head % m_slots.size()].out) {
            Slot &slot = m_slots[m_head % m_slots.size()];
            m_ready.push_back(std::move(*slot.out));
            slot.out.reset();
            ++m_head;
        }
        lock.unlock();
        for (Out &out : m_ready)
            m_emit(std::move(out));
        m_ready.clear();
        lock.lock();
    }

    // Takes a share of the items no thread has taken, works on them unlocked and stores their
    // results. Called with the lock held and m_next < m_tail.
    void RunSome(std::unique_lock<std::mutex> &lock) {
        // A share of what is waiting, so that the last items do not all go to one thread.
        const std::size_t waiting = m_tail - m_next;
        const std::size_t n = std::clamp<std::size_t>(waiting / m_maxThreads, 1, kClaim);
        const std::size_t first = m_next;
        m_next += n;
        std::vector<In> ins;
        ins.reserve(n);
        for (std::size_t k = 0; k < n; ++k)
            ins.push_back(std::move(m_slots[(first + k) % m_slots.size()].in));
        lock.unlock();
        std::vector<Out> outs;
        outs.reserve(n);
        for (In &in : ins)
            outs.push_back(m_work(in));
        lock.lock();
        for (std::size_t k = 0; k < n; ++k)
            m_slots[(first + k) % m_slots.size()].out = std::move(outs[k]);
        if (m_callerWaits && m_head >= first && m_head < first + n)
            m_resultReady.notify_one();
    }

    void Serve() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            while (m_next == m_tail && !m_stopping) {
                ++m_idleThreads;
                m_workReady.wait(lock);
                --m_idleThreads;
            }
            if (m_next == m_tail)
                return;
            RunSome(lock);
        }
    }

    std::vector<Slot> m_slots;
    Work m_work;
    Emit m_emit;
    std::function<void()> m_idle;
    std::chrono::milliseconds m_tick;
    std::size_t m_maxThreads;
    std::size_t m_publish;               // pushed items held back at most: a quarter of the window
    std::vector<std::thread> m_threads;  // started and joined by the caller's thread only

    std::mutex m_mutex;
    std::condition_variable m_workReady;
    std::condition_variable m_resultReady;
    std::vector<In> m_pending;  // pushed, not yet published to the threads
    std::vector<Out> m_ready;   // taken from the slots, being emitted
    std::size_t m_head = 0;     // the oldest item not yet emitted
    std::size_t m_next = 0;     // the oldest item no thread has taken
    std::size_t m_tail = 0;     // one past the newest item
    unsigned m_idleThreads = 0;
    bool m_callerWaits = false;
    bool m_stopping = false;
};

}  // namespace sondrix::cli
