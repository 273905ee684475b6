// A small file one account writes for another to read (the service account's settings that
// the web server's account may know). It is written whole under a fresh name beside its own
// and renamed over it, so a reader sees the old text or the new, never a part, and takes no
// lock that could hold the writer up.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace tessaro::platform {

// Replaces folder/name with text, of mode (and of the folder's group where the folder is
// set-group-id). The folder is never reached through a link in its last component;
// ERROR_PATH_NOT_FOUND when it is missing. 0 or a Windows error number.
long PublishFile(const std::string& folder, const std::string& name, const std::string& text, mode_t mode);

// Reads the regular file path, without following a link in its last component and without
// waiting on a FIFO; ERROR_FILE_TOO_LARGE (nothing kept) past limit bytes.
long ReadPublishedFile(const std::string& path, std::size_t limit, std::string* text);

}  // namespace tessaro::platform
