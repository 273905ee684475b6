/*
 * Writes each executive report to the TSEXEC trace log and to the system event log as the runtime
 * root account. The severity string picks the event type. When the account switch gives up, the
 * line and the returned reason go to stderr instead.
 */
#include "executive/executive_log.h"

#include <cstdio>

#include "support/trace_log.h"
#include "platform/event_log.h"
#include "platform/service/runtime_root_owner.h"
#include "platform/win32_error.h"

namespace plat = tessaro::platform;

namespace {

std::uint16_t EventType(const std::string& severity) {
    if (severity == "Error") return plat::EVENTLOG_ERROR_TYPE;
    if (severity == "Warning") return plat::EVENTLOG_WARNING_TYPE;
    // Any other severity, a misspelled one included, becomes an information event.
    return plat::EVENTLOG_INFORMATION_TYPE;
}

}  // namespace

void ReportExecutive(const std::string& severity, const std::string& text) {
    // Run by root (its installs and removals), the lines go to the account's logs as the account.
    const std::string gaveUp = plat::AsRuntimeRootAccount([&] {
        WriteTraceLog(kExecutiveLogName, severity, text);
        // If the event source cannot be registered, only the trace log receives the line.
        if (plat::EventSourceHandle source = plat::RegisterEventSource(nullptr, kExecutiveServiceName)) {
            plat::ReportEvent(source, EventType(severity), 0, 0, {text});
            plat::DeregisterEventSource(source);
        }
    });
    if (!gaveUp.empty())
        std::fprintf(stderr,
                     "tsexec: %s: %s\ntsexec: the line above was not written to the executive's log: its writer, %s.\n",
                     severity.c_str(), text.c_str(), gaveUp.c_str());
}

void ReportWindowsError(long errorNumber, const std::string& action) {
    ReportExecutive("Error", plat::WindowsErrorText(errorNumber) + " while attempting to " + action + ".");
}
