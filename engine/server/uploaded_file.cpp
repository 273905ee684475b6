/*
 * Removes an uploaded file's temporary copy when its CUploadedFile is destroyed. An empty path
 * removes nothing, and a failed removal is logged with its error number instead of being thrown.
 */
#include "engine/server/uploaded_file.h"

#include "engine/server/server_error_log.h"
#include "platform/file_system.h"
#include "platform/win32_error.h"

CUploadedFile::~CUploadedFile() {
    if (TempFilePath.empty()) return;
    if (long number = tessaro::platform::RemoveFile(TempFilePath); number != tessaro::platform::ERROR_SUCCESS) {
        LogServerError(tessaro::platform::ErrorNumberText(number, "Error number ") +
                           " occurred while attempting to delete uploaded file '" + TempFilePath + "'.",
                       number);
    }
}
