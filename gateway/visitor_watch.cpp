#include "gateway/visitor_watch.h"

#include <string>

#include "gateway/cgi_variable.h"
#include "platform/tcp_connection_state.h"

namespace ksml {

namespace {

// A port as the web server writes it; 0 for anything else.
int Port(const std::string& text) {
    if (text.empty() || text.size() > 5) return 0;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        port = port * 10 + (c - '0');
    }
    return port <= 65535 ? port : 0;
}

// Web servers known to pass a CGI program's interim answer on to an HTTP/1.1 visitor; others
// might take it for the final one.
bool PassesInterimAnswers(const char* const* environment) {
    return CgiVariableText(environment, "SERVER_PROTOCOL") == "HTTP/1.1" &&
           CgiVariableText(environment, "SERVER_SOFTWARE").rfind("lighttpd/", 0) == 0;
}

// Apache httpd keeps a half-closed connection and tells its CGI program nothing, nor passes an
// interim answer on: an HTTP/1.1 visitor done sending has given up.
// Its SERVER_SOFTWARE is "Apache" alone under ServerTokens Prod.
bool DoneSendingIsGone(const char* const* environment) {
    const std::string software = CgiVariableText(environment, "SERVER_SOFTWARE");
    return CgiVariableText(environment, "SERVER_PROTOCOL") == "HTTP/1.1" &&
           (software == "Apache" || software.rfind("Apache/", 0) == 0);
}

}  // namespace

VisitorWatch::VisitorWatch(const char* const* environment, std::function<bool()> sendProcessingNotice) {
    const int serverPort = Port(CgiVariableText(environment, "SERVER_PORT"));
    const int remotePort = Port(CgiVariableText(environment, "REMOTE_PORT"));
    if (serverPort == 0 || remotePort == 0) return;
    connection_ = std::make_unique<tessaro::platform::TcpConnectionWatch>(
        CgiVariableText(environment, "SERVER_ADDR"), serverPort, CgiVariableText(environment, "REMOTE_ADDR"),
        remotePort);
    if (connection_->Look() == tessaro::platform::TcpConnectionState::Unknown) {
        connection_.reset();
        return;
    }
    watching_ = true;
    if (PassesInterimAnswers(environment)) sendProcessingNotice_ = std::move(sendProcessingNotice);
    doneSendingIsGone_ = DoneSendingIsGone(environment);
}

VisitorWatch::~VisitorWatch() = default;

bool VisitorWatch::Left() {
    if (!watching_ || left_) return left_;
    switch (connection_->Look()) {
        case tessaro::platform::TcpConnectionState::Gone:
            left_ = true;
            break;
        case tessaro::platform::TcpConnectionState::PeerDoneSending:
            if (doneSendingIsGone_) {
                left_ = true;
                break;
            }
            // Once is enough: a host whose program has closed answers the first bytes with a reset.
            if (sendProcessingNotice_ && sendProcessingNotice_()) sendProcessingNotice_ = nullptr;
            break;
        case tessaro::platform::TcpConnectionState::Established:
        case tessaro::platform::TcpConnectionState::Unknown:
            break;
    }
    return left_;
}

}  // namespace ksml
