/*
 * Reads and sets environment values and decides how SIGTERM, SIGHUP and SIGPIPE are taken: either
 * the process ends at once, unlinking the path RemoveOnSignalEnd stored, or a flag that
 * LeaveSignalNoted reads is raised. Both ways go through HandleLeaveSignals.
 */
#include "platform/process_environment.h"
#include "platform/system_calls.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "platform/win32_error.h"

namespace tessaro::platform {

std::string EnvironmentValue(const std::string& name) {
    const char* value = getenv(name.c_str());
    return value ? std::string(value) : std::string();
}

long SetEnvironmentValue(const std::string& name, const std::string& value) {
    return SystemCalls().setenv(name.c_str(), value.c_str(), 1) == 0 ? ERROR_SUCCESS : Win32LastErrno();
}

void IgnoreBrokenPipes() {
    SystemCalls().signal(SIGPIPE, SIG_IGN);
}

namespace {

// Written only outside the handler; the flag goes up once the path is whole.
char g_removePath[4096];
volatile sig_atomic_t g_hasRemovePath = 0;

void EndOnSignal(int) {
    // Only unlink and _exit run here, both async-signal-safe; exit would run atexit handlers and
    // destructors inside the signal.
    if (g_hasRemovePath) SystemCalls().unlink(g_removePath);
    ::_exit(0);
}

volatile sig_atomic_t g_leaveSignalNoted = 0;

void NoteSignal(int) {
    g_leaveSignalNoted = 1;
}

void HandleLeaveSignals(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGTERM, SIGHUP, SIGPIPE}) {
        SystemCalls().sigaction(signal, &action, nullptr);
        sigaddset(&set, signal);
    }
    // A blocked mask is inherited from the parent; without unblocking, these signals would stay
    // pending and the handler would never run.
    SystemCalls().sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void EndProcessOnLeaveSignals() {
    HandleLeaveSignals(EndOnSignal);
}

void NoteLeaveSignals() {
    HandleLeaveSignals(NoteSignal);
}

bool LeaveSignalNoted() {
    return g_leaveSignalNoted != 0;
}

void RemoveOnSignalEnd(const std::string& path) {
    // The flag drops before the copy, so a signal arriving mid-copy never unlinks a half-written
    // path; a path of 4096 bytes or more leaves none stored.
    g_hasRemovePath = 0;
    if (path.empty() || path.size() >= sizeof g_removePath) return;
    std::memcpy(g_removePath, path.c_str(), path.size() + 1);
    g_hasRemovePath = 1;
}

}  // namespace tessaro::platform
