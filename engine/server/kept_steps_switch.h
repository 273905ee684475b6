// Whether the engine takes parse steps again from records (a loop's later turns, a file's
// next request, an expression written again) or parses every step from the grammar's
// tables. On unless the engine's environment says TESSARO_KEPT_STEPS=off: the first thing
// to try when a page answers differently from one request to the next.
#pragma once

#include "interfaces/engine_names.h"

namespace tessaro::engine {

using ::kKeptStepsVariable;

// Read once, when the engine is made; "off" in any case turns the kept steps off.
bool KeptStepsFromEnvironment();

}  // namespace tessaro::engine
