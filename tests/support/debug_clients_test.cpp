#include "support/debug_clients.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

struct DebugClientCase {
    const char* what;
    std::vector<std::string> list;
    std::map<std::string, std::string> cgi;
    bool debugClient;
};

// While the list is empty only the local machine is a debug client: a loopback address whose
// request no proxy passed on. Behind a proxy on the same host every visitor arrives from
// 127.0.0.1, with the header the proxy adds. A listed address is one, as it stands.
TEST(DebugClients, AnEmptyListNamesTheLocalMachineAndNoVisitorBehindAProxy) {
    const DebugClientCase cases[] = {
        {"loopback", {}, {{"REMOTE_ADDR", "127.0.0.1"}}, true},
        {"loopback, IPv6", {}, {{"REMOTE_ADDR", "::1"}}, true},
        {"another loopback address", {}, {{"REMOTE_ADDR", "127.0.1.1"}}, true},
        {"another host", {}, {{"REMOTE_ADDR", "192.0.2.7"}}, false},
        {"no address", {}, {}, false},
        {"X-Forwarded-For", {}, {{"REMOTE_ADDR", "127.0.0.1"}, {"HTTP_X_FORWARDED_FOR", "203.0.113.9"}}, false},
        {"Forwarded", {}, {{"REMOTE_ADDR", "127.0.0.1"}, {"HTTP_FORWARDED", "for=203.0.113.9"}}, false},
        {"X-Real-IP", {}, {{"REMOTE_ADDR", "::1"}, {"HTTP_X_REAL_IP", "203.0.113.9"}}, false},
        {"X-Forwarded-Host", {}, {{"REMOTE_ADDR", "127.0.0.1"}, {"HTTP_X_FORWARDED_HOST", "shop.example"}}, false},
        {"Via", {}, {{"REMOTE_ADDR", "127.0.0.1"}, {"HTTP_VIA", "1.1 proxy"}}, false},
        {"an empty forwarding header", {}, {{"REMOTE_ADDR", "127.0.0.1"}, {"HTTP_X_FORWARDED_FOR", ""}}, true},
        {"listed", {"192.0.2.7"}, {{"REMOTE_ADDR", "192.0.2.7"}}, true},
        {"not listed", {"192.0.2.7"}, {{"REMOTE_ADDR", "127.0.0.1"}}, false},
        {"listed, exactly", {"192.0.2.7"}, {{"REMOTE_ADDR", "192.0.2.70"}}, false},
        // What the installation writes: a list whose one entry is no address.
        {"none", {"none"}, {{"REMOTE_ADDR", "127.0.0.1"}}, false},
        // The list's own address counts whatever headers come with it.
        {"listed, forwarded", {"127.0.0.1"}, {{"REMOTE_ADDR", "127.0.0.1"}, {"HTTP_X_FORWARDED_FOR", "x"}}, true},
    };
    for (const DebugClientCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto cgi = [&c](const char* name) {
            auto found = c.cgi.find(name);
            return found == c.cgi.end() ? std::string() : found->second;
        };
        EXPECT_EQ(IsListedDebugClient(c.list, cgi), c.debugClient);
    }
}

}  // namespace
