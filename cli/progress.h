// The progress line of a long run, on a terminal only.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>

namespace sondrix::cli {

// One line on standard error, "sondrix-tag: 12345 of 20000 files read, 8123 files/s", drawn
// once a run has lasted kDelay and then redrawn at most every kRedraw. Nothing is drawn unless
// `enabled` (standard error is a terminal and -q was not given); Clear() takes the line away
// before anything else is written to that terminal and at the end.
class Progress {
public:
    static constexpr std::chrono::milliseconds kDelay{1000};
    static constexpr std::chrono::milliseconds kRedraw{200};

    Progress(std::ostream &err, bool enabled);
    ~Progress() { Clear(); }
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    void Found() { ++m_found; }
    void Done() {
        ++m_done;
        Tick();
    }
    // Redraws the line when it is due.
    void Tick();
    void Clear();

private:
    using Clock = std::chrono::steady_clock;

    std::ostream &m_err;
    bool m_enabled;
    bool m_shown = false;
    Clock::time_point m_start;
    Clock::time_point m_lastDraw;
    std::uint64_t m_found = 0;
    std::uint64_t m_done = 0;
};

}  // namespace sondrix::cli
