// Which clients may see debug output (the engine's debug blocks, the gateway's account of
// the server's own files): the addresses named under Debug\DebugIPList, or, while that list
// is empty, clients on this host's loopback.
#pragma once

#include <string>
#include <vector>

// The registry key, under the system's root, whose value names list the debug clients.
inline constexpr const char* kDebugClientListKey = "Debug\\DebugIPList";

bool IsListedDebugClient(const std::vector<std::string>& list, const std::string& address);
