// The same complaint over and over (a visitor's connections dropped at once, another account's
// junk on the engine's socket) is written a few times, then only counted: of one complaint in
// one log, at most kLogRepeatsWritten lines are written within kLogRepeatWindowMs of the first,
// the rest are counted, and the first line written after the window says how many were not
// ("... (repeated 4711 times)"). Whoever can cause a line at will so adds a few lines per
// complaint and window, not one per cause; a burst of a few (a handful of visitors leaving at
// once) is written as it came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

inline constexpr std::int64_t kLogRepeatWindowMs = 10000;
inline constexpr unsigned kLogRepeatsWritten = 10;
// Complaints remembered at once; past it the one written longest ago is forgotten first.
inline constexpr std::size_t kLogRepeatsKept = 256;

class CLogRepeats {
public:
    // nowMs: a monotonic clock in milliseconds (tests give their own).
    explicit CLogRepeats(std::function<std::int64_t()> nowMs = {});

    // None when complaint (a log's file and its line without the time) is one too many within
    // the window: it is counted, not written. Otherwise the count of its repeats not written
    // since it was last written (0 but for the first line after a window), for WithRepeatCount.
    std::optional<unsigned long long> Pass(const std::string& log, const std::string& complaint);

private:
    struct Seen {
        std::int64_t windowStartMs = 0;
        unsigned written = 0;            // in the window
        unsigned long long repeats = 0;  // not written
    };
    std::function<std::int64_t()> m_now;
    std::mutex m_mutex;
    std::map<std::string, Seen> m_seen;  // log + complaint
};

// text, followed by " (repeated N times)" when repeats (N) is not 0.
std::string WithRepeatCount(const std::string& text, unsigned long long repeats);

// The trace logs' table (WriteTraceLog's lines, of every log file the process writes): the
// process's one, as the files are; its keys are the files' paths, so two homes of one process
// fold nothing of each other's.
CLogRepeats& TraceLogRepeats();
