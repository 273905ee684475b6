// The engine's request log: six quoted CSV fields (severity, date, time, remote
// address, browser, detail) per line, and an Error event in the event log when
// configured.
#pragma once

#include <memory>
#include <string>

#include "support/log_repeats.h"

enum WebLogSeverity : long {
    WEBLOG_INFORMATION = 0,
    WEBLOG_WARNING = 1,
    WEBLOG_ERROR = 2,
};

// Files larger than this are deleted when the log is opened; while it runs the log is set
// aside at kLogSetAsideBytes (shared_file.h). The same complaint from the same address and
// browser within a short time is written once with its count (log_repeats.h).
inline constexpr long long kWebLogResetSize = 1000000;

class CWebLog {
public:
    // path is upper-cased for display; the file is found case-insensitively.
    CWebLog(const std::string& path, long level, bool useEventLog);
    virtual ~CWebLog();

    virtual void Write(long severity, const std::string& remoteAddress, const std::string& userAgent,
                       const std::string& detail, const std::string& title);

    const std::string& GetPath() const { return m_path; }
    const std::string& GetPhysicalPath() const { return m_physicalPath; }
    long GetLevel() const { return m_level; }
    bool UsesEventLog() const { return m_useEventLog; }

    // The line Write appends for these fields (no file access).
    // The address and the browser's name are the request's: each is cut to a short excerpt,
    // the detail at kMaxLoggedBytes; repeats (not 0) follows as " (repeated N times)".
    static std::string FormatLine(long severity, const std::string& date, const std::string& time,
                                  const std::string& remoteAddress, const std::string& userAgent,
                                  const std::string& detail, unsigned long long repeats = 0);

private:
    std::string m_path;
    std::string m_physicalPath;
    long m_level;
    bool m_useEventLog;
    CLogRepeats m_repeats;
};

// "Information" 0, "Warning" 1, "Error" 2 (case-sensitive); anything else 1.
long WebLogLevelFromText(const std::string& text);

// The engine's log: <Logging\LogFilePath or the Windows directory>/<PROGRAM>.LOG,
// level from Logging\LogSeverity.
std::unique_ptr<CWebLog> CreateWebLog(bool useEventLog);
