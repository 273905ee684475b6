// Framing for the engine's request socket: a stream socket carries
// {u32 kind, u32 length, bytes} frames (little-endian) so that a message of any
// size, and an empty one, keeps its boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tessaro::platform {

enum class PipeFrameKind : std::uint32_t {
    Message = 1,     // one pipe message
    Disconnect = 2,  // the server ended the conversation (length 0)
};

struct PipeFrameHeader {
    std::uint32_t kind = 0;
    std::uint32_t length = 0;
};

constexpr std::size_t kPipeFrameHeaderSize = 8;

// Result of a frame read; errorNumber carries the Windows error number of a failure.
enum class PipeReadStatus {
    Ok,        // a frame was read whole
    Eof,       // the peer closed before a frame header (or mid-frame)
    Reset,     // the peer reset the connection before a frame began: it ended with bytes of
               // ours unread, or never took the connection (a listener that went away with it
               // still waiting)
    TooLarge,  // the declared length exceeds the caller's cap
    BadKind,   // unknown frame kind
    TimedOut,  // the frame did not arrive whole within the time allowed
    Error,     // another socket error; see errorNumber
};

struct PipeReadResult {
    PipeReadStatus status = PipeReadStatus::Error;
    PipeFrameKind kind = PipeFrameKind::Message;
    std::string payload;
    long errorNumber = 0;
};

// Writes all of buf (going on after short writes and interruptions); false with the reason
// in Win32LastErrno().
// Uses MSG_NOSIGNAL on sockets so a vanished peer gives EPIPE, not SIGPIPE.
bool WriteFully(int fd, const void* buf, std::size_t len);

// Reads exactly len bytes; returns the count read before EOF (less than len at EOF, or at a
// reset met after some bytes), or -1 with the reason in Win32LastErrno().
long ReadFully(int fd, void* buf, std::size_t len);

// Adds one frame to out, for a sender that gathers several frames into one write.
void AppendPipeFrame(std::string& out, PipeFrameKind kind, const void* data, std::size_t len);

// Sends one frame; false on failure, with the reason in Win32LastErrno().
bool WritePipeFrame(int fd, PipeFrameKind kind, const void* data, std::size_t len);
inline bool WritePipeMessage(int fd, const std::string& text) {
    return WritePipeFrame(fd, PipeFrameKind::Message, text.data(), text.size());
}
inline bool WritePipeDisconnect(int fd) {
    return WritePipeFrame(fd, PipeFrameKind::Disconnect, nullptr, 0);
}

// What a socket has delivered ahead of the frames that use it: one receive takes all that
// has arrived (a request's frames together, usually), and the frames are then cut from it
// without another call. The frame reads below take from it first.
class PipeIntake {
public:
    // A request's environment, and a small body, fit (a block the allocator keeps per thread);
    // a larger one is read on from the socket.
    static constexpr std::size_t kReceiveSize = 4096;
    // One receive that does not wait: true when bytes came, or the peer's end or an error
    // (which the next frame read meets); false when nothing has arrived yet.
    bool TakeArrived(int fd);
    // Up to n of the bytes taken, moved to `to`; the count moved.
    std::size_t Give(char* to, std::size_t n);
    bool Empty() const { return m_next == m_end; }

private:
    std::unique_ptr<char[]> m_bytes;  // made by the first receive
    std::size_t m_end = 0;
    std::size_t m_next = 0;
};

// Reads one whole frame; a payload above maxLength is refused without reading it.
// With timeoutMs >= 0 the whole frame must arrive within that many milliseconds;
// with stallMs >= 0 no wait for the next byte may last longer than that (TimedOut).
// intake (optional) holds bytes received before, taken first.
PipeReadResult ReadPipeFrame(int fd, std::size_t maxLength = 0xFFFFFFFFu, int timeoutMs = -1, int stallMs = -1,
                             PipeIntake* intake = nullptr);

// Reads one frame as ReadPipeFrame does, but hands its payload on instead of keeping
// it: start(length) is called once the header is read, then sink with each piece as it
// arrives. A non-zero answer from either (a Windows error number) ends the read with
// status Error and that number. The result's payload stays empty.
PipeReadResult ReadPipeFrameInto(int fd, std::size_t maxLength, int timeoutMs, int stallMs,
                                 const std::function<long(std::uint32_t length)>& start,
                                 const std::function<long(const char* data, std::size_t length)>& sink,
                                 PipeIntake* intake = nullptr);

}  // namespace tessaro::platform
