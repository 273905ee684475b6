// A mkdir that fails with errno Errno for the report work folders (a path holding "/tsr")
// and makes every other folder, for the tests of how a folder that cannot be made is told.
// Swapped in with tessaro::platform::ScopedSystemCall.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <type_traits>

#include "platform/system_calls.h"

namespace tessaro::test {

using MkdirCall = std::remove_reference_t<decltype(platform::SystemCalls().mkdir)>;

template <int Errno>
int ReportFolderMkdirFails(const char* path, mode_t mode) {
    if (std::strstr(path, "/tsr") != nullptr) {
        errno = Errno;
        return -1;
    }
    return platform::SystemCalls().mkdir.Real()(path, mode);
}

}  // namespace tessaro::test
