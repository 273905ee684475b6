#pragma once
// What KSML's error page takes from the system's settings: the administrator's address and
// whether the visitor is a debug client. Read from the registry store where the gateway's
// account may, else from what the service account published for the web server
// (support/web_server_settings.h).

#include <string>

namespace ksml {

// Logging\AdminEMail (at most 2047 characters), or "" when none is configured or known.
std::string AdministratorAddress();

// True when the request of this CGI environment comes from a debug client
// (support/debug_clients.h); false where no settings can be read.
bool IsDebugClient(const char* const* environment);

}  // namespace ksml
