/*
 * Opens the engine's request log once, deleting it first when it is oversized, then appends a
 * six-field CSV line for each Write whose severity reaches the configured level. Each line is
 * first built without date and time to serve as a repeat key, so a recurring complaint is counted
 * rather than rewritten, and the timed line then carries the count. CreateWebLog takes the folder
 * and level from the settings. FormatLine is shared by Write and by callers that need only the
 * text.
 */
#include "support/web_log.h"

#include "support/file_helpers.h"
#include "support/html_escape.h"
#include "support/log_repeats.h"
#include "support/quoted_excerpt.h"
#include "support/registry.h"
#include "support/text_helpers.h"
#include "support/trace_log.h"
#include "platform/event_log.h"
#include "platform/file_system.h"
#include "platform/home.h"
#include "platform/path_util.h"
#include "platform/shared_file.h"

namespace plat = tessaro::platform;

namespace {

const char* SeverityText(long severity) {
    switch (severity) {
        case WEBLOG_INFORMATION:
            return "Information";
        case WEBLOG_WARNING:
            return "Warning";
        case WEBLOG_ERROR:
            return "Error";
        default:
            // An unknown severity gives an empty first field rather than an error.
            return "";
    }
}

}  // namespace

CWebLog::CWebLog(const std::string& path, long level, bool useEventLog)
    : m_level(level), m_useEventLog(useEventLog) {
    // The folders keep their case on disk; the log's name is a name, found without regard to
    // case and created in capitals (TSENGINE.LOG).
    std::string unixPath = plat::ToUnixPath(path);
    std::size_t slash = unixPath.find_last_of('/');
    // A bare file name is placed in the current folder; otherwise the folder keeps its trailing
    // slash.
    std::string folder = slash == std::string::npos ? std::string(".") : unixPath.substr(0, slash + 1);
    std::string file = UpperCopy(slash == std::string::npos ? unixPath : unixPath.substr(slash + 1));
    // The folder is resolved first and the joined path again, so an existing file is found
    // whatever its case and a missing one keeps the upper-case name.
    m_physicalPath = plat::ResolvePathNoCase(plat::JoinPath(plat::ResolvePathNoCase(folder), file));
    m_path = m_physicalPath;
    // Example: a 1,200,000-byte log is removed here and starts empty; one of exactly 1,000,000
    // bytes is kept.
    if (plat::RegularFileSize(m_physicalPath) > static_cast<std::uint64_t>(kWebLogResetSize))
        plat::RemoveFile(m_physicalPath);
    // The file is made or touched here, because Write appends without creating.
    plat::TouchShared(m_physicalPath);
}

CWebLog::~CWebLog() = default;

std::string CWebLog::FormatLine(long severity, const std::string& date, const std::string& time,
                                const std::string& remoteAddress, const std::string& userAgent,
                                const std::string& detail, unsigned long long repeats) {
    // The detail is the error page's HTML; the log is plain text, one line per entry.
    std::string line =
        "\"" + EscapeLogField(SeverityText(severity)) + "\",\"" + EscapeLogField(date) + "\",\"" +
        EscapeLogField(time) + "\",\"" + EscapeLogField(LoggedExcerpt(remoteAddress)) + "\",\"" +
        EscapeLogField(LoggedExcerpt(userAgent)) + "\",\"" +
        EscapeLogField(WithRepeatCount(QuotedExcerpt(HtmlToPlainText(detail), kMaxLoggedBytes), repeats)) + "\"";
    ReplaceString(line, "\n", " ");
    ReplaceString(line, "\r", " ");
    // The line end is added after the replacements, so it is the only newline the entry holds.
    line += "\n";
    return line;
}

void CWebLog::Write(long severity, const std::string& remoteAddress, const std::string& userAgent,
                    const std::string& detail, const std::string& /*title*/) {
    // Levels compare as numbers: at the Warning level, Information (0) is dropped while Warning
    // and Error are written.
    if (severity < m_level) return;
    // The same complaint from the same place is written once while it repeats: the line
    // without its time is the complaint.
    const std::string complaint = FormatLine(severity, std::string(), std::string(), remoteAddress, userAgent, detail);
    // Repeats are counted in this object's own counter, separate from the one trace lines share.
    const std::optional<unsigned long long> repeats = m_repeats.Pass(m_physicalPath, complaint);
    if (!repeats) return;
    std::string line = FormatLine(severity, LogDateNow(), LogTimeNow(), remoteAddress, userAgent, detail, *repeats);
    // Not created here: a log removed while running stays removed until the next start.
    plat::AppendToLog(m_physicalPath, line, plat::kLogSetAsideBytes, false);
    if (m_useEventLog) {
        // The event source is opened and closed for each entry, and every entry goes in as an
        // Error event whatever its severity.
        plat::EventSourceHandle source = plat::RegisterEventSource(nullptr, "Tessaro");
        if (source) {
            plat::ReportEvent(source, plat::EVENTLOG_ERROR_TYPE, 0, 0, {HtmlToPlainText(detail)});
            plat::DeregisterEventSource(source);
        }
    }
}

long WebLogLevelFromText(const std::string& text) {
    if (text == "Information") return WEBLOG_INFORMATION;
    if (text == "Warning") return WEBLOG_WARNING;
    if (text == "Error") return WEBLOG_ERROR;
    // Matching is exact, so "error" or a blank setting yields Warning.
    return WEBLOG_WARNING;
}

std::unique_ptr<CWebLog> CreateWebLog(bool useEventLog) {
    std::string windows = plat::WindowsDirectory();
    std::string directory = plat::ResolvePathNoCase(ReadTessaroSetting("Logging", "LogFilePath", windows));
    // A configured folder that does not exist falls back to the Windows directory rather than
    // failing.
    if (!PathExists(directory)) directory = windows;
    std::string path = plat::JoinPath(plat::ToUnixPath(directory), plat::ProgramName() + ".LOG");
    // A missing severity setting reads as Warning.
    long level = WebLogLevelFromText(ReadTessaroSetting("Logging", "LogSeverity", "Warning"));
    return std::make_unique<CWebLog>(path, level, useEventLog);
}
