/*
 * Builds the gateway's log sink, which passes each line to the file writer until its first
 * refusal, then sends that and every later line to errorFd as "ksml: severity: text". The switch
 * is a flag shared by every copy of the returned function, so copies switch together; the first
 * refusal also writes one warning saying why, and stores it in *reason.
 */
#include "gateway/gateway_log.h"

#include <memory>
#include <utility>

#include "platform/error_words.h"
#include "platform/service_account.h"
#include "platform/system_calls.h"

namespace ksml {

namespace {

void WriteLine(int fd, std::string_view severity, std::string_view text) {
    std::string line = "ksml: ";
    line.append(severity).append(": ").append(text);
    // One line each, whatever the text holds.
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    line += '\n';
    tessaro::platform::WriteAll(fd, line.data(), line.size());
}

std::string UnwritableLogReason(const UnwrittenLog& why, const std::string& settingsFile) {
    // An empty file name, when the writer named none, is reported as KSML.LOG.
    std::string reason = "ksml could not write its log " + (why.file.empty() ? std::string("KSML.LOG") : why.file) +
                         " as the account '" + tessaro::platform::CurrentAccountName() + "': error " +
                         tessaro::platform::ErrorNumberWithWords(why.error);
    if (why.settingsUnreadable)
        reason += "; this account cannot read the settings " + settingsFile + " either, so it does not know the log folder";
    return reason;
}

}  // namespace

LogSink GatewayLogSink(LogFileWriter write, int errorFd, std::string settingsFile, std::string* reason) {
    auto toWebServer = std::make_shared<bool>(false);
    return [write = std::move(write), errorFd, settingsFile = std::move(settingsFile), reason,
            toWebServer](std::string_view severity, std::string_view text) {
        // Once switched, the file is never tried again during this run, even if it would take
        // lines by then.
        if (!*toWebServer) {
            UnwrittenLog why;
            if (write(severity, text, &why)) return;
            *toWebServer = true;
            const std::string words = UnwritableLogReason(why, settingsFile);
            if (reason) *reason = words;
            WriteLine(errorFd, "Warning", words + "; its lines of this request follow here");
        }
        WriteLine(errorFd, severity, text);
    };
}

}  // namespace ksml
