// Whether a TCP connection of this host, known by its two ends, is still there: the kernel's
// socket table is asked for that very connection (the socket-diagnostics netlink family, as
// `ss` asks it). A CGI program holds no descriptor of its visitor's connection, but its web
// server's end is in the table under the addresses and ports of the CGI variables. That end
// tells three things apart: open both ways; the peer has finished sending (a FIN came: a
// client that half-closed after its request, or one that closed, which look alike until
// the server sends again); and gone (reset, or closed by both sides).
#pragma once

#include <cstdint>
#include <string>

namespace tessaro::platform {

enum class TcpConnectionState {
    Established,     // the connection is there and open both ways
    PeerDoneSending, // the peer has closed its sending side; the server's side is still open
    Gone,            // reset, closed by both sides, or no longer the socket first seen
    Unknown,         // the table could not be asked (no such family, refused, bad address)
};

class TcpConnectionWatch {
public:
    // localAddress:localPort is this host's end (the server's), remoteAddress:remotePort the
    // peer's, as text: dotted IPv4, IPv6, or IPv6 for a mapped IPv4 address.
    TcpConnectionWatch(const std::string& localAddress, int localPort, const std::string& remoteAddress,
                       int remotePort);
    ~TcpConnectionWatch();
    TcpConnectionWatch(const TcpConnectionWatch&) = delete;
    TcpConnectionWatch& operator=(const TcpConnectionWatch&) = delete;

    // One look at the table. The first look that finds the connection (established, or with
    // the peer done sending) remembers its socket; later looks report Gone once that socket
    // has left both states or is not in the table (the ports may meanwhile belong to another
    // connection).
    TcpConnectionState Look();

private:
    bool valid_ = false;
    int family_ = 0;
    unsigned char local_[16] = {};
    unsigned char remote_[16] = {};
    std::uint16_t localPort_ = 0;
    std::uint16_t remotePort_ = 0;
    int netlink_ = -1;
    std::uint32_t inode_ = 0;  // of the socket first seen; 0 before
};

}  // namespace tessaro::platform
