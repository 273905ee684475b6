// Loopback ports for the servers the tests start (lighttpd, Apache, nginx, SMTP servers).
#pragma once

namespace tessaro::test {

// A port on 127.0.0.1 that is free now and that no test process on this machine was handed in
// the last minute, time enough for the caller's server to bind it. The ports lie below the
// kernel's ephemeral range, so no client connection takes one as its own, and two test programs
// side by side do not pick the same one: a port merely found free (bound to port 0 and closed)
// may be taken by another program's server before this one's binds it, and a test would then
// talk to that one. 0 when none is left.
int ReserveLoopbackPort();

}  // namespace tessaro::test
