/*
 * Stands in for the engine and runs the gateway end to end in tests. FakeEngineSocket listens on
 * the engine's socket path. A background thread accepts each connection, reads the request frame
 * and a body frame when the environment declares one, writes the scripted reply frames, and
 * collects any later frames under a mutex; Received waits until every accepted connection has been
 * served. FakeEngineWindow parses WM_COPYDATA payloads on its own message-loop thread and answers,
 * drops or holds them by mode. ScriptedEngine answers service calls from result lists, and RunKsml
 * feeds the body through a pipe while capturing the gateway's output and log.
 */
#include "gateway_fixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "gateway/server_pipe.h"
#include "platform/home.h"
#include "platform/pipe_frame.h"
#include "platform/window.h"

namespace gateway_test {

namespace plat = tessaro::platform;

namespace {
// A body the gateway never reads must not kill the test when its pipe closes.
const bool kSigpipeIgnored = [] {
    // This runs once during static initialisation; afterwards a write to a closed pipe or socket
    // fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();
}  // namespace

int ListenOnEngineSocket(int backlog) {
    const std::string path = ksml::ServerPipePath();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zero-initialised and at most size-1 bytes are copied, so an over-long path
    // is cut short but stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0)
        ADD_FAILURE() << "cannot listen on " << path << ": " << std::strerror(errno);
    return fd;
}

FakeEngineSocket::FakeEngineSocket(std::vector<ReplyFrame> reply, bool accept, int backlog)
    : listen_fd_(ListenOnEngineSocket(backlog)), reply_(std::move(reply)) {
    // Without the thread nothing is ever accepted, so with backlog 0 the gateway finds the socket
    // busy.
    if (accept) thread_ = std::thread([this] { Serve(); });
}

FakeEngineSocket::~FakeEngineSocket() {
    // stop_ is set before the shutdown so Serve leaves its loop within one 50 ms poll. Joining
    // before close keeps the thread from polling a closed descriptor.
    stop_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listen_fd_);
    ::unlink(ksml::ServerPipePath().c_str());
}

std::vector<std::string> FakeEngineSocket::Received() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The gateway may have finished before this side has read the end of its connection.
    served_changed_.wait_for(lock, std::chrono::seconds(30), [this] { return served_ >= connections_; });
    return received_;
}

void FakeEngineSocket::Serve() {
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        // The engine's rule: a body follows only for a request that declares one.
        plat::PipeReadResult first = plat::ReadPipeFrame(fd);
        std::vector<std::string> got;
        if (first.status == plat::PipeReadStatus::Ok) got.push_back(first.payload);
        const std::string& env = first.payload;
        // The explicit lengths keep the embedded NULs that separate environment entries.
        // "\0CONTENT_LENGTH=0\0" therefore matches a length of exactly 0, while "=10" does not
        // match it.
        bool hasBody = env.find(std::string("REQUEST_METHOD=POST", 19)) != std::string::npos &&
                       env.find(std::string("CONTENT_TYPE=", 13)) != std::string::npos &&
                       env.find(std::string("\0CONTENT_LENGTH=0\0", 18)) == std::string::npos &&
                       env.find(std::string("\0CONTENT_LENGTH=", 16)) != std::string::npos;
        if (hasBody) {
            plat::PipeReadResult second = plat::ReadPipeFrame(fd);
            if (second.status == plat::PipeReadStatus::Ok) got.push_back(second.payload);
        }
        // Every connection gets the same frames in the same order. The kind is passed through
        // unchecked, as 1 for message or 2 for disconnect.
        for (const ReplyFrame& frame : reply_)
            plat::WritePipeFrame(fd, static_cast<plat::PipeFrameKind>(frame.kind), frame.payload.data(),
                                 frame.payload.size());
        ::shutdown(fd, SHUT_WR);
        // Anything more the gateway sent would be a stray message.
        for (;;) {
            plat::PipeReadResult extra = plat::ReadPipeFrame(fd);
            if (extra.status != plat::PipeReadStatus::Ok) break;
            got.push_back(extra.payload);
        }
        ::close(fd);
        // Each connection's frames are appended in one block, so they stay contiguous. Raising
        // served_ then wakes Received.
        std::lock_guard<std::mutex> lock(mutex_);
        received_.insert(received_.end(), got.begin(), got.end());
        ++served_;
        served_changed_.notify_all();
    }
}

// The header only forward-declares this holder, so it never needs the platform window's
// declaration.
class WindowHolder {
public:
    std::unique_ptr<plat::Window> window;
};

namespace {

std::uint32_t U32At(const std::string& data, size_t at) {
    std::uint32_t v = 0;
    // The word is read little-endian. For example, bytes 01 02 00 00 give 0x0201 = 513. Callers
    // read only within the 16 bytes checked before.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[at + static_cast<size_t>(i)]);
    return v;
}

}  // namespace

FakeEngineWindow::FakeEngineWindow(std::string reply, Mode mode)
    : reply_(std::move(reply)), mode_(mode), window_(std::make_unique<WindowHolder>()) {
    long error = 0;
    window_->window = plat::Window::Create(
        "TessaroWClass20", "Tessaro 2.0",
        [this](plat::Window&, plat::WindowMessage& m) -> std::int64_t {
            if (m.msg != plat::WM_COPYDATA) return 0;
            Request r;
            r.sender = m.dwData;
            // The layout is four words (handle and the lengths a, b, c of the reply file,
            // environment and body) followed by those strings.
            if (m.data.size() >= 16) {
                r.handle = U32At(m.data, 0);
                size_t a = U32At(m.data, 4), b = U32At(m.data, 8), c = U32At(m.data, 12);
                // The lengths must account for every byte. For example, a=5, b=20, c=0 requires
                // exactly 41 bytes.
                if (16 + a + b + c == m.data.size()) {
                    r.well_formed = true;
                    r.reply_file = m.data.substr(16, a);
                    r.environment = m.data.substr(16 + a, b);
                    r.body = m.data.substr(16 + a + b, c);
                }
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Every message is recorded, malformed ones too, before the mode decides the
                // answer.
                received_.push_back(r);
            }
            // Returning 0 leaves m.fd with the message, so it is not taken.
            if (mode_ == Mode::Drop) return 0;
            if (mode_ == Mode::Hold) {
                std::lock_guard<std::mutex> lock(mutex_);
                // The handler takes ownership of the descriptor and clears m.fd. The destructor
                // closes the held descriptors.
                held_.push_back(m.fd);
                m.fd = -1;
                return 1;
            }
            if (r.well_formed) {
                // Without O_CREAT, the reply is written only when the reply file already exists.
                int out = ::open(r.reply_file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
                if (out >= 0) {
                    plat::WriteFully(out, reply_.data(), reply_.size());
                    ::close(out);
                }
            }
            if (m.fd >= 0) {
                // A single byte on the descriptor tells the sender the answer is complete.
                char one = 1;
                if (::write(m.fd, &one, 1) != 1) ADD_FAILURE() << "completion write";
                ::close(m.fd);
                m.fd = -1;
            }
            return 1;
        },
        &error);
    // On failure no loop thread exists, so the destructor neither posts quit nor joins.
    created_ = window_->window != nullptr;
    if (!created_) {
        ADD_FAILURE() << "cannot create the engine window, error " << error;
        return;
    }
    loop_ = std::thread([this] { window_->window->RunMessageLoop(); });
}

FakeEngineWindow::~FakeEngineWindow() {
    if (created_) {
        // The quit message ends RunMessageLoop, so the join returns before the window, and with it
        // the handler, is destroyed.
        window_->window->PostQuitMessage();
        loop_.join();
    }
    window_->window.reset();
    for (int fd : held_) ::close(fd);
}

std::vector<FakeEngineWindow::Request> FakeEngineWindow::Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

bool ScriptedEngine::StartServerService(ksml::ErrorReport& errors) {
    // Results are indexed by call count. With {false, true}, the first call fails, the second
    // succeeds, and the third fails for lack of an entry.
    bool ok = start_calls < static_cast<int>(start_results.size()) && start_results[start_calls];
    ++start_calls;
    if (!ok) {
        errors.Add(start_failure.message, start_failure.number, start_failure.detail);
        return false;
    }
    if (on_started) on_started();
    return true;
}

bool ScriptedEngine::SetServerTerminationEvent(ksml::ErrorReport& errors) {
    bool ok = event_calls < static_cast<int>(event_results.size()) && event_results[event_calls];
    ++event_calls;
    if (!ok) errors.Add("Failed to set server termination event.", 2);
    return ok;
}

bool ScriptedEngine::ServiceStopped() {
    const bool stopped = stopped_calls < static_cast<int>(stopped_results.size()) && stopped_results[stopped_calls];
    ++stopped_calls;
    return stopped;
}

// Busy retries take milliseconds, while the start and reply timeouts stay long enough not to fire
// spuriously.
ksml::GatewaySettings FastSettings() {
    ksml::GatewaySettings settings;
    settings.busy_retries = 3;
    settings.busy_wait_ms = 1;
    settings.restart_delay_ms = 0;
    settings.service_start_timeout_ms = 2000;
    settings.service_poll_ms = 10;
    settings.reply_timeout_seconds = 30;
    settings.copy_data_wait_seconds = 30;
    return settings;
}

GatewayRun RunKsml(std::vector<std::string> environment, const std::string& body, ksml::EngineService& engine,
                   const ksml::GatewaySettings& settings, const std::string& adminEmail) {
    std::vector<const char*> env;
    for (const std::string& e : environment) env.push_back(e.c_str());
    // Like envp, the list ends with a null pointer. The pointers refer to strings in environment,
    // which lives until this returns.
    env.push_back(nullptr);

    int fds[2];
    if (::pipe(fds) != 0) ADD_FAILURE() << "pipe";
    // Writing from another thread lets a body larger than the pipe buffer flow while the gateway
    // reads. Closing the write end gives the gateway end of file.
    std::thread feeder([&] {
        size_t done = 0;
        while (done < body.size()) {
            ssize_t n = ::write(fds[1], body.data() + done, std::min<size_t>(body.size() - done, 7000));
            // A write error, such as EPIPE once the read end is closed, ends the feeding early.
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::close(fds[1]);
    });

    GatewayRun run;
    ksml::LogSink log = [&run](std::string_view severity, std::string_view text) {
        run.log.push_back(std::string(severity) + "|" + std::string(text));
    };
    ksml::GatewayState state(
        settings, log, [&run](const char* d, size_t n) { run.output.append(d, n); }, engine);
    ksml::RunGateway(env.data(), fds[0], state, [&adminEmail] { return adminEmail; });
    ::close(fds[0]);
    feeder.join();
    return run;
}

std::string ErrorPageFor(const std::vector<ksml::GatewayError>& errors) {
    return ksml::FormatErrorPage(errors, true, "");
}

}  // namespace gateway_test
