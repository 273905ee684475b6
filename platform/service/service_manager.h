// A small service control manager in place of the NT one. Each installed service is a folder
// $TESSARO_HOME/scm/<folded name>/ (service_files.h) holding its config and status records
// (service_records.h), the locks only the manager and the service take (service_locks.h) and
// the FIFO the running service reads control codes from.
//
// When root installs for an account, scm/, the service folder and config are root's, and
// status, the locks and control are made by root for the account: the account writes them but
// can neither replace nor rename anything in the folder. A service runs as the account it was
// installed for, whoever starts it: root's start gives the service that account; the account
// itself starts it directly; anyone else (the web server's gateway) through the runtime root's
// starter bin/tsstart (service_launch.h, service_starter.cpp). Whoever starts it, it gets the
// system's own limits, or is not started (service_limits.h).
//
// Failing calls return false/null and leave a Windows error number in ScmGetLastError()
// (1055, 1056, 1060, 1062, 1063, 1065, 1069, 1072, 1073, 1816, ...), with words where the number
// alone does not say enough (ScmGetLastErrorDetail).
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/service/service_error.h"
#include "platform/service/service_status.h"

namespace tessaro::platform {

struct ScHandleData;
using SC_HANDLE = ScHandleData*;

// The scm/ root of the current TESSARO_HOME and the folder of one service.
std::string ScmRootDirectory();
std::string ScmFoldServiceName(const std::string& name);
std::string ScmServiceDirectory(const std::string& name);

// Makes nothing: a root whose scm/ is missing (never made ready by a program that started
// there, nor placed by root) has no manager, 1065.
SC_HANDLE OpenSCManager(std::uint32_t desiredAccess);
// The failure says that no service of that name is installed in this runtime root: none by
// the name, or no service manager there at all.
bool NoSuchServiceInstalled(long error);
SC_HANDLE OpenService(SC_HANDLE manager, const std::string& name, std::uint32_t desiredAccess);
// binaryPath is the program; arguments are given to it on every start. account is the one it
// runs as (empty: the caller's); installed by root for another account, the service's records
// are that account's.
SC_HANDLE CreateService(SC_HANDLE manager, const std::string& name, const std::string& displayName,
                        std::uint32_t desiredAccess, std::uint32_t serviceType, std::uint32_t startType,
                        std::uint32_t errorControl, const std::string& binaryPath,
                        const std::vector<std::string>& arguments = {}, const std::string& account = {});
bool CloseServiceHandle(SC_HANDLE handle);
// Removes a stopped service at once; a running one is marked (it is started no more) and
// goes once it has stopped.
bool DeleteService(SC_HANDLE service);
// Finishes the removals of services that have stopped since they were marked.
void ScmCompleteRemovals();
// Ends the process of a service that did not stop when asked (service_stop.h), for root; its
// id, or 0 when none of the service's lived.
pid_t EndServiceProcess(SC_HANDLE service);
// Starts the service; waits for another start of it at most kStartLockWait (then 1055, with
// who holds its start lock in the words).
bool StartService(SC_HANDLE service);
bool ControlService(SC_HANDLE service, std::uint32_t control, SERVICE_STATUS* status);
// The status the service reported, while the process it names lives; STOPPED otherwise.
bool QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);
// True when this caller cannot tell whether the process the status names is the service
// (service_life.h: hidden from it, in a folder without the life FIFO): the status it is told is
// then only the record's, which a start through the starter, run as the service's account,
// confirms (1056, running already) or corrects (it starts the service).
bool ServiceLifeUntold(SC_HANDLE service);

// Installed services (display order: folded name), for listing and boot.
struct InstalledService {
    std::string name;
    std::string displayName;
    std::string binaryPath;
    std::uint32_t startType = 0;
    std::string account;  // the account it runs as
};
std::vector<InstalledService> EnumInstalledServices();
// The installed service of that name; false with 1060 when there is none.
bool GetInstalledService(const std::string& name, InstalledService& service);

}  // namespace tessaro::platform
