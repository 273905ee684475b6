/*
 * Reads the web server's settings afresh on each call. It answers with the administrator address
 * cut to 2047 characters, or with whether the request's CGI variables mark a debug client. A
 * failed read gives an empty address and no debug client.
 */
#include "gateway/site_settings.h"

#include "gateway/cgi_variable.h"
#include "support/debug_clients.h"
#include "support/web_server_settings.h"

namespace ksml {

namespace {

constexpr std::size_t kAdminEmailLimit = 2047;

}  // namespace

std::string AdministratorAddress() {
    WebServerSettings settings;
    if (!ReadWebServerSettings(&settings)) return {};
    if (settings.adminEmail.size() > kAdminEmailLimit) settings.adminEmail.resize(kAdminEmailLimit);
    return settings.adminEmail;
}

bool IsDebugClient(const char* const* environment) {
    WebServerSettings settings;
    if (!ReadWebServerSettings(&settings)) return false;
    return IsListedDebugClient(settings.debugClients,
                               [environment](const char* name) { return CgiVariableText(environment, name); });
}

}  // namespace ksml
