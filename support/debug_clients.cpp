#include "support/debug_clients.h"

namespace {

bool IsLoopback(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "::1" || address == "::ffff:127.0.0.1";
}

}  // namespace

bool IsListedDebugClient(const std::vector<std::string>& list, const std::string& address) {
    if (list.empty()) return IsLoopback(address);
    for (const std::string& entry : list)
        if (entry == address) return true;
    return false;
}
