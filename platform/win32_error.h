// Windows error numbers used by the system's logic and messages, and the mapping
// from errno. Messages keep their Windows wording ("Windows NT error number %ld
// occurred") with these numbers.
#pragma once

#include <string>
#include <string_view>

namespace tessaro::platform {

constexpr long ERROR_SUCCESS = 0;
constexpr long ERROR_INVALID_FUNCTION = 1;
constexpr long ERROR_FILE_NOT_FOUND = 2;
constexpr long ERROR_PATH_NOT_FOUND = 3;
constexpr long ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr long ERROR_ACCESS_DENIED = 5;
constexpr long ERROR_INVALID_HANDLE = 6;
constexpr long ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr long ERROR_BAD_ENVIRONMENT = 10;
constexpr long ERROR_INVALID_DATA = 13;
constexpr long ERROR_NOT_SAME_DEVICE = 17;
constexpr long ERROR_GEN_FAILURE = 31;
constexpr long ERROR_SHARING_VIOLATION = 32;
constexpr long ERROR_LOCK_VIOLATION = 33;
constexpr long ERROR_HANDLE_EOF = 38;
constexpr long ERROR_NOT_SUPPORTED = 50;
constexpr long ERROR_DEV_NOT_EXIST = 55;
constexpr long ERROR_UNEXP_NET_ERR = 59;
constexpr long ERROR_FILE_EXISTS = 80;
constexpr long ERROR_INVALID_PARAMETER = 87;
constexpr long ERROR_BROKEN_PIPE = 109;
constexpr long ERROR_DISK_FULL = 112;
constexpr long ERROR_INSUFFICIENT_BUFFER = 122;
constexpr long ERROR_INVALID_NAME = 123;
constexpr long ERROR_MOD_NOT_FOUND = 126;
constexpr long ERROR_PROC_NOT_FOUND = 127;
constexpr long ERROR_WAIT_NO_CHILDREN = 128;
constexpr long ERROR_SEEK_ON_DEVICE = 132;
constexpr long ERROR_DIR_NOT_EMPTY = 145;
constexpr long ERROR_BAD_PATHNAME = 161;
constexpr long ERROR_BUSY = 170;
constexpr long ERROR_ALREADY_EXISTS = 183;
constexpr long ERROR_BAD_EXE_FORMAT = 193;  // a library file the loader cannot use
constexpr long ERROR_FILENAME_EXCED_RANGE = 206;
constexpr long ERROR_PIPE_BUSY = 231;
constexpr long ERROR_NO_DATA = 232;
constexpr long ERROR_PIPE_NOT_CONNECTED = 233;
constexpr long ERROR_MORE_DATA = 234;
constexpr long WAIT_TIMEOUT_ERROR = 258;  // WAIT_TIMEOUT as an error number
constexpr long ERROR_NO_MORE_ITEMS = 259;
constexpr long ERROR_ARITHMETIC_OVERFLOW = 534;
constexpr long ERROR_PIPE_CONNECTED = 535;
constexpr long ERROR_NOACCESS = 998;
constexpr long ERROR_KEY_DELETED = 1018;
constexpr long ERROR_INVALID_SERVICE_CONTROL = 1052;
constexpr long ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
constexpr long ERROR_SERVICE_DATABASE_LOCKED = 1055;  // another start holds the service's start lock
constexpr long ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr long ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr long ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr long ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063;
constexpr long ERROR_DATABASE_DOES_NOT_EXIST = 1065;  // no service manager's folder
constexpr long ERROR_PROCESS_ABORTED = 1067;  // a service's process ended without being asked to stop
constexpr long ERROR_SERVICE_LOGON_FAILED = 1069;  // the service cannot run as its account
constexpr long ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
constexpr long ERROR_SERVICE_EXISTS = 1073;
constexpr long ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr long ERROR_SHUTDOWN_IN_PROGRESS = 1115;
constexpr long ERROR_IO_DEVICE = 1117;
constexpr long ERROR_POSSIBLE_DEADLOCK = 1131;
constexpr long ERROR_TOO_MANY_LINKS = 1142;
constexpr long ERROR_CANCELLED = 1223;
constexpr long ERROR_CONNECTION_REFUSED = 1225;
constexpr long ERROR_ADDRESS_ALREADY_ASSOCIATED = 1227;
constexpr long ERROR_CONNECTION_INVALID = 1229;
constexpr long ERROR_NETWORK_UNREACHABLE = 1231;
constexpr long ERROR_HOST_UNREACHABLE = 1232;
constexpr long ERROR_CONNECTION_ABORTED = 1236;
constexpr long ERROR_PRIVILEGE_NOT_HELD = 1314;  // the caller may not give what is asked
constexpr long ERROR_NONE_MAPPED = 1332;  // no such account or group
constexpr long ERROR_NO_SYSTEM_RESOURCES = 1450;
constexpr long ERROR_TIMEOUT = 1460;
constexpr long RPC_S_SERVER_UNAVAILABLE = 1722;  // machine unreachable
constexpr long ERROR_NOT_ENOUGH_QUOTA = 1816;  // a limit of the process is too low
constexpr long ERROR_CANT_ACCESS_FILE = 1920;  // a link, a FIFO or a device where a file was looked for
constexpr long ERROR_CANT_RESOLVE_FILENAME = 1921;

// Maps an errno value to the Windows number of the same failure (ENOENT 2, EACCES 5,
// ENOBUFS 1450, ...; the table in win32_error.cpp). An errno the table does not know becomes
// a system error number (below): never a Windows number that means something else.
long Win32ErrorFromErrno(int errnoValue);

// Windows keeps bit 29 of an error number for numbers of an application's own: none of its
// errors has it set. A system error number is an errno value with that bit, for the
// failures no Windows number describes.
constexpr long kSystemErrorFlag = 0x20000000;
inline bool IsSystemErrorNumber(long errorNumber) {
    return errorNumber > kSystemErrorFlag && errorNumber < (kSystemErrorFlag | 0x10000);
}
// The errno value of a system error number.
inline int SystemErrnoOf(long errorNumber) {
    return static_cast<int>(errorNumber & ~kSystemErrorFlag);
}
// The system's own words for a system error number's errno ("No buffer space available").
const char* SystemErrorWords(long errorNumber);

// The same for the current errno.
long Win32LastErrno();

// A thread-local last error for calls that answer only success or failure.
long GetLastError();
void SetLastError(long errorNumber);

// "Windows NT error number %ld" with the number filled in; for a system error number
// "System error number %d (%s)" with its errno value and the system's words for it.
std::string ErrorNumberText(long errorNumber);
// The same where a message names a Windows number in words of its own ("Error number %ld",
// "Error %ld"): those words and the number, or a system error number as above.
std::string ErrorNumberText(long errorNumber, std::string_view windowsWords);

// ErrorNumberText plus " occurred".
std::string WindowsErrorText(long errorNumber);

}  // namespace tessaro::platform
