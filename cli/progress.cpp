// Drawing and clearing the progress line with a carriage return and "erase to end of line".
#include "progress.h"

#include <string>

namespace sondrix::cli {

Progress::Progress(std::ostream &err, bool enabled)
    : m_err(err), m_enabled(enabled), m_start(Clock::now()), m_lastDraw(m_start) {}

void Progress::Tick() {
    if (!m_enabled)
        return;
    const Clock::time_point now = Clock::now();
    if (now - m_start < kDelay || (m_shown && now - m_lastDraw < kRedraw))
        return;
    m_lastDraw = now;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    const auto rate = static_cast<std::uint64_t>(static_cast<double>(m_done) / seconds);
    // Short enough for an 80-column terminal, so that it never wraps and "\r" can take it back.
    const std::string line = "\rsondrix-tag: " + std::to_string(m_done) + " of "
                             + std::to_string(m_found) + " files read, " + std::to_string(rate)
                             + " files/s\x1b[K";
    m_err << line << std::flush;
    m_shown = true;
}

void Progress::Clear() {
    if (!m_shown)
        return;
    m_err << "\r\x1b[K" << std::flush;
    m_shown = false;
}

}  // namespace sondrix::cli
