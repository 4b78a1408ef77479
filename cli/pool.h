// Work on a pool of threads whose results come out in the order the work went in.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace sondrix::cli {

// The number of threads a read command uses by default: the CPUs this process may run on.
unsigned DefaultThreads();

// Runs `work` on `threads` threads and hands each result to `emit` on the caller's thread, in
// exactly the order Push took the items, so that the output is the one a single thread gives.
// At most `window` items are in flight (pushed, not yet emitted): Push waits for the oldest
// one to be emitted before it takes another, so memory stays flat however many items come.
// While it waits, `idle` is called about every `tick` (a progress line is redrawn there).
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
          m_tick(tick) {
        m_threads.reserve(threads);
        for (unsigned i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { Serve(); });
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
        std::unique_lock<std::mutex> lock(m_mutex);
        while (m_tail - m_head == m_slots.size())
            EmitOldest(lock, true);
        Slot &slot = m_slots[m_tail % m_slots.size()];
        slot.in = std::move(item);
        slot.out.reset();
        ++m_tail;
        // A wake-up costs a system call; none is needed when every thread is busy.
        if (m_idleThreads > 0)
            m_workReady.notify_one();
        while (m_head < m_tail && m_slots[m_head % m_slots.size()].out)
            EmitOldest(lock, false);
    }

    // Emits every result still in flight.
    void Finish() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (m_head < m_tail)
            EmitOldest(lock, true);
    }

private:
    struct Slot {
        In in;
        std::optional<Out> out;
    };

    // Emits the oldest item's result, waiting for it when `wait`. Called with the lock held;
    // the emit itself runs unlocked, so that the threads go on meanwhile.
    void EmitOldest(std::unique_lock<std::mutex> &lock, bool wait) {
        Slot &slot = m_slots[m_head % m_slots.size()];
        while (!slot.out) {
            if (!wait)
                return;
            m_callerWaits = true;
            if (m_resultReady.wait_for(lock, m_tick) == std::cv_status::timeout && m_idle) {
                lock.unlock();
                m_idle();
                lock.lock();
            }
            m_callerWaits = false;
        }
        Out out = std::move(*slot.out);
        slot.out.reset();
        ++m_head;
        lock.unlock();
        m_emit(std::move(out));
        lock.lock();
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
            const std::size_t index = m_next++;
            Slot &slot = m_slots[index % m_slots.size()];
            In in = std::move(slot.in);
            lock.unlock();
            Out out = m_work(in);
            lock.lock();
            slot.out = std::move(out);
            if (index == m_head && m_callerWaits)
                m_resultReady.notify_one();
        }
    }

    std::vector<Slot> m_slots;
    Work m_work;
    Emit m_emit;
    std::function<void()> m_idle;
    std::chrono::milliseconds m_tick;
    std::vector<std::thread> m_threads;

    std::mutex m_mutex;
    std::condition_variable m_workReady;
    std::condition_variable m_resultReady;
    std::size_t m_head = 0;  // the oldest item not yet emitted
    std::size_t m_next = 0;  // the oldest item no thread has taken
    std::size_t m_tail = 0;  // one past the newest item
    unsigned m_idleThreads = 0;
    bool m_callerWaits = false;
    bool m_stopping = false;
};

}  // namespace sondrix::cli
