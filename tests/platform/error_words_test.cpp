/*
 * Checks that error numbers from the service manager, pipes and sockets have readable words, and
 * that ErrorNumberWithWords prints a number followed by its words in parentheses, or the bare
 * digits when it knows none.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/error_words.h"
#include "platform/service/service_manager.h"
#include "platform/win32_error.h"

namespace plat = tessaro::platform;

// Every number the service manager and the gateway's road report comes with its words.
TEST(ErrorWords, TheNumbersOfTheServiceRoadHaveWords) {
    for (long number : {plat::kErrorFileNotFound, plat::kErrorAccessDenied, plat::kErrorInvalidServiceControl,
                        plat::kErrorServiceAlreadyRunning, plat::kErrorServiceDoesNotExist, plat::kErrorServiceNotActive,
                        plat::kErrorFailedServiceControllerConnect, plat::kErrorServiceExists,
                        plat::ERROR_SERVICE_MARKED_FOR_DELETE, plat::ERROR_GEN_FAILURE, plat::ERROR_INVALID_HANDLE,
                        plat::ERROR_INVALID_NAME, plat::ERROR_BROKEN_PIPE, plat::ERROR_PIPE_BUSY,
                        plat::ERROR_PIPE_NOT_CONNECTED, plat::ERROR_NOT_ENOUGH_MEMORY, plat::WAIT_TIMEOUT_ERROR,
                        plat::ERROR_DATABASE_DOES_NOT_EXIST})
        EXPECT_NE(plat::ErrorWords(number), nullptr) << number;
}

TEST(ErrorWords, TheNumberComesWithItsWordsOrAlone) {
    EXPECT_EQ(plat::ErrorNumberWithWords(1060), "1060 (the service does not exist)");
    EXPECT_EQ(plat::ErrorNumberWithWords(1056), "1056 (the service is running already)");
    // Zero and an unknown number both come back as digits alone; ErrorWords marks the unknown case
    // with nullptr rather than an empty string.
    EXPECT_EQ(plat::ErrorNumberWithWords(0), "0");
    EXPECT_EQ(plat::ErrorNumberWithWords(424242), "424242");
    EXPECT_EQ(plat::ErrorWords(424242), nullptr);
}

// The numbers the sockets meet have words too, and an errno without a Windows number has the
// system's own.
TEST(ErrorWords, SocketFailuresAndSystemErrorsHaveWords) {
    for (int failure : {ENOBUFS, EPROTO, ECONNREFUSED, ECONNABORTED, ETIMEDOUT, ENOTCONN, EHOSTUNREACH})
        EXPECT_NE(plat::ErrorWords(plat::Win32ErrorFromErrno(failure)), nullptr) << failure;
    // ENOBUFS maps to a Windows number, 1450 here, and the printed form uses that number and its
    // words, not the errno.
    EXPECT_EQ(plat::ErrorNumberWithWords(plat::Win32ErrorFromErrno(ENOBUFS)),
              "1450 (the system is out of buffers or other resources)");
    const long system = plat::Win32ErrorFromErrno(ENOSTR);
    // ENOSTR keeps its own errno value after mapping, so the words are the system's text and the
    // printed form labels them as a system error.
    EXPECT_STREQ(plat::ErrorWords(system), "Device not a stream");
    EXPECT_EQ(plat::ErrorNumberWithWords(system), std::to_string(ENOSTR) + " (a system error: Device not a stream)");
}
