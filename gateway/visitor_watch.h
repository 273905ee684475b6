#pragma once
// Whether the visitor still waits for the page. A web server may tell its CGI program that
// the visitor has gone by closing the program's output or by a signal, but lighttpd (as the
// README configures it) does neither: it keeps the pipes open, sends no signal and holds the
// reply until the program ends, whatever the program writes. What does change is the web
// server's end of the visitor's connection, which the gateway looks at in the kernel's socket
// table, by the addresses and ports of its CGI variables.
//
// A visitor that has only finished sending (an HTTP/1.0 script half-closes after its request)
// still waits for the page, and lighttpd keeps its connection and answers it. One that closed
// both ways looks the same from the server's end until the server sends something, which its
// host answers with a reset. So once the visitor is done sending, the gateway asks the web
// server to send an interim answer ("102 Processing") where the web server is known to pass
// one on to an HTTP/1.1 visitor (lighttpd does; an HTTP/1.0 visitor gets none): a visitor
// still there reads past it, one that has gone resets the connection, and the next look finds
// it gone. An HTTP/1.0 visitor that closed both ways stays unseen: its page runs to its end.
//
// Apache httpd passes no interim answer on (it sends it as the page's own status), closes no
// output and sends no signal while its visitor is away. There an HTTP/1.1 visitor that is done
// sending is taken as gone: browsers close both ways when they give up, and an HTTP/1.1 client
// has no reason to half-close while it waits (nginx gives such a request up the same way).

#include <functional>
#include <memory>

namespace tessaro::platform {
class TcpConnectionWatch;
}

namespace ksml {

class VisitorWatch {
public:
    // The connection named by SERVER_ADDR, SERVER_PORT, REMOTE_ADDR and REMOTE_PORT of
    // environment. It is watched only when the first look finds it there (behind a proxy, or
    // with a variable missing, there is nothing to watch and Left stays false).
    // sendProcessingNotice writes the interim answer when the reply has not begun (true then).
    VisitorWatch(const char* const* environment, std::function<bool()> sendProcessingNotice);
    ~VisitorWatch();
    VisitorWatch(const VisitorWatch&) = delete;
    VisitorWatch& operator=(const VisitorWatch&) = delete;

    bool Watching() const { return watching_; }
    // One look; true once the visitor's connection is gone (reset, or closed by both sides).
    // Stays true.
    bool Left();

private:
    std::unique_ptr<tessaro::platform::TcpConnectionWatch> connection_;
    std::function<bool()> sendProcessingNotice_;  // empty where no interim answer may be sent
    bool doneSendingIsGone_ = false;              // a visitor done sending has left
    bool watching_ = false;
    bool left_ = false;
};

}  // namespace ksml
