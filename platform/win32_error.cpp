/*
 * Turns errno values into Windows error numbers through a fixed table, with a flagged errno as the
 * fallback. It keeps a per-thread last error and renders either kind of number as message text. A
 * number made by the fallback falls inside IsSystemErrorNumber's range, so ErrorNumberText prints
 * it with the system's own words.
 */
#include "platform/win32_error.h"

#include <cerrno>
#include <cstring>

namespace tessaro::platform {

namespace {

// One table row. Several errno values may share one Windows number, so the mapping cannot be
// reversed.
struct ErrnoRow {
    int errnoValue;
    long number;
};

// The failures the platform's calls can meet, each with the Windows number of the same
// failure.
constexpr ErrnoRow kErrnoNumbers[] = {
    {0, ERROR_SUCCESS},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_FILE_NOT_FOUND},
    {ENXIO, ERROR_FILE_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},  // a folder opened as a file
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EEXIST, ERROR_FILE_EXISTS},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ECONNRESET, ERROR_BROKEN_PIPE},
    {EAGAIN, ERROR_PIPE_BUSY},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOTSOCK, ERROR_INVALID_HANDLE},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {EIO, ERROR_IO_DEVICE},  // its own number would read as "access denied"
    {E2BIG, ERROR_BAD_ENVIRONMENT},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
    {ENOSYS, ERROR_NOT_SUPPORTED},
    {EAFNOSUPPORT, ERROR_NOT_SUPPORTED},
    {EPROTONOSUPPORT, ERROR_NOT_SUPPORTED},
    {ENODEV, ERROR_DEV_NOT_EXIST},
    {EPROTO, ERROR_UNEXP_NET_ERR},
    {ECHILD, ERROR_WAIT_NO_CHILDREN},
    {ESPIPE, ERROR_SEEK_ON_DEVICE},
    {EBUSY, ERROR_BUSY},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {ERANGE, ERROR_INSUFFICIENT_BUFFER},
    {ENOEXEC, ERROR_BAD_EXE_FORMAT},
    {EOVERFLOW, ERROR_ARITHMETIC_OVERFLOW},
    {EFAULT, ERROR_NOACCESS},
    {EILSEQ, ERROR_NO_UNICODE_TRANSLATION},
    {EDEADLK, ERROR_POSSIBLE_DEADLOCK},
    {EMLINK, ERROR_TOO_MANY_LINKS},
    {ECANCELED, ERROR_CANCELLED},
    {ECONNREFUSED, ERROR_CONNECTION_REFUSED},
    {EADDRINUSE, ERROR_ADDRESS_ALREADY_ASSOCIATED},
    {ENOTCONN, ERROR_CONNECTION_INVALID},
    {ENETUNREACH, ERROR_NETWORK_UNREACHABLE},
    {ENETDOWN, ERROR_NETWORK_UNREACHABLE},
    {EHOSTUNREACH, ERROR_HOST_UNREACHABLE},
    {EHOSTDOWN, ERROR_HOST_UNREACHABLE},
    {ECONNABORTED, ERROR_CONNECTION_ABORTED},
    {ENOBUFS, ERROR_NO_SYSTEM_RESOURCES},
    {ETIMEDOUT, ERROR_TIMEOUT},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
};

}  // namespace

long Win32ErrorFromErrno(int e) {
    // Linear search where the first match wins; errno 0 reaches ERROR_SUCCESS through the table,
    // not through the fallback.
    for (const ErrnoRow& row : kErrnoNumbers)
        if (row.errnoValue == e) return row.number;
    // An unlisted errno keeps its value under kSystemErrorFlag: an unlisted 61 becomes 0x2000003D.
    // A zero, negative or too large value becomes ERROR_INVALID_FUNCTION.
    return e > 0 && e < 0x10000 ? (kSystemErrorFlag | e) : ERROR_INVALID_FUNCTION;
}

const char* SystemErrorWords(long errorNumber) {
    // strerrordesc_np is glibc's locale-free description and gives null for a number it does not
    // know, hence the fixed fallback words.
    const char* words = ::strerrordesc_np(SystemErrnoOf(errorNumber));
    return words ? words : "an unknown system error";
}

long Win32LastErrno() {
    return Win32ErrorFromErrno(errno);
}

namespace {
// Per thread, so one thread's SetLastError never shows in another thread's GetLastError; starts at
// 0.
thread_local long t_lastError = 0;
}

long GetLastError() {
    return t_lastError;
}
void SetLastError(long errorNumber) {
    t_lastError = errorNumber;
}

std::string ErrorNumberText(long errorNumber) {
    return ErrorNumberText(errorNumber, "Windows NT error number ");
}

std::string ErrorNumberText(long errorNumber, std::string_view windowsWords) {
    // 0x2000003D prints as "System error number 61 (" plus the system's words and ")". Any other
    // number prints as the caller's words followed by the decimal number.
    if (IsSystemErrorNumber(errorNumber))
        return "System error number " + std::to_string(SystemErrnoOf(errorNumber)) + " (" +
               SystemErrorWords(errorNumber) + ")";
    return std::string(windowsWords) + std::to_string(errorNumber);
}

std::string WindowsErrorText(long errorNumber) {
    return ErrorNumberText(errorNumber) + " occurred";
}

}  // namespace tessaro::platform
