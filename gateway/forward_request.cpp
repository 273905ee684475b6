#include "gateway/forward_request.h"

#include <new>

#include "gateway/cgi_variable.h"
#include "gateway/copy_data_forwarder.h"
#include "gateway/environment_block.h"
#include "gateway/request_body.h"
#include "gateway/server_pipe.h"
#include "platform/descriptor.h"
#include "platform/path_util.h"

namespace ksml {

namespace {

struct PipeCloser {
    int fd = -1;
    ~PipeCloser() { tessaro::platform::CloseDescriptor(fd); }
};

// A request the engine never took is sent this many times in all.
constexpr int kAttempts = 2;

// One connection to the engine (starting it when its socket is missing), the request sent and
// the reply relayed.
ReplyOutcome HandToEngine(const std::string& block, const std::string_view* body, bool sendableAgain,
                          GatewayState& state) {
    PipeCloser pipe{OpenServerPipe(state)};
    if (pipe.fd < 0) return ReplyOutcome::Failed;
    // A failed send means what the reply says it means: nothing is logged before.
    ErrorReport unsent(nullptr);
    if (SendPipeRequest(pipe.fd, block, body, unsent)) return RelayPipeReply(pipe.fd, state, sendableAgain);
    // An engine that refuses a request (one too large for it) answers and closes before
    // taking all of it; its page says why, where the failed send alone would say "busy". An
    // engine that was ending resets the connection: the request was never taken.
    const ErrorReport before = state.errors;
    const ReplyOutcome outcome = RelayPipeReply(pipe.fd, state, sendableAgain);
    if (outcome != ReplyOutcome::Failed || state.visitor_gone) return outcome;
    state.errors = before;
    for (const GatewayError& error : unsent.errors()) state.errors.Add(error.message, error.number, error.detail);
    return ReplyOutcome::Failed;
}

}  // namespace

bool ForwardRequest(const char* const* environment, int inputFd, GatewayState& state) {
    std::string block;
    std::string body;
    try {
        block = BuildEnvironmentBlock(environment);
    } catch (const std::bad_alloc&) {
        state.errors.Add("Windows NT exception occurred while reading environment parameters from standard input.", 8);
        return false;
    }
    // The engine reads a body only with a POST that names its content type; one sent with
    // anything else would sit unread in the socket and could stall both sides.
    const char* method = CgiVariable(environment, "REQUEST_METHOD");
    const char* contentType = CgiVariable(environment, "CONTENT_TYPE");
    BodyStatus bodyStatus = BodyStatus::None;
    if (method && tessaro::platform::EqualsNoCase(method, "POST") && contentType && *contentType) {
        bodyStatus = ReadRequestBody(inputFd, contentType, CgiVariable(environment, "CONTENT_LENGTH"),
                                     state.settings.max_body_bytes, body, state.errors);
        if (bodyStatus == BodyStatus::Failed) return false;
    }

    if (state.settings.windows95) return ForwardViaCopyData(block, body, state);

    const std::string_view bodyView(body);
    const std::string_view* sentBody = bodyStatus == BodyStatus::Read ? &bodyView : nullptr;
    // A request the engine reset before taking it (it was ending as the request came: killed,
    // say, with the request still waiting to be accepted) never reached a live engine: it goes
    // once more, after a start when the engine has gone. Once any reply came, or when the
    // engine closed having read it all, it may have been acted on and is never sent again.
    for (int attempt = 1;; ++attempt) {
        const ErrorReport before = state.errors;
        switch (HandToEngine(block, sentBody, attempt < kAttempts, state)) {
            case ReplyOutcome::Relayed:
                return true;
            case ReplyOutcome::Failed:
                return false;
            case ReplyOutcome::NotTaken:
                break;
        }
        // What failed on the way is logged; the page tells only of the last attempt.
        state.errors = before;
        state.errors.Warn(
            "The engine reset the connection before it took the request (it was ending); the request is sent once "
            "more, to an engine started anew when it has gone.");
    }
}

void RunGateway(const char* const* environment, int inputFd, GatewayState& state,
                const std::function<std::string()>& adminEmail) {
    bool forwarded = false;
    try {
        forwarded = ForwardRequest(environment, inputFd, state);
    } catch (const std::bad_alloc&) {
        state.errors.Add("Error attempting to allocate memory for content stream", 8);
    }
    if (forwarded) {
        state.relay.Finish();
        return;
    }
    if (state.visitor_gone) {
        state.errors.Warn("The visitor left before the reply was complete (the web server closed the gateway's "
                          "output or signalled it, or the visitor's connection is gone); the request was given up.");
        return;
    }
    // Only a debug client learns where the log went; the web server's log has it already.
    const bool debugClient = state.debug_client && state.debug_client();
    if (debugClient && state.log_problem && !state.log_problem->empty())
        state.errors.AddUnlogged({}, 0,
                                 PageText(*state.log_problem) +
                                     ". Its lines went to the web server's log of its programs' messages.");
    WriteErrorPage(state.relay, state.errors, adminEmail ? adminEmail() : std::string(), debugClient);
}

}  // namespace ksml
