/*
 * Builds the engine's SERVER error lines. The text is cut by QuotedExcerpt, and a nonzero error
 * number adds its text after it. LogServerError writes that line through WriteTraceLog, and
 * LogRequestFileError first frames a request file's action, role and path into the text.
 */
#include "engine/server/server_error_log.h"

#include "platform/error_words.h"
#include "platform/win32_error.h"
#include "support/quoted_excerpt.h"
#include "support/trace_log.h"

std::string ServerErrorText(const std::string& text, long errorNumber) {
    std::string line = QuotedExcerpt(text, kMaxLoggedBytes);
    if (errorNumber != 0) line += " " + tessaro::platform::WindowsErrorText(errorNumber) + ".";
    return line;
}

void LogServerError(const std::string& text, long errorNumber) {
    WriteTraceLog("SERVER", "Error", ServerErrorText(text, errorNumber));
}

void LogRequestFileError(const std::string& action, const std::string& role, const std::string& path,
                         long errorNumber) {
    std::string text = "Error attempting to " + action + " the " + role + " '" + path + "'";
    // The parenthesised words are added only when WordsBesideErrorText gives a non-null pointer
    // for this number.
    if (const char* words = tessaro::platform::WordsBesideErrorText(errorNumber))
        text += std::string(" (") + words + ")";
    LogServerError(text + ".", errorNumber);
}
