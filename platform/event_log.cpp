/*
 * Provides event-source registration and event reporting with the names and arguments of the
 * Windows event log calls. A registered source is a heap object holding its name. Each report goes
 * to syslog when kEventLogVariable is "syslog", and otherwise is appended as a quoted CSV line to
 * log/EVENTLOG.LOG under the home path. ReadEventLogFile parses that file back by field position,
 * so writer and reader must keep the same field order.
 */
#include "platform/event_log.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>

#include "platform/clock.h"
#include "platform/csv_field.h"
#include "platform/home.h"
#include "platform/shared_file.h"

namespace tessaro::platform {

// An EventSourceHandle points to one of these. The caller owns it from RegisterEventSource until
// DeregisterEventSource deletes it.
struct EventSourceObject {
    std::string source;
};

namespace {

const char* TypeText(std::uint16_t type) {
    switch (type) {
        case EVENTLOG_ERROR_TYPE:
            return "Error";
        case EVENTLOG_WARNING_TYPE:
            return "Warning";
        case EVENTLOG_INFORMATION_TYPE:
            return "Information";
        // Any type other than the three above, unknown values included, is written as "Success".
        default:
            return "Success";
    }
}

int SyslogPriority(std::uint16_t type) {
    switch (type) {
        case EVENTLOG_ERROR_TYPE:
            return LOG_ERR;
        case EVENTLOG_WARNING_TYPE:
            return LOG_WARNING;
        // Every type other than error and warning is logged at LOG_INFO.
        default:
            return LOG_INFO;
    }
}

std::string Quoted(const std::string& text) {
    // The field is escaped and then quoted, so commas and quotes in a string stay inside it when
    // SplitQuotedCsvLine reads the line.
    return "\"" + EscapeCsvField(text) + "\"";
}

bool UseSyslog() {
    // The variable is read on every report, so a change takes effect at the next event. Any other
    // value, or no value, selects the file.
    const char* env = std::getenv(kEventLogVariable);
    return env && std::strcmp(env, "syslog") == 0;
}

}  // namespace

std::string EventLogFilePath() {
    return HomePath("log/EVENTLOG.LOG");
}

EventSourceHandle RegisterEventSource(const char* server, const std::string& source) {
    // A null or empty server name means this machine.
    if (server && *server) return nullptr;  // only this machine's log exists
    return new EventSourceObject{source};
}

bool DeregisterEventSource(EventSourceHandle source) {
    if (!source) return false;
    delete source;
    return true;
}

bool ReportEvent(EventSourceHandle source, std::uint16_t type, std::uint16_t category, std::uint32_t eventId,
                 const std::vector<std::string>& strings) {
    if (!source) return false;
    if (UseSyslog()) {
        std::string message;
        for (const std::string& s : strings) {
            if (!message.empty()) message += ' ';
            message += s;
        }
        // The static mutex serialises openlog, syslog and closelog. The identity that openlog sets
        // is process-wide and must keep pointing at this source's name until closelog.
        static std::mutex mutex;
        std::lock_guard<std::mutex> lock(mutex);
        openlog(source->source.c_str(), LOG_PID, LOG_USER);
        syslog(SyslogPriority(type), "%s", message.c_str());
        closelog();
        return true;
    }
    const std::time_t now = std::time(nullptr);
    // Local time, month/day/two-digit year, and 24-hour time.
    const std::string date = FormatLocalTime(now, "%m/%d/%y"), time = FormatLocalTime(now, "%H:%M:%S");
    // The fields are type, source, date, time, category and event id, then one field per string;
    // ReadEventLogFile takes the first six by position.
    std::string line = Quoted(TypeText(type)) + "," + Quoted(source->source) + "," + Quoted(date) + "," + Quoted(time) +
                       "," + Quoted(std::to_string(category)) + "," + Quoted(std::to_string(eventId));
    for (const std::string& s : strings) line += "," + Quoted(s);
    line += '\n';
    return AppendToLog(EventLogFilePath(), line, kLogSetAsideBytes, true);
}

std::vector<EventRecord> ReadEventLogFile() {
    std::vector<EventRecord> records;
    // A missing or unreadable file just yields no records.
    std::ifstream in(EventLogFilePath());
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f = SplitQuotedCsvLine(line);
        // Lines with fewer than six fields are skipped.
        if (f.size() < 6) continue;
        EventRecord r;
        r.type = f[0];
        r.source = f[1];
        r.date = f[2];
        r.time = f[3];
        // strtoul gives 0 for text that is not a number, and the casts keep only the low bits of
        // larger values.
        r.category = static_cast<std::uint16_t>(std::strtoul(f[4].c_str(), nullptr, 10));
        r.eventId = static_cast<std::uint32_t>(std::strtoul(f[5].c_str(), nullptr, 10));
        r.strings.assign(f.begin() + 6, f.end());
        records.push_back(std::move(r));
    }
    return records;
}

}  // namespace tessaro::platform
