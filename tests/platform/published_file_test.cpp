#include "platform/published_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/checked_file.h"
#include "platform/win32_error.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_home.h"

namespace {

namespace plat = tessaro::platform;
namespace fs = std::filesystem;

// A file is replaced whole, of the mode asked whatever the umask, and nothing is left beside
// it; a folder that is missing or a link takes nothing.
TEST_F(TempFolderTest, APublishedFileIsReplacedWholeInItsFolderOnly) {
    const std::string folder = dir_ + "/published";
    EXPECT_EQ(plat::PublishFile(folder, "settings", "one", 0640), plat::ERROR_PATH_NOT_FOUND);
    fs::create_directory(folder);
    const mode_t umask = ::umask(077);
    EXPECT_EQ(plat::PublishFile(folder, "settings", "one", 0640), 0);
    ::umask(umask);
    EXPECT_EQ(plat::PublishFile(folder, "settings", "two", 0640), 0);
    EXPECT_EQ(tessaro::test::ReadFileText(folder + "/settings"), "two");
    struct stat st {};
    ASSERT_EQ(::stat((folder + "/settings").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 1);

    fs::create_directory(dir_ + "/elsewhere");
    fs::create_directory_symlink(dir_ + "/elsewhere", dir_ + "/link");
    EXPECT_NE(plat::PublishFile(dir_ + "/link", "settings", "x", 0640), 0);
    EXPECT_FALSE(fs::exists(dir_ + "/elsewhere/settings"));
}

// The reader takes a regular file only (never through a link, never waiting on a FIFO), and
// no more of it than its limit.
TEST_F(TempFolderTest, APublishedFileIsReadOnlyWhenItIsOneOfReasonableSize) {
    std::string text;
    tessaro::test::WriteFileText(dir_ + "/settings", "abc");
    EXPECT_EQ(plat::ReadPublishedFile(dir_ + "/settings", 3, &text), 0);
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(plat::ReadPublishedFile(dir_ + "/settings", 2, &text), plat::ERROR_FILE_TOO_LARGE);
    EXPECT_EQ(text, "");
    fs::create_symlink(dir_ + "/settings", dir_ + "/link");
    EXPECT_NE(plat::ReadPublishedFile(dir_ + "/link", 100, &text), 0);
    ASSERT_EQ(::mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
    EXPECT_NE(plat::ReadPublishedFile(dir_ + "/fifo", 100, &text), 0);
    EXPECT_NE(plat::ReadPublishedFile(dir_ + "/missing", 100, &text), 0);
}

}  // namespace
