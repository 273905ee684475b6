// engine -> ksml -> web server: the status a reply's header block names ("Status: 404 Not
// Found"). It is a final one, 200 to 599: a web server takes an informational status (1xx)
// for an interim answer and reads what follows the header block, the page's own text, as the
// header of the real one; "101" would switch the connection to another protocol. The engine
// refuses any other status, and ksml relays none from the engine.
#pragma once

#include <string_view>

namespace tessaro::reply {

// True when the header name (trimmed, without its colon) is "Status", in any case.
inline bool IsStatusHeaderName(std::string_view name) {
    constexpr std::string_view kStatus = "status";
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (name.size() != kStatus.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if ((name[i] | 0x20) != kStatus[i]) return false;
    return true;
}

// True when the value of a Status header (blanks around it allowed) is a final status: three
// digits from 200 to 599, alone or followed by a blank and the reason.
inline bool IsFinalStatusValue(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    if (value.size() < 3) return false;
    int code = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (value[i] < '0' || value[i] > '9') return false;
        code = code * 10 + (value[i] - '0');
    }
    if (value.size() > 3 && value[3] != ' ' && value[3] != '\t') return false;
    return code >= 200 && code <= 599;
}

// For one header line (its line end may be there): false only when it is a Status line whose
// value is no final status.
inline bool IsAllowedStatusLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !IsStatusHeaderName(line.substr(0, colon))) return true;
    return IsFinalStatusValue(line.substr(colon + 1));
}

}  // namespace tessaro::reply
