#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/home.h"
#include "platform/service/runtime_root_layout.h"
#include "platform/win32_error.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_home.h"

using namespace tessaro::platform;

namespace {

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class HomeTest : public TempHomeTest {};

// Asking for a path makes nothing; the program's first step makes a developer's root ready.
TEST_F(HomeTest, ADevelopersRootIsMadeWhereAProgramStartsNotWhereAPathIsAskedFor) {
    std::string root = home() + "/nested/root";
    setenv("TESSARO_HOME", (root + "/").c_str(), 1);
    EXPECT_EQ(RuntimeRootPath(), root);
    EXPECT_EQ(HomePath("state/registry.db"), root + "/state/registry.db");
    EXPECT_FALSE(IsDirectory(root));
    PrepareDeveloperRoot();
    for (const char* sub : {"state", "run", "run/EVENT", "run/MUTEX", "windows", "log", "tmp", "scm", "machines", "data"}) {
        EXPECT_TRUE(IsDirectory(root + "/" + sub)) << sub;
    }
    // Made by root, nobody else may change them.
    struct stat st {};
    ASSERT_EQ(::stat((root + "/scm").c_str(), &st), 0);
    if (::geteuid() == 0) {
        EXPECT_EQ(st.st_mode & 022, 0u);
    }
    // Every folder of it, the root folder among them, has the developer root's one mode.
    for (const std::string& made : RootFoldersMade(kMadeInDeveloperRoot)) {
        ASSERT_EQ(::stat((root + "/" + made).c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_mode & 07777, DeveloperRootFolderMode(::geteuid() == 0)) << made;
    }
    ASSERT_EQ(::stat(root.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, DeveloperRootFolderMode(::geteuid() == 0));
}

// Root makes nothing of a developer's root where another account could put another folder in
// its place: below a folder of that account's, or one of root's that others may write.
TEST_F(HomeTest, RootMakesNoDevelopersRootBelowAFolderAnotherAccountMayChange) {
    // Root's own road: any other account makes its developer's root where it may.
    if (::geteuid() != 0) return;
    const struct passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    struct Case {
        const char* folder;
        uid_t owner;
        mode_t mode;
    };
    for (const Case& c : {Case{"theirs", nobody->pw_uid, 0755}, Case{"open", 0, 0777}, Case{"groups", 0, 0775}}) {
        const std::string above = home() + "/" + c.folder;
        ASSERT_EQ(::mkdir(above.c_str(), 0700), 0);
        ASSERT_EQ(::chown(above.c_str(), c.owner, 0), 0);
        ASSERT_EQ(::chmod(above.c_str(), c.mode), 0);
        // Missing, with a folder to make on the way, and there already as root's own.
        for (const std::string& root : {above + "/on/the/way", above + "/there"}) {
            if (root == above + "/there") {
                ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
            }
            setenv("TESSARO_HOME", root.c_str(), 1);
            PrepareDeveloperRoot();
            EXPECT_FALSE(IsDirectory(above + "/on")) << root;
            EXPECT_FALSE(IsDirectory(root + "/state")) << root;
        }
    }
    // Below folders of root's alone (and the sticky /tmp), it is made as before.
    const std::string ours = home() + "/ours/dev";
    setenv("TESSARO_HOME", ours.c_str(), 1);
    PrepareDeveloperRoot();
    EXPECT_TRUE(IsDirectory(ours + "/state"));
}

// A root an earlier version made keeps its registry store: it moves into state/, companions
// and all, when a program starts in it.
TEST_F(HomeTest, AStoreKeptDirectlyInTheRootMovesIntoTheStateFolder) {
    const std::string root = home() + "/earlier";
    ASSERT_EQ(EnsureDirectory(root), ERROR_SUCCESS);
    for (const char* file : {"registry.db", "registry.db-wal"}) tessaro::test::WriteFileText(root + "/" + file, file);
    setenv("TESSARO_HOME", root.c_str(), 1);
    PrepareDeveloperRoot();
    EXPECT_EQ(tessaro::test::ReadFileText(root + "/state/registry.db"), "registry.db");
    EXPECT_EQ(tessaro::test::ReadFileText(root + "/state/registry.db-wal"), "registry.db-wal");
    struct stat st {};
    EXPECT_NE(::lstat((root + "/registry.db").c_str(), &st), 0);
}

TEST_F(HomeTest, PathsBelowTheRootUseSlashes) {
    EXPECT_EQ(HomePath("run\\EVENT\\X"), home() + "/run/EVENT/X");
    EXPECT_EQ(HomePath("/log/"), home() + "/log");
    EXPECT_EQ(HomePath(""), home());
    EXPECT_EQ(WindowsDirectory(), home() + "/windows");
    EXPECT_EQ(HomeTempDirectory(), home() + "/tmp");
}

TEST_F(HomeTest, EnsureDirectoryReportsAFileInTheWay) {
    std::string file = home() + "/plain";
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(EnsureDirectory(file), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(EnsureDirectory(home() + "\\a\\b"), ERROR_SUCCESS);
    EXPECT_TRUE(IsDirectory(home() + "/a/b"));
}

}  // namespace
