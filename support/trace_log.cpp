/*
 * Appends one quoted CSV trace line per call to a .LOG file named after the log, in the configured
 * log folder, falling back to the Windows directory when that append fails. Each text is cut to
 * kMaxLoggedBytes and passed through the shared repeat counter, keyed by folder and file name. A
 * repeat writes nothing until the next line of its kind carries the count. WriteTraceLogChecked
 * reports which file failed and why, while WriteTraceLog reports nothing. The line builders touch
 * no file and serve both writers.
 */
#include "support/trace_log.h"

#include <cstdio>
#include <ctime>
#include <optional>

#include "platform/clock.h"
#include "platform/csv_field.h"
#include "platform/home.h"
#include "platform/path_util.h"
#include "platform/process_ids.h"
#include "platform/shared_file.h"
#include "platform/win32_error.h"
#include "support/log_repeats.h"
#include "support/quoted_excerpt.h"
#include "support/registry.h"

namespace plat = tessaro::platform;

std::string EscapeLogField(const std::string& text) {
    return plat::EscapeCsvField(text);
}

namespace {

// The line of a text already cut to its bound.
std::string FormatCutLine(const std::string& severity, long threadId, const std::string& date, const std::string& time,
                          const std::string& text) {
    char tid[32];
    std::snprintf(tid, sizeof tid, "%ld", threadId);
    return "\"" + EscapeLogField(severity) + "\",\"TID=" + tid + "\",\"" + EscapeLogField(date) + "\",\"" +
           EscapeLogField(time) + "\",\"" + EscapeLogField(text) + "\"\n";
}

// One write per line, so lines of concurrent writers do not interleave.
bool AppendToFile(const std::string& path, const std::string& data) {
    return plat::AppendToLog(path, data, plat::kLogSetAsideBytes, true);
}

// The line to write to the log of fileKey, or none for a repeat (log_repeats.h).
std::optional<std::string> FoldedLine(const std::string& fileKey, const std::string& severity,
                                      const std::string& text) {
    const std::string cut = QuotedExcerpt(text, kMaxLoggedBytes);
    // Severity and excerpt are joined by a zero byte, so "Error" with "x" and "Erro" with "rx"
    // stay different keys; no answer means this line is a repeat being counted.
    const std::optional<unsigned long long> repeats = TraceLogRepeats().Pass(fileKey, severity + '\0' + cut);
    if (!repeats) return std::nullopt;
    return FormatCutLine(severity, plat::CurrentThreadId(), LogDateNow(), LogTimeNow(), WithRepeatCount(cut, *repeats));
}

// The log name as a file name: no folders can be smuggled in.
std::string SafeLogName(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        // A zero byte is replaced too, so the name cannot end the file name early once it reaches
        // the system call.
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    }
    // Example: an empty name becomes "_" and ".." becomes "_..", so the name is never empty or
    // only dots.
    if (out.empty() || out == "." || out == "..") out = "_" + out;
    return out;
}

}  // namespace

std::string FormatTraceLogLine(const std::string& severity, long threadId, const std::string& date,
                               const std::string& time, const std::string& text) {
    return FormatCutLine(severity, threadId, date, time, QuotedExcerpt(text, kMaxLoggedBytes));
}

std::string LogDateNow() {
    return plat::FormatLocalTimeNow("%m/%d/%y");
}
std::string LogTimeNow() {
    return plat::FormatLocalTimeNow("%H:%M:%S");
}

TraceLogOutcome WriteTraceLogChecked(const std::string& logName, const std::string& severity,
                                     const std::string& text) {
    TraceLogOutcome outcome;
    const std::string fileName = SafeLogName(logName) + ".LOG";
    std::string directory;
    long settingError = ReadTessaroSettingChecked("Logging", "LogFilePath", &directory);
    // This check comes before the repeat counter, so an unset folder also counts no repeats.
    if (settingError == plat::ERROR_FILE_NOT_FOUND) {
        outcome.written = true;  // no log folder configured: nothing is logged
        return outcome;
    }
    // Any other read error still sends the line through the repeat counter and on to the Windows
    // directory, since the configured folder is then unknown.
    outcome.settingsUnreadable = settingError != plat::ERROR_SUCCESS;
    // The key is the unresolved folder plus the file name, the same key WriteTraceLog builds, so
    // both writers share one count per log.
    const std::optional<std::string> folded = FoldedLine(directory + '/' + fileName, severity, text);
    if (!folded) {
        outcome.written = true;  // a repeat: counted, written with the next line of its kind
        return outcome;
    }
    const std::string& line = *folded;
    // An empty folder setting goes straight to the fallback and records no first error.
    if (!outcome.settingsUnreadable && !directory.empty()) {
        outcome.file = plat::JoinPath(plat::ResolvePathNoCase(directory), fileName);
        if (AppendToFile(outcome.file, line)) {
            outcome.written = true;
            return outcome;
        }
        // The first failure is kept; below, the fallback's failure replaces it only when no file
        // or no error number was recorded.
        outcome.error = plat::Win32LastErrno();
    }
    const std::string fallback = plat::JoinPath(plat::WindowsDirectory(), fileName);
    if (AppendToFile(fallback, line)) {
        outcome.written = true;
        return outcome;
    }
    // Example: when the configured folder fails with a nonzero error and the fallback fails as
    // well, file and error still name the configured folder.
    if (outcome.file.empty() || outcome.error == 0) {
        outcome.file = fallback;
        outcome.error = plat::Win32LastErrno();
    }
    return outcome;
}

void WriteTraceLog(const std::string& logName, const std::string& severity, const std::string& text, int raw) {
    static const std::string kUnset = std::string("\x01unset");
    // The default differs from any empty value, so an absent setting returns here, while an empty
    // one still writes to the Windows directory.
    std::string directory = ReadTessaroSetting("Logging", "LogFilePath", kUnset);
    if (directory == kUnset) return;
    std::string fileName = SafeLogName(logName) + ".LOG";
    std::optional<std::string> line =
        raw ? std::optional<std::string>(text) : FoldedLine(directory + '/' + fileName, severity, text);
    if (!line) return;
    std::string folder = plat::ResolvePathNoCase(directory);
    // An empty folder or a failed append falls back to the Windows directory; a failure there is
    // dropped silently.
    if (!directory.empty() && AppendToFile(plat::JoinPath(folder, fileName), *line)) return;
    AppendToFile(plat::JoinPath(plat::WindowsDirectory(), fileName), *line);
}
