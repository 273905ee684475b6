// The service install's first step: the programs it puts in place are copied from beside
// the program that runs it, so an install that cannot learn its own path stops there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/service/service_install.h"
#include "platform/system_calls.h"
#include "platform/win32_error.h"
#include "tests/common/temp_home.h"

namespace {

namespace plat = tessaro::platform;
using ::testing::HasSubstr;

int g_readlinkErrno = 0;

ssize_t FailingReadlink(const char*, char*, size_t) {
    errno = g_readlinkErrno;
    return -1;
}

TEST(ServiceInstallOwnProgram, AnInstallThatCannotFindItsOwnProgramSaysSoAndTouchesNothing) {
    const struct {
        int errnoValue;
        long windowsNumber;
    } cases[] = {{EACCES, plat::ERROR_ACCESS_DENIED}, {ENOENT, plat::ERROR_FILE_NOT_FOUND}};
    for (const auto& c : cases) {
        tessaro::test::TempHome home;
        const std::string root = home.path();
        std::filesystem::remove_all(root);  // whatever the install would make shows
        g_readlinkErrno = c.errnoValue;
        plat::PreparedServiceInstall prepared;
        std::string why;
        bool prepared_ok = true;
        {
            plat::ScopedSystemCall readlink(plat::SystemCalls().readlink, &FailingReadlink);
            prepared_ok = plat::PrepareServiceInstall("tsengine", {}, prepared, &why);
        }
        EXPECT_FALSE(prepared_ok) << c.errnoValue;
        EXPECT_THAT(why, HasSubstr("Error attempting to determine module file name"));
        EXPECT_THAT(why, HasSubstr(plat::ErrorNumberText(c.windowsNumber)));
        EXPECT_TRUE(prepared.programs.binFolder.empty());
        EXPECT_FALSE(std::filesystem::exists(root)) << "the install made " << root;
    }
}

}  // namespace
