// Files shared by the engine and the web-server user through the tessaro group:
// created 0660 whatever the process umask is.
#pragma once

#include <string>

namespace tessaro::platform {

constexpr unsigned kSharedFileMode = 0660;
constexpr unsigned kSharedDirectoryMode = 0770;

// Opens path with flags (O_CLOEXEC is added); when O_CREAT is among them and the
// file is created by this call, it gets kSharedFileMode. -1 with the reason in Win32LastErrno().
int OpenShared(const std::string& path, int flags);

// Appends data with a single write() to path (created when missing). False on failure.
bool AppendShared(const std::string& path, const std::string& data);

// Appends data with a single write() to path only when the file exists. False otherwise.
bool AppendToExisting(const std::string& path, const std::string& data);

// The size at which every log of the system is set aside (NAME.LOG.1, replacing the one set
// aside before) and started afresh: a log holds at most this much, and its copy as much again.
inline constexpr unsigned long long kLogSetAsideBytes = 1000000;

// A log: appends data with a single write() to path (created when missing only when create is
// set). Once the file has reached setAsideBytes (0: no bound) it is set aside under
// SetAsideLogName(path), replacing the one set aside before, and a new empty file takes its
// name: a log holds about its bound, its set-aside copy as much again. Writers in other threads
// and processes may append meanwhile, and take turns with the setting aside (a lock on the
// file, waited for a short bounded time): the log's name is never missing, and a line lands in
// the log or in the copy set aside after it, whole and once; of several writers that see the
// bound reached, one sets it aside.
bool AppendToLog(const std::string& path, const std::string& data, unsigned long long setAsideBytes, bool create);
std::string SetAsideLogName(const std::string& path);

// Creates path (kSharedFileMode) when it is missing; an existing file is left as it is.
bool TouchShared(const std::string& path);

}  // namespace tessaro::platform
