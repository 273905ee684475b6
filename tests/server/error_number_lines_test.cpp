// The server lines that tell a failure's number: a failure no Windows number describes reads
// as a system error in the system's words, not as the raw number that stands for it.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "engine/server/reply_channel.h"
#include "engine/server/uploaded_file.h"
#include "platform/system_calls.h"
#include "platform/win32_error.h"
#include "tests/common/file_text.h"
#include "tests/common/server_test_home.h"

namespace plat = tessaro::platform;

namespace {

// ENOSTR has no Windows number of its own (60 is a Windows number of another meaning).
const std::string kSystemWords = "System error number " + std::to_string(ENOSTR) + " (Device not a stream)";

int UnlinkWithoutStream(const char*) {
    errno = ENOSTR;
    return -1;
}

ssize_t SendWithoutStream(int, const void*, size_t, int) {
    errno = ENOSTR;
    return -1;
}

class ErrorNumberLinesTest : public ServerTestHome {};

TEST_F(ErrorNumberLinesTest, AnUploadThatCannotBeRemovedIsLoggedInTheSystemsWords) {
    const std::string path = home() + "/tmp/BTS1.TMP";
    tessaro::test::WriteFileText(path, "uploaded");
    {
        plat::ScopedSystemCall unlink(plat::SystemCalls().unlink, &UnlinkWithoutStream);
        CUploadedFile upload;
        upload.TempFilePath = path;
    }
    EXPECT_NE(ReadLog().find(kSystemWords + " occurred while attempting to delete uploaded file '" + path + "'."),
              std::string::npos)
        << ReadLog();
}

TEST_F(ErrorNumberLinesTest, AReplyThatCannotBeWrittenIsLoggedInTheSystemsWords) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    {
        plat::ScopedSystemCall send(plat::SystemCalls().send, &SendWithoutStream);
        CPipeReplyChannel channel(ends[0]);
        std::string block(2 * CPipeReplyChannel::kSendSize, 'r');
        EXPECT_FALSE(channel.Write(block.data(), block.size()));
    }
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_NE(ReadLog().find(kSystemWords + " occurred while attempting to write the reply to the pipe."),
              std::string::npos)
        << ReadLog();
}

}  // namespace
