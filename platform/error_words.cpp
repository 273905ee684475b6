/*
 * Turns error numbers into short English phrases for messages. A fixed table maps Windows-style
 * numbers to words, while numbers that IsSystemErrorNumber recognises take their text from
 * SystemErrorWords instead. ErrorWords chooses between the two sources, and WordsBesideErrorText
 * consults only the table. ErrorNumberWithWords builds the printable form, number first and words
 * in parentheses.
 */
#include "platform/error_words.h"

#include "platform/win32_error.h"

namespace tessaro::platform {

namespace {

// One row of the table. words is a string literal with static storage, so every pointer handed out
// stays valid for the life of the program.
struct ErrorWordsEntry {
    long number;
    const char* words;
};

// The numbers the service manager, the pipe, the files, the sockets and the gateway report.
constexpr ErrorWordsEntry kErrorWords[] = {
    {ERROR_INVALID_FUNCTION, "the function is not supported"},
    {ERROR_FILE_NOT_FOUND, "the file was not found"},
    {ERROR_PATH_NOT_FOUND, "the path was not found"},
    {ERROR_TOO_MANY_OPEN_FILES, "too many files are open"},
    {ERROR_ACCESS_DENIED, "access is denied"},
    {ERROR_INVALID_HANDLE, "the handle is not valid"},
    {ERROR_NOT_ENOUGH_MEMORY, "not enough memory"},
    {ERROR_INVALID_DATA, "the data is not valid"},
    {ERROR_GEN_FAILURE, "the program could not be started"},
    {ERROR_SHARING_VIOLATION, "the file is in use by another process"},
    {ERROR_FILE_EXISTS, "the file exists"},
    {ERROR_INVALID_PARAMETER, "a parameter is not valid"},
    {ERROR_BROKEN_PIPE, "the other end closed the connection"},
    {ERROR_DISK_FULL, "the disk is full"},
    {ERROR_INVALID_NAME, "the name is not valid"},
    {ERROR_MOD_NOT_FOUND, "the library was not found"},
    {ERROR_PROC_NOT_FOUND, "the procedure was not found"},
    {ERROR_ALREADY_EXISTS, "it exists already"},
    {ERROR_BAD_EXE_FORMAT, "the file is not a library or program this system can load"},
    {ERROR_FILENAME_EXCED_RANGE, "the name is too long"},
    {ERROR_PIPE_BUSY, "the engine's pipe is busy"},
    {ERROR_PIPE_NOT_CONNECTED, "the other end is not connected"},
    {WAIT_TIMEOUT_ERROR, "the wait timed out"},
    {ERROR_INVALID_SERVICE_CONTROL, "the service does not accept that control"},
    {ERROR_SERVICE_REQUEST_TIMEOUT, "the service did not answer in time"},
    {ERROR_SERVICE_DATABASE_LOCKED, "the service database is locked"},
    {ERROR_SERVICE_ALREADY_RUNNING, "the service is running already"},
    {ERROR_SERVICE_DOES_NOT_EXIST, "the service does not exist"},
    {ERROR_SERVICE_NOT_ACTIVE, "the service is not running"},
    {ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, "the program was not started by the service manager"},
    {ERROR_DATABASE_DOES_NOT_EXIST, "the service database does not exist"},
    {ERROR_PROCESS_ABORTED, "the process terminated unexpectedly"},
    {ERROR_SERVICE_LOGON_FAILED, "the service cannot run as the account it was installed for"},
    {ERROR_IO_DEVICE, "an input or output error of the device"},
    {ERROR_SERVICE_MARKED_FOR_DELETE, "the service is marked for removal"},
    {ERROR_SERVICE_EXISTS, "the service is installed already"},
    {ERROR_SHUTDOWN_IN_PROGRESS, "the system is shutting down"},
    {ERROR_PRIVILEGE_NOT_HELD, "a required privilege is not held by the client"},
    {ERROR_NONE_MAPPED, "no such account or group"},
    {RPC_S_SERVER_UNAVAILABLE, "the machine cannot be reached"},
    {ERROR_NOT_ENOUGH_QUOTA, "not enough quota is available"},
    {ERROR_BAD_ENVIRONMENT, "the environment or argument list is too long"},
    {ERROR_NOT_SAME_DEVICE, "the file cannot move to another disk"},
    {ERROR_NOT_SUPPORTED, "the request is not supported"},
    {ERROR_DEV_NOT_EXIST, "the device does not exist"},
    {ERROR_UNEXP_NET_ERR, "a protocol error of the connection"},
    {ERROR_WAIT_NO_CHILDREN, "there is no child process to wait for"},
    {ERROR_SEEK_ON_DEVICE, "the file cannot be positioned"},
    {ERROR_BUSY, "the resource is busy"},
    {ERROR_INSUFFICIENT_BUFFER, "the buffer is too small"},
    {ERROR_ARITHMETIC_OVERFLOW, "a value is too large"},
    {ERROR_NOACCESS, "the memory cannot be accessed"},
    {ERROR_NO_UNICODE_TRANSLATION, "the text is not valid in its character set"},
    {ERROR_POSSIBLE_DEADLOCK, "the lock would never be granted"},
    {ERROR_TOO_MANY_LINKS, "the file has too many links"},
    {ERROR_CANCELLED, "the operation was cancelled"},
    {ERROR_CONNECTION_REFUSED, "the connection was refused"},
    {ERROR_ADDRESS_ALREADY_ASSOCIATED, "the address is in use"},
    {ERROR_CONNECTION_INVALID, "the connection is not connected"},
    {ERROR_NETWORK_UNREACHABLE, "the network cannot be reached"},
    {ERROR_HOST_UNREACHABLE, "the host cannot be reached"},
    {ERROR_CONNECTION_ABORTED, "the connection was aborted"},
    {ERROR_NO_SYSTEM_RESOURCES, "the system is out of buffers or other resources"},
    {ERROR_TIMEOUT, "the operation timed out"},
    {ERROR_CANT_ACCESS_FILE, "the file cannot be accessed: it is a link, a FIFO or a device, not a regular file"},
    {ERROR_CANT_RESOLVE_FILENAME, "the name has too many levels of links"},
};

}  // namespace

// A linear scan in table order, where the first row with an equal number wins. It does not test
// IsSystemErrorNumber itself; the header's contract of null for system numbers rests on their
// values matching no row.
const char* WordsBesideErrorText(long errorNumber) {
    for (const ErrorWordsEntry& entry : kErrorWords)
        if (entry.number == errorNumber) return entry.words;
    // Null tells the caller to show the bare number.
    return nullptr;
}

const char* ErrorWords(long errorNumber) {
    // A system error number never reaches the table; its words come from the system.
    return IsSystemErrorNumber(errorNumber) ? SystemErrorWords(errorNumber) : WordsBesideErrorText(errorNumber);
}

std::string ErrorNumberWithWords(long errorNumber) {
    // The text shows the errno value recovered by SystemErrnoOf rather than the encoded number, so
    // the reader sees the familiar errno, and the label marks it as a system error.
    if (IsSystemErrorNumber(errorNumber))
        return std::to_string(SystemErrnoOf(errorNumber)) + " (a system error: " + SystemErrorWords(errorNumber) + ")";
    std::string text = std::to_string(errorNumber);
    // System numbers have already returned above, so ErrorWords only reaches the table here. A
    // number without a row yields just its digits, with no parentheses.
    if (const char* words = ErrorWords(errorNumber)) text += std::string(" (") + words + ")";
    return text;
}

}  // namespace tessaro::platform
