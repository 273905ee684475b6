// The service states, controls, types and access masks with their Windows values, the status
// record a service reports, and the Windows error numbers the service manager answers.
#pragma once

#include <cstdint>

namespace tessaro::platform {

// Values of dwCurrentState; 0, the record's default, is none of them.
constexpr std::uint32_t SERVICE_STOPPED = 1;
constexpr std::uint32_t SERVICE_START_PENDING = 2;
constexpr std::uint32_t SERVICE_STOP_PENDING = 3;
constexpr std::uint32_t SERVICE_RUNNING = 4;

// A control is a single code, not a bit: SERVICE_CONTROL_SHUTDOWN is 5, while the flag that
// accepts it is 4, so a control's value cannot be tested against dwControlsAccepted directly.
constexpr std::uint32_t SERVICE_CONTROL_STOP = 1;
constexpr std::uint32_t SERVICE_CONTROL_INTERROGATE = 4;
constexpr std::uint32_t SERVICE_CONTROL_SHUTDOWN = 5;

// Distinct bits that are combined into dwControlsAccepted.
constexpr std::uint32_t SERVICE_ACCEPT_STOP = 1;
constexpr std::uint32_t SERVICE_ACCEPT_SHUTDOWN = 4;

// Service type bits, then the start types and the error control kept by an installed service.
constexpr std::uint32_t SERVICE_WIN32_OWN_PROCESS = 16;
constexpr std::uint32_t SERVICE_INTERACTIVE_PROCESS = 256;
constexpr std::uint32_t SERVICE_AUTO_START = 2;
constexpr std::uint32_t SERVICE_DEMAND_START = 3;
constexpr std::uint32_t SERVICE_ERROR_NORMAL = 1;

// Access masks asked for when the service manager and a service are opened.
constexpr std::uint32_t SC_MANAGER_CREATE_SERVICE = 2;
constexpr std::uint32_t SERVICE_ALL_ACCESS = 0xF01FF;
constexpr std::uint32_t GENERIC_READ_ACCESS = 0x80000000u;
constexpr std::uint32_t GENERIC_EXECUTE_ACCESS = 0x20000000u;

constexpr long kErrorFileNotFound = 2;
constexpr long kErrorAccessDenied = 5;
constexpr long kErrorInvalidServiceControl = 1052;
constexpr long kErrorServiceAlreadyRunning = 1056;
constexpr long kErrorServiceDoesNotExist = 1060;
constexpr long kErrorServiceNotActive = 1062;
constexpr long kErrorFailedServiceControllerConnect = 1063;
constexpr long kErrorServiceExists = 1073;

// A zero-filled record names no state and accepts no controls until its fields are set.
struct SERVICE_STATUS {
    std::uint32_t dwServiceType = 0;
    std::uint32_t dwCurrentState = 0;
    std::uint32_t dwControlsAccepted = 0;
    std::uint32_t dwWin32ExitCode = 0;
    std::uint32_t dwServiceSpecificExitCode = 0;
    std::uint32_t dwCheckPoint = 0;
    std::uint32_t dwWaitHint = 0;
};

}  // namespace tessaro::platform
