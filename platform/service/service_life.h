// Whether a service runs, and how it ended. Its status names its process (service_records.h);
// that process is the service while it lives (not a zombie), started when the record says, and
// belongs to the account the record belongs to: a process of another account that has come to
// hold the id (the id of an engine killed a moment before) is never taken for the service.
//
// Where /proc hides the process from the caller (mounted hidepid=2 for the web server), the id
// tells nothing, and what decides is what only the running service holds for its whole life:
// its life FIFO `alive`, which it holds open for writing (a read finds a writer while it does,
// and the end of the stream once it has gone), and, for root and the account, its lock. Only
// root and the account may open either for anything but reading, so no other account can make
// a service look running; and reading them holds nothing a start waits for.
#pragma once

#include <sys/types.h>

#include "platform/service/service_records.h"

namespace tessaro::platform {

// The process of that id as it is now (started 0 when it cannot be told).
ServiceProcess ServiceProcessOf(pid_t pid);

enum class ServiceLife {
    Lives,   // the record's process is the service, and it lives
    Ended,   // it has ended, or its id is another process's now
    Untold,  // this caller cannot tell: the process is hidden from it, and the service holds
             // nothing it may look at (a folder of an earlier version, without the life FIFO),
             // or a process just launched has not taken hold of its FIFO yet
};

// The record's process, as this caller can judge it; folder is the service's opened folder.
ServiceLife JudgeServiceProcess(int folder, const StoredStatus& record);

// The status as the service manager reports it: the record's while its process lives (or the
// caller cannot tell), but STOP_PENDING for a recorded stop whose process has not ended yet; once it has ended, stopped, and, unless it recorded its stop or was
// asked to stop (STOP_PENDING), ended unexpectedly: WIN32_EXIT_CODE 1067
// (ERROR_PROCESS_ABORTED), as the system the manager models shows a service whose process
// ended of itself.
SERVICE_STATUS ReportedServiceStatus(int folder, const StoredStatus& record);

// True when ReportedServiceStatus says that the record's service ended unexpectedly.
bool EndedUnexpectedly(const StoredStatus& record, const SERVICE_STATUS& reported);

}  // namespace tessaro::platform
