#include "gateway/cgi_request.h"

#include <string>
#include <string_view>

#include "gateway/engine_service.h"
#include "gateway/forward_request.h"
#include "gateway/site_settings.h"
#include "gateway/visitor_watch.h"
#include "platform/descriptor.h"
#include "platform/process_environment.h"
#include "platform/registry_store.h"
#include "platform/service/runtime_root_owner.h"
#include "support/trace_log.h"

namespace ksml {

namespace {

// The web server keeps what its programs write here in its log of their messages.
constexpr int kStandardError = 2;

}  // namespace

void RunCgiRequest(const char* const* environment) {
    // A web server may tell the gateway that its visitor has gone by a signal or by closing
    // the output (a write to it raises SIGPIPE): the gateway ends at once, and its closed
    // connection ends the engine's work on the request. One that tells nothing (lighttpd)
    // is caught out by the visitor watch while the gateway waits.
    tessaro::platform::EndProcessOnLeaveSignals();
    // Run by root (a web server that keeps root for its programs), the gateway works as the
    // account the runtime root belongs to, so that what it writes there stays that account's.
    tessaro::platform::GiveUpRootForRuntimeRoot();
    try {
        const GatewaySettings settings = GatewaySettingsFromEnvironment();
        std::string logProblem;
        LogSink log = GatewayLogSink(
            [](std::string_view severity, std::string_view text, UnwrittenLog* why) {
                const TraceLogOutcome outcome = WriteTraceLogChecked("KSML", std::string(severity), std::string(text));
                if (!outcome.written) *why = {outcome.file, outcome.error, outcome.settingsUnreadable};
                return outcome.written;
            },
            kStandardError, tessaro::platform::RegLocalStorePath(), &logProblem);
        ServiceManagerEngine engine(settings);
        GatewayState state(settings, log, WebServerOutput(tessaro::platform::kStandardOutput, log), engine);
        state.web_server_output = tessaro::platform::kStandardOutput;
        // The interim answer makes the host of a visitor that has gone answer with a reset, on
        // which lighttpd ends the gateway with SIGTERM: from then on the gateway takes that signal
        // as word that the visitor left, and gives the request up itself (its log says so).
        VisitorWatch visitor(environment, [&state] {
            if (state.relay.header_done() || state.relay.has_pending_header()) return false;
            tessaro::platform::NoteLeaveSignals();
            return state.relay.WriteProcessingNotice();
        });
        if (visitor.Watching())
            state.visitor_left = [&visitor] { return visitor.Left() || tessaro::platform::LeaveSignalNoted(); };
        state.log_problem = &logProblem;
        state.debug_client = [environment] { return IsDebugClient(environment); };
        RunGateway(environment, tessaro::platform::kStandardInput, state, AdministratorAddress);
    } catch (...) {
        // Nothing sensible is left to tell the web server.
    }
}

}  // namespace ksml
