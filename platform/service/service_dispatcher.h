// The service's side of the service manager: the process the manager started runs its service
// main through the dispatcher, which takes the service's lock for the process's whole life and
// feeds the control handler the codes that arrive on the control FIFO (and SIGTERM as STOP);
// the service reports its status into its folder. It also holds the folder's life FIFO open for
// the process's whole life (service_life.h).
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/service/service_status.h"

namespace tessaro::platform {

using ServiceMainFunction = void (*)(std::uint32_t argc, char** argv);
using ServiceHandlerFunction = void (*)(std::uint32_t control);

struct SERVICE_TABLE_ENTRY {
    std::string serviceName;
    ServiceMainFunction serviceProc = nullptr;
};

struct ServiceStatusHandleData;
using SERVICE_STATUS_HANDLE = ServiceStatusHandleData*;

// Runs the service main of the entry named by TESSARO_SCM_SERVICE on a new thread
// and feeds it control codes until it returns. Fails with 1063 when the process
// was not started by the service manager, with 1056 when another process of the service holds
// its lock. Must be called before other threads exist (it blocks SIGTERM, which it takes as
// STOP).
bool StartServiceCtrlDispatcher(const std::vector<SERVICE_TABLE_ENTRY>& table);
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandler(const std::string& name, ServiceHandlerFunction handler);
// Records the status with this process (its id and start).
bool SetServiceStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS& status);
// The process of the service's run before this one when that run ended unexpectedly (the
// manager found it so at this start), for the service's log; 0 when it did not.
pid_t PreviousRunEndedUnexpectedly();

}  // namespace tessaro::platform
