/*
 * Any value other than "off", ignoring case, leaves the kept steps on, including an unset
 * variable.
 */
#include "engine/server/kept_steps_switch.h"

#include "platform/ascii_text.h"
#include "platform/process_environment.h"

namespace tessaro::engine {

bool KeptStepsFromEnvironment() {
    return tessaro::platform::UpperAscii(tessaro::platform::EnvironmentValue(kKeptStepsVariable)) != "OFF";
}

}  // namespace tessaro::engine
