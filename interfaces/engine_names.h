// The names by which ksml, tsexec and the tests find the engine: its service, the event
// that ends it, and its window (the Windows 95 road). The request socket's path is
// platform::RequestSocketPath.
#pragma once

inline constexpr const char* kEngineServiceName = "Brendlow Tessaro 2.0";
inline constexpr const char* kTerminationEventName = "TSTerminationEvent20";
inline constexpr const char* kEngineWindowClass = "TessaroWClass20";
inline constexpr const char* kEngineWindowTitle = "Tessaro 2.0";
// Settings of the engine read from its environment, which the service manager hands from the
// installation to the service: the Windows 95 road ("1"), and the kept parse steps ("off"
// turns them off; engine/server/kept_steps_switch.h).
inline constexpr const char* kWindows95Variable = "TESSARO_WIN95";
inline constexpr const char* kKeptStepsVariable = "TESSARO_KEPT_STEPS";
