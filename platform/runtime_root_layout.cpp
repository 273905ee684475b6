#include "platform/runtime_root_layout.h"

#include <iterator>
#include <string_view>

namespace tessaro::platform {

namespace {

constexpr bool kFolder = true;
constexpr bool kFile = false;
using P = RootParty;

// The first row that matches wins, so a folder's particular entries come before "**", which
// stands for anything below it. A mode of 0 keeps what the writer gave: those entries lie in
// a folder of 0700 that only the account may pass.
constexpr RootLayoutEntry kLayout[] = {
    {"", kFolder, P::Root, P::Root, 0711, P::Root, P::Root, false},
    {"bin", kFolder, P::Root, P::Root, 0755, P::Root, P::Everyone, false},
    {"bin/tsstart", kFile, P::Root, P::WebGroup, 04750, P::Root, P::WebGroup, false},
    {"bin/*", kFile, P::Root, P::Root, 0755, P::Root, P::Everyone, false},
    {"lib", kFolder, P::Root, P::Root, 0755, P::Root, P::Everyone, false},
    {"lib/*", kFile, P::Root, P::Root, 0755, P::Root, P::Everyone, false},
    {"scm", kFolder, P::Root, P::WebGroup, 0751, P::Root, P::WebGroup, false},
    {"scm/*", kFolder, P::Root, P::WebGroup, 0751, P::Root, P::WebGroup, false},
    {"scm/*/config", kFile, P::Root, P::WebGroup, 0644, P::Root, P::Everyone, false},
    {"scm/*/delete-pending", kFile, P::Root, P::Root, 0644, P::Root, P::Everyone, false},
    {"scm/*/status", kFile, P::Account, P::WebGroup, 0640, P::Account, P::WebGroup, false},
    // The locks only the service manager and the service take: no other account may open them.
    {"scm/*/start.lock", kFile, P::Account, P::Account, 0600, P::Account, P::Account, false},
    {"scm/*/lock", kFile, P::Account, P::Account, 0600, P::Account, P::Account, false},
    {"scm/*/control", kFile, P::Account, P::Account, 0600, P::Account, P::Account, false},
    {"odbc", kFolder, P::Root, P::Account, 0750, P::Root, P::Account, true},
    {"odbc/*", kFile, P::Root, P::Account, 0640, P::Root, P::Account, true},
    {"web", kFolder, P::Root, P::Root, 0755, P::Root, P::Everyone, false},
    {"web/**", kFile, P::Root, P::Root, 0, P::Root, P::Everyone, false},
    {"site", kFolder, P::Root, P::Root, 0755, P::Root, P::Everyone, false},
    {"site/**", kFile, P::Root, P::Root, 0, P::Root, P::Everyone, false},
    {"state", kFolder, P::Account, P::Account, 0700, P::Account, P::Account, true},
    {"state/**", kFile, P::Account, P::Account, 0, P::Account, P::Account, true},
    {"run", kFolder, P::Account, P::WebGroup, 0710, P::Account, P::Account, false},
    {"run/PIPE", kFolder, P::Account, P::WebGroup, 0710, P::Account, P::Account, false},
    // Hands its group down, so that the request socket made in it is the web server's to
    // connect to.
    {"run/PIPE/Tessaro", kFolder, P::Account, P::WebGroup, 02710, P::Account, P::Account, false},
    {"run/PIPE/Tessaro/**", kFile, P::Account, P::WebGroup, 0, P::Account, P::WebGroup, false},
    {"run/*", kFolder, P::Account, P::Account, 0700, P::Account, P::Account, false},
    {"run/**", kFile, P::Account, P::Account, 0, P::Account, P::Account, false},
    // What the web server's account may know of the settings (support/web_server_settings.h):
    // the folder hands the web server's group down to the file the account publishes there.
    {"gateway", kFolder, P::Account, P::WebGroup, 02710, P::Account, P::Account, false},
    {"gateway/*", kFile, P::Account, P::WebGroup, 0640, P::Account, P::WebGroup, false},
    {"windows", kFolder, P::Account, P::Account, 0700, P::Account, P::Account, true},
    {"windows/**", kFile, P::Account, P::Account, 0, P::Account, P::Account, true},
    {"log", kFolder, P::Account, P::Account, 0700, P::Account, P::Account, true},
    {"log/**", kFile, P::Account, P::Account, 0, P::Account, P::Account, true},
    {"tmp", kFolder, P::Account, P::Account, 0700, P::Account, P::Account, true},
    {"tmp/**", kFile, P::Account, P::Account, 0, P::Account, P::Account, true},
    {"machines", kFolder, P::Account, P::Account, 0700, P::Account, P::Account, true},
    {"machines/**", kFile, P::Account, P::Account, 0, P::Account, P::Account, true},
    {"Mail", kFolder, P::Account, P::Account, 0700, P::Account, P::Account, true},
    {"Mail/**", kFile, P::Account, P::Account, 0, P::Account, P::Account, true},
    {"tsr", kFolder, P::Account, P::Account, 0700, P::Account, P::Account, true},
    {"tsr/**", kFile, P::Account, P::Account, 0, P::Account, P::Account, true},
    {"data", kFolder, P::Account, P::Account, 0700, P::Account, P::Account, true},
    {"data/**", kFile, P::Account, P::Account, 0, P::Account, P::Account, true},
};

bool Matches(std::string_view pattern, std::string_view path) {
    if (pattern.empty() || path.empty()) return pattern.empty() && path.empty();
    for (;;) {
        const std::size_t p = pattern.find('/');
        const std::string_view head = pattern.substr(0, p);
        if (head == "**") return !path.empty();
        const std::size_t q = path.find('/');
        const std::string_view name = path.substr(0, q);
        if (head != "*" && head != name) return false;
        if (p == std::string_view::npos || q == std::string_view::npos) return p == q;
        pattern.remove_prefix(p + 1);
        path.remove_prefix(q + 1);
    }
}

}  // namespace

const RootLayoutEntry* RootLayoutBegin() {
    return std::begin(kLayout);
}

const RootLayoutEntry* RootLayoutEnd() {
    return std::end(kLayout);
}

const RootLayoutEntry* RootLayoutFor(const std::string& relative) {
    for (const RootLayoutEntry& entry : kLayout)
        if (Matches(entry.path, relative)) return &entry;
    return nullptr;
}

}  // namespace tessaro::platform
