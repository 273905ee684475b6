// What a service's folder records: its configuration (written once, by whoever installs it)
// and its status (rewritten in place by the manager at a start and by the service itself,
// ended by a sum of its lines so that a reader meeting a write half done reads again).
//
// The status names the service's process by its id together with the moment it started,
// which no later process of the same id shares; whether that process is the service, alive,
// is judged in service_life.h. Only the service's account (and root) may write the status, so
// no other account can make a service look running.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/service/service_status.h"

namespace tessaro::platform {

struct ServiceConfig {
    std::string serviceName;
    std::string displayName;
    std::string binaryPath;
    std::uint32_t startType = 0;
    std::uint32_t serviceType = 0;
    std::uint32_t errorControl = 0;
    std::string account;                    // empty in an earlier version's config
    std::vector<std::string> arguments;     // given to the program on every start
    std::vector<std::string> environment;   // NAME=VALUE, the service's whole environment
};

// The config's text (values are single lines: a line break in one is dropped).
std::string ServiceConfigText(const ServiceConfig& config);
// False when the folder's config cannot be read.
bool ReadServiceConfig(int folder, ServiceConfig& config);

// A process as a record names it: its id and when it started (the kernel's clock ticks since
// boot; 0 in an earlier version's record, which then goes by the id alone).
struct ServiceProcess {
    pid_t pid = 0;
    unsigned long long started = 0;
};

struct StoredStatus {
    SERVICE_STATUS status;
    ServiceProcess process;
    // Read, not written: the owner of the record's file, the account the service runs as.
    uid_t owner = 0;
};

// False when it cannot be read (ScmGetLastError 1053 when no whole record came in time).
bool ReadServiceStatus(int folder, StoredStatus& out);
// Written in place: whoever writes it (the manager at a start, the service later) may not
// replace names in the service's folder.
bool WriteServiceStatus(int folder, const StoredStatus& status);
// The record's text, for a new folder.
std::string ServiceStatusRecord(const StoredStatus& status);

}  // namespace tessaro::platform
