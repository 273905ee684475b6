/*
 * Exercises the platform file operations in a temporary home and checks what each leaves on disk,
 * using the Windows-style codes they return (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND,
 * ERROR_ACCESS_DENIED and others). Saving into a folder first needs OpenCheckedFolder, whose
 * CheckedFolder the save and status calls then take along with an entry name. Copy and move
 * replace the whole target, including across file systems, and a failure leaves the target
 * untouched. Checked operations hand the opened object's real path to a caller's OpenedObjectCheck
 * and refuse links, special files and whatever the check rejects.
 */
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_ops.h"
#include "platform/win32_error.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_home.h"

using namespace tessaro::platform;

namespace {

namespace fs = std::filesystem;

using tessaro::test::ReadFileText;
using tessaro::test::WriteFileText;

// Collects entry names into a set, so the comparison ignores directory order and any leftover
// temporary file shows up as an extra name.
std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

class FileOpsTest : public TempHomeTest {};

TEST_F(FileOpsTest, SavingUnderANameNeverTakesAnExistingFile) {
    std::string path = home() + "/taken.txt";
    WriteFileText(path, "keep");
    WriteFileText(home() + "/own.tmp", "saved");
    CheckedFolder folder;
    ASSERT_EQ(OpenCheckedFolder(home(), {}, &folder), ERROR_SUCCESS);
    // Unreadable to the owner too: an existence test by opening would miss it.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    // With overwrite false, an existing name gives ERROR_FILE_EXISTS, and the file must still hold
    // 'keep' afterwards.
    EXPECT_EQ(SaveCopyInFolder(home() + "/own.tmp", folder, "taken.txt", false, {}), ERROR_FILE_EXISTS);
    // Read permission is given back only so ReadFileText can confirm the content survived.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(ReadFileText(path), "keep");

    // The folder's group may read it, as the folder lets that group in; others may not.
    ASSERT_EQ(::chmod(home().c_str(), 0750), 0);
    // The source path is joined with a backslash and still succeeds.
    ASSERT_EQ(SaveCopyInFolder(home() + "\\own.tmp", folder, "fresh.txt", false, {}), ERROR_SUCCESS);
    struct stat st {};
    ASSERT_EQ(::stat((home() + "/fresh.txt").c_str(), &st), 0);
    // A folder at 0750 yields a file at 0640: the group keeps its read bit but not execute, and
    // others get nothing.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadFileText(home() + "/fresh.txt"), "saved");
    CheckedFolder absent;
    // A missing folder fails at the open, before any save could be attempted.
    EXPECT_EQ(OpenCheckedFolder(home() + "/absent", {}, &absent), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileOpsTest, UniqueNamesCarryPrefixRandomDigitsAndExtension) {
    WriteFileText(home() + "/own.tmp", "saved");
    CheckedFolder folder;
    ASSERT_EQ(OpenCheckedFolder(home(), {}, &folder), ERROR_SUCCESS);
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        std::string name;
        ASSERT_EQ(SaveCopyUnderUniqueName(home() + "/own.tmp", folder, "BTS", "gif", &name), ERROR_SUCCESS);
        // Each name is the prefix, eight uppercase hex digits, a dot and the extension, for
        // example BTS0A1B2C3D.gif.
        EXPECT_TRUE(std::regex_match(name, std::regex("BTS[0-9A-F]{8}\\.gif"))) << name;
        names.insert(name);
    }
    // Twenty saves give twenty different names, so no call reuses a name an earlier one took.
    EXPECT_EQ(names.size(), 20u);
    std::string bare;
    ASSERT_EQ(SaveCopyUnderUniqueName(home() + "/own.tmp", folder, "BTS", "", &bare), ERROR_SUCCESS);
    // An empty extension drops the dot as well.
    EXPECT_TRUE(std::regex_match(bare, std::regex("BTS[0-9A-F]{8}"))) << bare;
}

TEST_F(FileOpsTest, CopyAndMoveReplaceWholeAndLeaveNothingBeside) {
    const std::string dir = home() + "/work";
    fs::create_directories(dir);
    std::string from = dir + "/from.txt", to = dir + "/to.txt";
    WriteFileText(from, "new contents");
    WriteFileText(to, "old contents that are longer");
    // The old target is longer than the new contents, so any tail of it left behind would show in
    // the read below.
    ASSERT_EQ(CopyFileReplacing(from, to), ERROR_SUCCESS);
    EXPECT_EQ(ReadFileText(to), "new contents");
    EXPECT_EQ(ReadFileText(from), "new contents");
    // A missing source fails without touching the existing target.
    EXPECT_EQ(CopyFileReplacing(dir + "/none.txt", to), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ReadFileText(to), "new contents");

    std::string moved = dir + "/moved.txt";
    ASSERT_EQ(MoveFileReplacing(from, moved), ERROR_SUCCESS);
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(ReadFileText(moved), "new contents");
    // Only the two named files remain, so neither the copy nor the move left a temporary file in
    // the folder.
    EXPECT_EQ(Names(dir), (std::set<std::string>{"moved.txt", "to.txt"}));

    EXPECT_EQ(DeleteCheckedFile(moved, {}), ERROR_SUCCESS);
    EXPECT_EQ(DeleteCheckedFile(moved, {}), ERROR_FILE_NOT_FOUND);
    // A folder is refused with ERROR_ACCESS_DENIED rather than removed.
    EXPECT_EQ(DeleteCheckedFile(dir, {}), ERROR_ACCESS_DENIED);
}

TEST_F(FileOpsTest, MoveAcrossFileSystemsCopiesAndRemovesTheSource) {
    // /dev/shm is usually another file system than the temporary home.
    std::string from = "/dev/shm/tessaro_file_ops_" + std::to_string(::getpid()) + ".txt";
    WriteFileText(from, "travelling");
    std::string to = home() + "/arrived.txt";
    WriteFileText(to, "old");
    // Whether or not a plain rename can cross these two places, the outcome must be the target
    // replaced and the source gone.
    ASSERT_EQ(MoveFileReplacing(from, to), ERROR_SUCCESS);
    EXPECT_EQ(ReadFileText(to), "travelling");
    EXPECT_FALSE(fs::exists(from));
}

TEST_F(FileOpsTest, TextIsWrittenTruncatedOrAppendedAndReadWhole) {
    std::string path = home() + "/log.txt";
    ASSERT_EQ(WriteTextFile(path, "a much longer first line\n", false), ERROR_SUCCESS);
    // A shorter non-append write after a longer one must truncate, leaving only 'one\n'.
    ASSERT_EQ(WriteTextFile(path, "one\n", false), ERROR_SUCCESS);
    ASSERT_EQ(WriteTextFile(path, "two\n", true), ERROR_SUCCESS);
    std::string text;
    ASSERT_EQ(ReadWholeFile(path, &text), ERROR_SUCCESS);
    EXPECT_EQ(text, "one\ntwo\n");
    EXPECT_EQ(ReadWholeFile(home() + "/none", &text), ERROR_FILE_NOT_FOUND);

    FileStatus status;
    CheckedFolder folder;
    ASSERT_EQ(OpenCheckedFolder(home(), {}, &folder), ERROR_SUCCESS);
    ASSERT_EQ(GetEntryStatus(folder, "log.txt", &status), ERROR_SUCCESS);
    // 8 bytes: 'one\n' plus 'two\n'.
    EXPECT_EQ(status.size, 8u);
    EXPECT_FALSE(status.isDirectory);
    // The times are only checked to be set, not compared against the clock.
    EXPECT_GT(status.modified, 0);
    EXPECT_GT(status.created, 0);
    std::filesystem::create_directories(home() + "/folder");
    ASSERT_EQ(GetEntryStatus(folder, "folder", &status), ERROR_SUCCESS);
    EXPECT_TRUE(status.isDirectory);
    EXPECT_EQ(GetEntryStatus(folder, "none", &status), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileOpsTest, CheckedOperationsRefuseLinksSpecialFilesAndWhatTheCheckRefuses) {
    const std::string dir = home();
    const std::string plain = dir + "/plain.txt", secret = dir + "/secret.txt", link = dir + "/link.txt";
    const std::string fifo = dir + "/fifo";
    std::ofstream(plain) << "plain";
    std::ofstream(secret) << "secret";
    fs::create_symlink(secret, link);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The check sees the real path of what was opened.
    std::set<std::string> seen;
    const OpenedObjectCheck noSecret = [&](const OpenedObject& opened) {
        seen.insert(opened.realPath);
        return opened.realPath.find("secret") == std::string::npos;
    };
    std::string bytes;
    EXPECT_EQ(ReadCheckedFile(plain, 100, noSecret, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, "plain");
    // The recorded path is the canonical one, so symlinks in the temporary path resolve the same
    // way.
    EXPECT_TRUE(seen.count(fs::canonical(plain).string()));
    // Each of these must be refused: a symlink, the file the check rejects, a FIFO, a device and a
    // folder.
    for (const std::string& path : {link, secret, fifo, std::string("/dev/zero"), dir}) {
        EXPECT_EQ(ReadCheckedFile(path, 100, noSecret, &bytes), ERROR_ACCESS_DENIED) << path;
        // A refusal empties the output even though the earlier read had filled it.
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(WriteTextFile(path, "x", true, noSecret), ERROR_ACCESS_DENIED) << path;
        EXPECT_EQ(CopyFileReplacing(path, dir + "/copy.txt", noSecret), ERROR_ACCESS_DENIED) << path;
        EXPECT_EQ(MoveFileReplacing(path, dir + "/moved.txt", noSecret), ERROR_ACCESS_DENIED) << path;
    }
    // Nothing changed: the secret keeps its text, the link is still a link, and neither copy nor
    // move made a target.
    EXPECT_EQ(ReadFileText(secret), "secret");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_FALSE(fs::exists(dir + "/copy.txt"));
    EXPECT_FALSE(fs::exists(dir + "/moved.txt"));
    // Past the limit nothing is kept.
    EXPECT_EQ(ReadCheckedFile(plain, 4, noSecret, &bytes), ERROR_FILE_TOO_LARGE);
    EXPECT_TRUE(bytes.empty());
    // A file made for the write but refused by the check does not stay behind.
    const OpenedObjectCheck none = [](const OpenedObject&) { return false; };
    EXPECT_EQ(WriteTextFile(dir + "/new.txt", "x", false, none), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(fs::exists(dir + "/new.txt"));
    // With a check that accepts the file, the same path is written, so the earlier refusal came
    // from the check alone.
    EXPECT_EQ(WriteTextFile(dir + "/new.txt", "x", false, noSecret), ERROR_SUCCESS);
    EXPECT_EQ(ReadFileText(dir + "/new.txt"), "x");
}

}  // namespace
