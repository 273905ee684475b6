// A mkdir that fails with errno Errno for the report work folders (a path holding "/tsr")
// and makes every other folder, for the tests of how a folder that cannot be made is told.
// Swapped in with tessaro::platform::ScopedSystemCall.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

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

// A failure told by its Windows number and one no Windows number describes, told in the
// system's words: the mkdir that causes it and how its number reads.
struct ReportFolderFailure {
    MkdirCall::Function mkdir;
    std::string number;
};
inline std::vector<ReportFolderFailure> ReportFolderFailures() {
    return {{&ReportFolderMkdirFails<EACCES>, "Windows NT error number 5"},
            {&ReportFolderMkdirFails<EUCLEAN>,
             "System error number " + std::to_string(EUCLEAN) + " (Structure needs cleaning)"}};
}

}  // namespace tessaro::test
