// The rights a file takes from the folder a template file action puts it into: readable by
// the classes that may list and enter the folder, of the folder's group, never more.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/checked_file.h"
#include "platform/file_ops.h"
#include "platform/folder_file_rights.h"
#include "platform/system_calls.h"
#include "platform/win32_error.h"
#include "tests/common/ci_require.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_home.h"

using namespace tessaro::platform;

namespace {

namespace fs = std::filesystem;

using tessaro::test::ReadFileText;
using tessaro::test::WriteFileText;

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

TEST(FolderFileRights, ReadIsGivenOnlyToWhoMayListAndEnterTheFolder) {
    struct Case {
        unsigned folder, file;
    };
    const Case cases[] = {
        {02750, 0640},  // the service account's, the web server's group, set-group-id
        {0750, 0640},   {0755, 0644}, {0775, 0644},
        {02770, 0640},  // a group that may write the folder still only reads the file
        {0700, 0600},   {0711, 0600},  // entering without listing gives nothing
        {0705, 0604},   {0740, 0600},
        {0777, 0640},   {01777, 0640},  // a folder everyone writes gives others nothing
    };
    for (const Case& c : cases) {
        const FolderFileRights rights = RightsForFileIn(S_IFDIR | c.folder, 4242);
        EXPECT_EQ(rights.mode, c.file) << std::oct << c.folder;
        EXPECT_EQ(rights.group, 4242u);
    }
}

class FolderFileRightsTest : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        if (HasFatalFailure()) return;
        folder = home() + "/site/uploads";
        fs::create_directories(folder);
        WriteFileText(home() + "/own.tmp", "uploaded");
        ASSERT_EQ(::chmod((home() + "/own.tmp").c_str(), 0600), 0);
    }

    // Every action that puts a file into folder, each under its own name.
    std::vector<std::pair<std::string, std::function<long(const std::string&)>>> Actions() {
        return {
            {"write", [](const std::string& to) { return WriteTextFile(to, "x\n", false); }},
            {"append", [](const std::string& to) { return WriteTextFile(to, "x\n", true); }},
            {"copy", [this](const std::string& to) { return CopyFileReplacing(home() + "/own.tmp", to); }},
            {"move",
             [this](const std::string& to) {
                 const std::string from = home() + "/moved.tmp";
                 WriteFileText(from, "moved");
                 ::chmod(from.c_str(), 0600);
                 return MoveFileReplacing(from, to);
             }},
            {"upload",
             [this](const std::string& to) {
                 CheckedFolder opened;
                 if (long err = OpenCheckedFolder(folder, {}, &opened); err != ERROR_SUCCESS) return err;
                 return SaveCopyInFolder(home() + "/own.tmp", opened, fs::path(to).filename().string(), false, {});
             }},
            {"unique upload",
             [this](const std::string& to) {
                 CheckedFolder opened;
                 if (long err = OpenCheckedFolder(folder, {}, &opened); err != ERROR_SUCCESS) return err;
                 std::string name;
                 long err = SaveCopyUnderUniqueName(home() + "/own.tmp", opened, "BTS", "png", &name);
                 if (err == ERROR_SUCCESS) fs::rename(folder + "/" + name, to);
                 return err;
             }},
        };
    }

    std::string folder;
};

TEST_F(FolderFileRightsTest, EveryActionGivesTheFileItsFoldersRightsWhateverTheUmask) {
    const mode_t umask = ::umask(0077);
    for (const auto& [folderMode, fileMode] : {std::pair{0755u, 0644u}, {0750u, 0640u}, {0700u, 0600u}}) {
        ASSERT_EQ(::chmod(folder.c_str(), folderMode), 0);
        for (const auto& [name, action] : Actions()) {
            SCOPED_TRACE(name + " into a folder of mode " + std::to_string(folderMode));
            const std::string to = folder + "/" + std::to_string(folderMode) + "-" + name + ".png";
            ASSERT_EQ(action(to), ERROR_SUCCESS);
            const struct stat st = StatOf(to);
            EXPECT_EQ(st.st_mode & 07777, fileMode);
            EXPECT_EQ(st.st_gid, StatOf(folder).st_gid);
        }
    }
    ::umask(umask);
}

// A file that was there keeps the rights its owner gave it when a template writes to it.
TEST_F(FolderFileRightsTest, AWrittenFileThatWasThereKeepsItsRights) {
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    const std::string path = folder + "/notes.txt";
    WriteFileText(path, "old\n");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ASSERT_EQ(WriteTextFile(path, "new\n", false), ERROR_SUCCESS);
    ASSERT_EQ(WriteTextFile(path, "more\n", true), ERROR_SUCCESS);
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0600u);
    EXPECT_EQ(ReadFileText(path), "new\nmore\n");
}

// The file takes the folder's group where the process may give it (as a set-group-id folder
// gives it); where it may not, the group the file keeps is given nothing.
TEST_F(FolderFileRightsTest, TheFileTakesTheFoldersGroupOrItsGroupGetsNothing) {
    gid_t other = 0;
    if (::geteuid() == 0) {
        other = 4242;
    } else {
        gid_t groups[64];
        const int count = ::getgroups(64, groups);
        for (int i = 0; i < count && other == 0; ++i)
            if (groups[i] != ::getegid()) other = groups[i];
    }
    REQUIRE_OR_SKIP(other != 0, "a folder of another group is made by root or a member of two groups");
    ASSERT_EQ(::chown(folder.c_str(), static_cast<uid_t>(-1), other), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0750), 0);
    ASSERT_EQ(WriteTextFile(folder + "/given.txt", "x", false), ERROR_SUCCESS);
    EXPECT_EQ(StatOf(folder + "/given.txt").st_gid, other);
    EXPECT_EQ(StatOf(folder + "/given.txt").st_mode & 07777, 0640u);

    // A group the process may not give: the system refuses it.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    {
        ScopedSystemCall refuse(SystemCalls().fchown, [](int, uid_t, gid_t) noexcept -> int {
            errno = EPERM;
            return -1;
        });
        ASSERT_EQ(CopyFileReplacing(home() + "/own.tmp", folder + "/kept.txt"), ERROR_SUCCESS);
    }
    const struct stat kept = StatOf(folder + "/kept.txt");
    EXPECT_EQ(kept.st_gid, ::getegid());
    EXPECT_EQ(kept.st_mode & 07777, 0604u);
}

// Where the file stays the same file it keeps its rights: renamed (or moved) within its folder
// it keeps its own, and a file a copy, a move or a replacing upload puts in the place of
// another takes that file's, as a write into it keeps them. Only a new file takes the folder's.
TEST_F(FolderFileRightsTest, AFileThatStaysTheSameFileKeepsItsRights) {
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    const auto file = [&](const std::string& path, const std::string& text, mode_t mode) {
        WriteFileText(path, text);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    };

    // Renamed within its folder, on one file system and as a copy where no second name can be
    // made (another file system, a file of another account).
    for (bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "linked" : "copied");
        file(folder + "/secret.txt", "secret", 0600);
        {
            std::optional<ScopedSystemCall<decltype(SystemCalls().linkat)>> noLink;
            if (!linked)
                noLink.emplace(SystemCalls().linkat, [](int, const char*, int, const char*, int) noexcept -> int {
                    errno = EXDEV;
                    return -1;
                });
            ASSERT_EQ(MoveFileReplacing(folder + "/secret.txt", folder + "/renamed.txt"), ERROR_SUCCESS);
        }
        EXPECT_EQ(StatOf(folder + "/renamed.txt").st_mode & 07777, 0600u);
        EXPECT_EQ(ReadFileText(folder + "/renamed.txt"), "secret");
        fs::remove(folder + "/renamed.txt");
    }

    // Onto a file that was there: the rights of the file replaced, whatever the new one had.
    const std::string target = folder + "/private.txt";
    for (mode_t replaced : {0600u, 0640u, 0700u}) {
        const std::vector<std::pair<std::string, std::function<long()>>> actions = {
            {"copy", [&] { return CopyFileReplacing(home() + "/own.tmp", target); }},
            {"move into the folder",
             [&] {
                 file(home() + "/moved.tmp", "uploaded", 0644);
                 return MoveFileReplacing(home() + "/moved.tmp", target);
             }},
            {"move within the folder",
             [&] {
                 file(folder + "/other.txt", "uploaded", 0644);
                 return MoveFileReplacing(folder + "/other.txt", target);
             }},
            {"upload",
             [&] {
                 CheckedFolder opened;
                 if (long err = OpenCheckedFolder(folder, {}, &opened); err != ERROR_SUCCESS) return err;
                 return SaveCopyInFolder(home() + "/own.tmp", opened, "private.txt", true, {});
             }},
        };
        for (const auto& [name, action] : actions) {
            SCOPED_TRACE(name + " onto a file of mode " + std::to_string(replaced));
            file(target, "old", replaced);
            ASSERT_EQ(action(), ERROR_SUCCESS);
            EXPECT_EQ(StatOf(target).st_mode & 07777, replaced);
            EXPECT_EQ(ReadFileText(target), "uploaded");
        }
    }
    // A set-id bit is no right a replacing file takes.
    file(target, "old", 04750);
    ASSERT_EQ(CopyFileReplacing(home() + "/own.tmp", target), ERROR_SUCCESS);
    EXPECT_EQ(StatOf(target).st_mode & 07777, 0750u);
}

}  // namespace