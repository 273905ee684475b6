// A start of a service: the value of what its process gets, built from its config before
// anything is forked, and its launch through the one primitive that makes detached processes
// (platform/process_spawn.h). A caller that may neither start the service itself nor become
// its account asks the runtime root's starter (bin/tsstart) instead.
#pragma once

#include <string>
#include <vector>

#include "platform/process_spawn.h"
#include "platform/service/service_life.h"
#include "platform/service/service_records.h"
#include "platform/service/service_starter.h"
#include "platform/service_account.h"

namespace tessaro::platform {

// Set by the manager in the environment of the process it starts: the service's name.
inline constexpr const char* kScmServiceEnv = "TESSARO_SCM_SERVICE";
// Set beside it when the service's run before this start ended unexpectedly: the id of that
// run's process, for the service to say so in its log.
inline constexpr const char* kScmEndedUnexpectedlyEnv = "TESSARO_SCM_ENDED_UNEXPECTEDLY";

// The values of the installer's environment the service keeps (NAME=VALUE), for its config.
std::vector<std::string> ServiceEnvironmentAtInstall();

// The limits of the system's first process as a service is given them, each with what the
// service needs of it (none when this process may not read them: it keeps its own).
std::vector<ProcessLimit> ServiceProcessLimits();

// What the service's process gets: its program and arguments, its environment, the system's
// limits, and its account when root starts it. False (1: no program named) when the config
// names no program.
bool BuildServiceLaunch(const ServiceConfig& config, const AccountIdentity& account, DetachedProcess& launch);

// Starts it: made and held, its START_PENDING recorded with its process, then released.
// False with ScmGetLastError (and words for a limit that could not be given), the stopped
// state recorded again.
bool LaunchService(int folder, const DetachedProcess& launch);

// The runtime root's starter, $TESSARO_HOME/bin/tsstart, and whether it is there.
std::string ScmStarterPath();
bool ScmStarterInstalled();
// Runs the starter for the service; its failure as ScmGetLastError with its own line as the
// words.
bool StartThroughStarter(const std::string& name);

}  // namespace tessaro::platform
