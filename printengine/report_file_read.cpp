/*
 * Reads a whole report file through the platform's checked read, which refuses private files and
 * reports success as a bool.
 */
#include "printengine/report_file_read.h"

#include "platform/file_ops.h"

namespace tessaro::print {

bool ReadReportFile(const std::string& path, platform::PrivateFileFacts& privateFiles, std::string* bytes) {
    return platform::ReadCheckedFile(path, bytes->max_size(), platform::NotPrivateCheck(privateFiles), bytes) == 0;
}

}  // namespace tessaro::print
