// Where a path lies, as the private-file gate compares it: name by name with letters of either
// case, so a folder holds itself and what lies in it, whatever its trailing separator, and
// nothing whose name only begins like one of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/runtime_private_files.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_home.h"

using namespace tessaro::platform;

namespace {

namespace fs = std::filesystem;

class PrivatePathsTest : public TempHomeTest {
protected:
    PrivateFileFacts privateFiles;
};

TEST_F(PrivatePathsTest, AFolderHoldsWholeNamesOfEitherCase) {
    const std::string h = home();
    fs::create_directories(h + "/windows");
    fs::create_directories(h + "/tmp/templates");
    fs::create_directories(h + "/site/spool");
    tessaro::test::WriteFileText(h + "/site/page.tsm", "page");
    // An added folder that is there, one that is not (its real path keeps the separator) and
    // an added file that is not there (judged by its path).
    const std::vector<std::string> added = {h + "/site/spool/", h + "/site/later/", h + "/site/secret.txt"};
    struct Case {
        std::string path;
        bool isPrivate;
    } const cases[] = {
        {h + "/windows", true},
        {h + "/windows/", true},
        {h + "/WINDOWS/KSML.INI", true},
        {h + "/Windows/sub/x", true},
        {h + "/windowsx/x", false},
        {h + "/window/x", false},
        {h + "/tmp", true},
        {h + "/tmp/template", true},
        {h + "/tmp/templatesx/x", true},
        {h + "/tmp/templates", false},
        {h + "/tmp/templates/", false},
        {h + "/TMP/Templates/x", false},
        {h, true},
        {h + "/", true},
        {UpperAscii(h) + "/notes.txt", true},
        {h + "x/notes.txt", false},
        {h.substr(0, h.size() - 1), false},
        {fs::path(h).parent_path().string(), false},
        {"/", false},
        {"/proc", true},
        {"/PROC/self", true},
        {"/procx", false},
        {"/sys", true},
        {"/dev/null", true},
        {"/devices", false},
        {h + "/site/spool", true},
        {h + "/site/spool/", true},
        {h + "/site/SPOOL/x", true},
        {h + "/site/spooled/x", false},
        {h + "/site/spoo", false},
        {h + "/site/later", true},
        {h + "/site/later/x", true},
        {h + "/site/laterx", false},
        {h + "/site/secret.txt", true},
        {h + "/site/page.tsm", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsPrivatePath(privateFiles, c.path, added), c.isPrivate) << c.path;
    // The root of the file system, added, holds every path.
    EXPECT_TRUE(IsPrivatePath(privateFiles, h + "/site/page.tsm", {"/"}));
    EXPECT_TRUE(IsPrivatePath(privateFiles, "/etc/hostname", {"/"}));
    EXPECT_FALSE(IsPrivatePath(privateFiles, "/etc/hostname"));
}

}  // namespace
