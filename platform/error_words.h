// What the Windows error numbers the system reports mean, in a few words, for the messages a
// person reads (tsscm, the gateway's page, the engine's start from a shell): "error 1060 (the
// service does not exist)" rather than the bare number.
#pragma once

#include <string>

namespace tessaro::platform {

// The words for an error number, or null when the table has none; a system error number
// (platform/win32_error.h) has the system's own words.
const char* ErrorWords(long errorNumber);

// The words to set beside a number's text (ErrorNumberText, WindowsErrorText): the table's, or
// null when it has none and for a system error number, whose text carries the system's words.
const char* WordsBesideErrorText(long errorNumber);

// The number with its words in parentheses ("1060 (the service does not exist)"), or the
// bare number when the table has none; a system error number as its errno value and the
// system's words ("105 (a system error: No buffer space available)").
std::string ErrorNumberWithWords(long errorNumber);

}  // namespace tessaro::platform
