/*
 * Runs lighttpd as a foreground child of the test and stops it again. Start writes
 * work_dir/lighttpd.conf from Config for a fresh loopback port, spawns lighttpd with its output
 * appended to lighttpd.out, then waits until the port accepts connections. pid_ is set only once
 * the port answers, so running() means the server is up and listening. The constructor retries
 * Start because a chosen port can be taken before lighttpd binds it. Stop, which the destructor
 * calls, sends SIGTERM and falls back to SIGKILL, while ErrorLog joins the error log and the
 * captured output.
 */
#include "lighttpd_server.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/service_account.h"
#include "readme_lighttpd_lines.h"
#include "tests/common/file_text.h"
#include "tests/common/test_ports.h"
#include "tests/common/wait_until.h"

// Passed to posix_spawn, so lighttpd, and each program it runs, inherits the test process's
// environment.
extern char** environ;

namespace e2e {

namespace plat = tessaro::platform;

namespace {

constexpr const char* kLighttpd = "/usr/sbin/lighttpd";

// lighttpd's configuration strings are double-quoted; paths here never hold quotes.
std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

bool ChildExited(pid_t pid) {
    if (pid <= 0) return true;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs and returns its pid once it has
    // exited and been reaped.
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

int FreeLoopbackPort() { return tessaro::test::ReserveLoopbackPort(); }

bool WaitForPort(int port, pid_t child) {
    const auto deadline = std::chrono::steady_clock::now() + tessaro::test::kGenerousWait;
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (up) return true;
        if (child > 0) {
            int status = 0;
            // A child that already exited, for example after a failed bind, ends the wait early
            // and is reaped here.
            if (::waitpid(child, &status, WNOHANG) == child) return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string LighttpdServer::Config(const LighttpdOptions& o, int port) {
    std::ostringstream c;
    c << "server.document-root = " << Quoted(o.document_root) << "\n"
      << "server.bind = \"127.0.0.1\"\n"
      << "server.port = " << port << "\n"
      << "server.modules += (\"mod_alias\")\n"
      << "server.errorlog = " << Quoted(o.work_dir + "/lighttpd-error.log") << "\n"
      << "server.upload-dirs = (" << Quoted(o.work_dir + "/uploads") << ")\n"
      << "server.max-request-size = 0\n";
    // Without an account, lighttpd keeps the identity it was started with.
    if (!o.account.empty())
        c << "server.username = " << Quoted(o.account) << "\nserver.groupname = " << Quoted(o.account) << "\n";
    c
      // The README's lines: templates run in any case of their extension, a template's text
      // is never sent as a file.
      << ReadmeLighttpdLinesFor(o.ksml, o.home)
      // URL-template mode: the gateway itself as /cgi-bin/ksml?TEMPLATE=...
      << "alias.url = (\"/cgi-bin/ksml\" => " << Quoted(o.ksml) << ")\n"
      << "$HTTP[\"url\"] =~ \"^/cgi-bin/\" {\n  cgi.assign = (\"\" => \"\")\n}\n";
    if (!o.environment.empty()) {
        // The first pair opens the list and later ones follow a comma, so {A:1, B:2} gives
        // setenv.add-environment += ("A" => "1", "B" => "2").
        const char* separator = "setenv.add-environment += (";
        for (const auto& [name, value] : o.environment) {
            c << separator << Quoted(name) << " => " << Quoted(value);
            separator = ", ";
        }
        c << ")\n";
    }
    return c.str();
}

LighttpdServer::LighttpdServer(LighttpdOptions options) : options_(std::move(options)) {
    std::filesystem::create_directories(options_.work_dir + "/uploads");
    // What lighttpd writes once it is the account: its uploads and its log.
    plat::AccountIdentity account;
    // The folders are handed to the account only when it exists, so lighttpd can still write its
    // log and upload buffers after it drops root.
    if (!options_.account.empty() && plat::LookUpAccount(options_.account, account))
        for (const std::string& folder : {options_.work_dir, options_.work_dir + "/uploads"})
            ::chown(folder.c_str(), account.uid, account.gid);
    // A port taken between the look and lighttpd's bind gives a quick exit; try another.
    for (int attempt = 0; attempt < 5 && !running(); ++attempt) Start();
}

LighttpdServer::~LighttpdServer() {
    Stop();
}

bool LighttpdServer::Start() {
    // Every attempt takes a new port and rewrites the config, so a retry does not reuse a port
    // that was lost.
    port_ = FreeLoopbackPort();
    const std::string config = options_.work_dir + "/lighttpd.conf";
    std::ofstream(config) << Config(options_, port_);
    const std::string out = options_.work_dir + "/lighttpd.out";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin comes from /dev/null, and stderr is a copy of stdout, so both go to lighttpd.out.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // -D keeps lighttpd in the foreground, so the spawned pid is the server that Stop signals.
    const char* argv[] = {kLighttpd, "-D", "-f", config.c_str(), nullptr};
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, kLighttpd, &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    if (WaitForPort(port_, pid)) {
        pid_ = pid;
        return true;
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return false;
}

void LighttpdServer::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // lighttpd gets ten seconds to exit after SIGTERM before SIGKILL.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ChildExited(pid_)) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Resetting pid_ makes a later Stop, such as the destructor's, do nothing.
    pid_ = -1;
}

std::string LighttpdServer::ErrorLog() const {
    return tessaro::test::ReadFileText(options_.work_dir + "/lighttpd-error.log") +
           tessaro::test::ReadFileText(options_.work_dir + "/lighttpd.out");
}

}  // namespace e2e
