// Which clients may see debug output (the engine's debug blocks, a raised time limit, the
// gateway's account of the server's own files): the addresses named under Debug\DebugIPList,
// or, while that list is empty, the local machine: a client on this host's loopback whose
// request came through no proxy. Behind a reverse proxy on the same host every visitor
// arrives from a loopback address, so a request that carries a header a forwarding proxy adds
// is never taken for the local machine.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The registry key, under the system's root, whose value names list the debug clients.
inline constexpr const char* kDebugClientListKey = "Debug\\DebugIPList";

// The CGI variables of the headers a forwarding proxy adds (Forwarded, X-Forwarded-For, ...).
inline constexpr const char* kForwardingHeaderVariables[] = {"HTTP_FORWARDED", "HTTP_X_FORWARDED_FOR",
                                                             "HTTP_X_FORWARDED_HOST", "HTTP_X_REAL_IP", "HTTP_VIA"};

// cgiVariable answers a CGI variable of the request by name ("" when it has none).
bool IsListedDebugClient(const std::vector<std::string>& list,
                         const std::function<std::string(const char*)>& cgiVariable);
