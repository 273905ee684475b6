#pragma once
// The engine's request socket ("\\.\PIPE\Tessaro\StubToServer20" below the runtime root):
// connecting with the busy and start-the-service rules, sending the request messages and
// relaying the reply frames.

#include <string>
#include <string_view>

#include "gateway/gateway_state.h"

namespace ksml {

// The engine's request socket (platform::RequestSocketPath).
std::string ServerPipePath();

// A connected socket, or -1 after the failure has been reported. While the engine is busy
// (its backlog is full) waits and retries; when there is no socket, starts the engine service
// once (ending a wedged engine and trying again when the start fails), and waits for its
// socket: should the service stop meanwhile (an engine that was ending as it was found
// running), it is started once more.
int OpenServerPipe(GatewayState& state);

// The request's messages: the environment block, then the body when there is one (null: none).
// A small request goes in one write, so that the engine takes it with one receive.
bool SendPipeRequest(int pipe, std::string_view environment, const std::string_view* body, ErrorReport& errors);

enum class ReplyOutcome {
    Relayed,   // whole, up to the engine's disconnect
    Failed,    // the failure is in state.errors (or the visitor left: state.visitor_gone)
    NotTaken,  // the engine reset the connection before any byte of a reply: it never took the
               // request whole (it never accepted the connection, or gave it up with bytes of
               // the request unread), so it cannot have acted on it; nothing is reported
};

// Copies the reply messages through the relay until the engine's disconnect. A connection
// closed without it means the engine dropped the request (error 109, "Server busy"); so does
// a reset before any reply, unless the request may be sent again (NotTaken then).
ReplyOutcome RelayPipeReply(int pipe, GatewayState& state, bool sendableAgain = false);

}  // namespace ksml
