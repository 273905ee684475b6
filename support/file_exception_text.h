// The framework's file-exception cause texts (0-14).
#pragma once

#include <string>

#include "platform/framework_exception.h"

// Same table as GetFileExceptionText, under the name the other programs use.
inline std::string GetFileErrorText(int cause) {
    return GetFileExceptionText(cause);
}

// The words for a file another process holds a lock or a lease on: the sharing violation of a
// file in use.
inline std::string FileInUseText() {
    return GetFileErrorText(CFileException::sharingViolation) + " Another process holds a lock on the file.";
}
