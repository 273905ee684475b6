// A service's folder $TESSARO_HOME/scm/<folded name>/ and the files it holds, opened by
// descriptor: every step opens the folders once (never through a link), refuses, as root, a
// folder another account could change, and works relative to them.
//   config          key=value lines (names, binary path, start type, account, environment); root's
//   status          the last reported status, rewritten in place (service_records.h)
//   lock            held by the running service for its whole life (service_locks.h)
//   start.lock      serialises starts (service_locks.h)
//   control         a FIFO the running service reads control codes from
//   alive           a FIFO the running service holds open for its whole life (service_life.h)
//   delete-pending  a running service's removal, finished once it has stopped
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/descriptor.h"
#include "platform/opened_folder.h"

namespace tessaro::platform {

inline constexpr const char* kServiceConfigFile = "config";
inline constexpr const char* kServiceStatusFile = "status";
inline constexpr const char* kServiceLockFile = "lock";
inline constexpr const char* kServiceStartLockFile = "start.lock";
inline constexpr const char* kServiceControlFifo = "control";
inline constexpr const char* kServiceLifeFifo = "alive";
inline constexpr const char* kServiceDeletePending = "delete-pending";

// A folder the service manager acts in: opened without following a link (a folder this process
// may pass but not list, the service's account in a folder of root's, as a path) and, when
// root acts, one only root may change (OnlyRootMayChange): a folder another account could
// change is refused with EACCES, since its entries could be swapped under root's feet.
OpenedFolder OpenManagerFolder(int parent, const std::string& name);
OpenedFolder OpenManagerFolder(const std::string& path);

// A service's folder, opened inside an opened scm/.
struct ServiceFolder {
    OpenedFolder scm;
    OpenedFolder dir;
    explicit ServiceFolder(const std::string& path);
    explicit operator bool() const { return static_cast<bool>(dir); }
};

// The file name of a service folder's path.
std::string ServiceFolderLeaf(const std::string& dir);

enum class RecordKind { File, Fifo };

// A regular file (or FIFO) of an opened folder, never through a link; -1 with errno when it is
// missing or something else (EACCES).
int OpenServiceRecord(int folder, const char* name, int flags, RecordKind kind = RecordKind::File, mode_t mode = 0);

// A record's text, read no further than a record may be long; false when it cannot be read.
// opened (when given) gets what the file read is.
bool ReadServiceRecord(int folder, const char* name, std::string& text, struct stat* opened = nullptr);

// Makes a new file in an opened folder (never one that was there) with its text, owner (when
// root makes it) and mode; false with ScmGetLastError.
bool MakeServiceRecord(int folder, const char* name, const std::string& text, mode_t mode, uid_t owner, gid_t group);
// The same for a FIFO.
bool MakeServiceFifo(int folder, const char* name, mode_t mode, uid_t owner, gid_t group);

bool ServiceEntryExists(int folder, const char* name);
bool ServiceDirectoryExists(const std::string& path);

}  // namespace tessaro::platform
