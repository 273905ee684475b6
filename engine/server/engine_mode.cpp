/*
 * The Windows 95 road is taken only when kWindows95Variable reads exactly "1", and it rules out
 * service mode just as -DESKTOP does.
 */
#include "engine/server/engine_mode.h"

#include "platform/process_environment.h"

bool IsWindows95() {
    return tessaro::platform::EnvironmentValue(kWindows95Variable) == "1";
}

bool IsServiceMode(const EngineSwitches& switches) {
    return !switches.desktop && !IsWindows95();
}
