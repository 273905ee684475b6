/*
 * Decides whether a request's client may see debug output: when a list is given, only an exact
 * address match counts; when the list is empty, only a loopback client whose request carries no
 * forwarding header counts.
 */
#include "support/debug_clients.h"

namespace {

bool IsLoopback(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "::1" || address == "::ffff:127.0.0.1";
}

bool CameThroughProxy(const std::function<std::string(const char*)>& cgiVariable) {
    for (const char* name : kForwardingHeaderVariables)
        if (!cgiVariable(name).empty()) return true;
    return false;
}

}  // namespace

bool IsListedDebugClient(const std::vector<std::string>& list,
                         const std::function<std::string(const char*)>& cgiVariable) {
    const std::string address = cgiVariable("REMOTE_ADDR");
    if (list.empty()) return IsLoopback(address) && !CameThroughProxy(cgiVariable);
    for (const std::string& entry : list)
        if (entry == address) return true;
    return false;
}
