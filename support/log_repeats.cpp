/*
 * Pass keys each complaint by its log and its text, counts its lines within a time window under a
 * mutex, and says whether the line may be written. WithRepeatCount adds the number of lines held
 * back to the next line that is written.
 */
#include "support/log_repeats.h"

#include <utility>

#include "platform/clock.h"

CLogRepeats::CLogRepeats(std::function<std::int64_t()> nowMs)
    : m_now(nowMs ? std::move(nowMs) : std::function<std::int64_t()>(tessaro::platform::MonotonicMilliseconds)) {}

std::optional<unsigned long long> CLogRepeats::Pass(const std::string& log, const std::string& complaint) {
    std::string key = log;
    // The NUL separator keeps ("ab", "c") and ("a", "bc") apart.
    key += '\0';
    key += complaint;
    // The clock is read before the lock is taken.
    const std::int64_t now = m_now();
    std::lock_guard lock(m_mutex);
    auto found = m_seen.find(key);
    // Example: ten passes within 10000 ms each return 0; the eleventh and later return none and
    // are counted; the first pass after the window returns that count and starts a new window.
    if (found != m_seen.end() && now - found->second.windowStartMs < kLogRepeatWindowMs) {
        if (found->second.written < kLogRepeatsWritten) {
            ++found->second.written;
            return 0;
        }
        ++found->second.repeats;
        return std::nullopt;
    }
    unsigned long long repeats = 0;
    if (found != m_seen.end()) {
        repeats = found->second.repeats;
        found->second = Seen{now, 1, 0};
    } else {
        // When the table is full, a linear scan drops the entry whose window began earliest.
        if (m_seen.size() >= kLogRepeatsKept) {
            auto oldest = m_seen.begin();
            for (auto it = m_seen.begin(); it != m_seen.end(); ++it)
                if (it->second.windowStartMs < oldest->second.windowStartMs) oldest = it;
            m_seen.erase(oldest);
        }
        m_seen.emplace(std::move(key), Seen{now, 1, 0});
    }
    return repeats;
}

std::string WithRepeatCount(const std::string& text, unsigned long long repeats) {
    if (repeats == 0) return text;
    return text + " (repeated " + std::to_string(repeats) + (repeats == 1 ? " time)" : " times)");
}

CLogRepeats& TraceLogRepeats() {
    static CLogRepeats repeats;
    return repeats;
}
