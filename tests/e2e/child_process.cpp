/*
 * Starts test programs with posix_spawn, using the test's environment merged with extra variables
 * and sending the output to a file. Each one is either waited for or kept as a BackgroundProgram
 * that can be polled and stopped. Alive reaps a finished child with a non-blocking wait and keeps
 * its exit status, and Stop escalates from SIGTERM to SIGKILL. ProcessRunning and OpenSockets read
 * /proc, so they work for any process, not only for children.
 */
#include "child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace e2e {

namespace {

pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra,
            const std::string& outputFile) {
    // The environment is rebuilt through a map, so a name in extra replaces the inherited value
    // and the entries come out ordered by name.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        size_t eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : extra) env[name] = value;
    std::vector<std::string> envText;
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    // envp and args point into envText and argCopy, which must outlive the posix_spawn call.
    std::vector<char*> envp, args;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (std::string& a : argCopy) args.push_back(a.data());
    args.push_back(nullptr);

    const std::string out = outputFile.empty() ? "/dev/null" : outputFile;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads from /dev/null and appends its stdout to the file; the actions run in order,
    // so stdout is opened before stderr is made a copy of it, and both go to one place.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // posix_spawn takes args[0] as a path and does no PATH search; any nonzero result means there
    // is no child, reported as -1.
    int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int ExitStatus(int status) {
    // A child ended by a signal has no exit code, so it reports -1, as a failure to start does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra,
               const std::string& outputFile) {
    pid_t pid = Spawn(argv, extra, outputFile);
    if (pid < 0) return -1;
    int status = 0;
    // Retries only when a signal interrupts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ExitStatus(status);
}

bool ProcessRunning(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid);
    std::ifstream stat(folder + "/stat");
    std::string pidText, name, state;
    // /proc/pid/stat begins with the id, the name in parentheses and a one-letter state; an
    // unreadable file means there is no such process.
    if (pid <= 0 || !(stat >> pidText >> name >> state)) return false;
    if (state != "Z" && state != "X") return true;
    // A killed process's first thread turns zombie before the others have ended, and its
    // descriptors (a listening socket among them) stay open until the last one has.
    std::error_code error;
    std::size_t threads = 0;
    // Counts the threads still listed; an error ends the count early.
    for (auto it = std::filesystem::directory_iterator(folder + "/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++threads;
    return threads > 1;
}

int OpenSockets(pid_t pid) {
    int n = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        if (std::filesystem::read_symlink(entry.path(), ec).string().rfind("socket:", 0) == 0) ++n;
    return n;
}

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv,
                                     const std::map<std::string, std::string>& extra, const std::string& outputFile)
    : pid_(Spawn(argv, extra, outputFile)) {}

BackgroundProgram::~BackgroundProgram() {
    Stop();
}

bool BackgroundProgram::Alive() {
    if (pid_ <= 0) return false;
    int status = 0;
    // Once the child has ended, this reaps it and keeps its status; pid_ becomes -1, so later
    // calls return false without waiting again.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = ExitStatus(status);
        pid_ = -1;
        return false;
    }
    return true;
}

int BackgroundProgram::Stop(int graceMilliseconds) {
    // A program that has already ended, or never started, just reports the status Alive kept.
    if (!Alive()) return status_;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMilliseconds);
    while (Alive()) {
        // Past the grace period the child gets SIGKILL, and a blocking wait reaps it so that it
        // leaves no zombie; the status becomes -1.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
            status_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

}  // namespace e2e
