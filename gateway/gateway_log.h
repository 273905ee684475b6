#pragma once
// Where KSML's log lines go: its own log file where its account may write one, else the web
// server's log of its programs' messages; a recorder in tests.

#include <functional>
#include <string>
#include <string_view>

namespace ksml {

// severity is "Information", "Warning" or "Error".
using LogSink = std::function<void(std::string_view severity, std::string_view text)>;

// Why a line did not reach KSML's log file.
struct UnwrittenLog {
    std::string file;                 // the file last tried
    long error = 0;                   // Windows error number
    bool settingsUnreadable = false;  // the settings, and so the log folder, could not be read
};

// Writes one line to KSML's log file: true when it did (or when no log is configured), else
// false with why.
using LogFileWriter = std::function<bool(std::string_view severity, std::string_view text, UnwrittenLog* why)>;

// KSML's log. Lines go to the file while it takes them. The web server's account may reach
// neither the runtime root's settings nor its log folder (the README's model): from the
// first line the file refuses, every line of the run goes to errorFd (standard error, which
// the web server keeps in its log of its programs' messages), after one line that says,
// once, which file could not be written, as which account, and why. That line's words go to
// *reason, for a page that may show them (a debug client's).
LogSink GatewayLogSink(LogFileWriter write, int errorFd, std::string settingsFile, std::string* reason);

}  // namespace ksml
