// Files that only this process's user may reach: a folder kept at mode 0700, and
// a read that never follows a symbolic link, so a link planted in such a folder
// cannot point the reader at another file.
#pragma once

#include <string>

namespace tessaro::platform {

// Creates path (and missing parents, 0770) with mode 0700, or sets that mode on
// an existing folder of this user. A symbolic link in its place is refused (5).
// 0 or a Windows error number.
long EnsurePrivateDirectory(const std::string& path);

// Opens the regular file at path with flags, never waiting on what stands at the name and
// never following a link in its last component: opened without blocking, looked at, and only
// then made blocking (unless flags asked otherwise). A link, a FIFO or a device is refused at
// once with ERROR_CANT_ACCESS_FILE (1920): whoever may replace the file (the account whose
// folder holds it) cannot make the opener wait on a FIFO nobody writes. -1 with the Windows
// number in *error.
int OpenRegularFile(const std::string& path, int flags, long* error);

// Reads the whole regular file at path without following a symbolic link in its
// last component. 0, 2 (missing), 5 (a link, a folder or anything not a regular
// file) or another Windows error number.
long ReadRegularFileNoFollow(const std::string& path, std::string* bytes);

// As ReadRegularFileNoFollow, for a file this process's user made: it must belong to
// that user, not be writable by every user and have a single name; anything else is 5.
long ReadOwnFileNoFollow(const std::string& path, std::string* bytes);

}  // namespace tessaro::platform
