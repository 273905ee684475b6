/*
 * Tests the web log: CWebLog::FormatLine turns a severity, date, time, client address, browser
 * name and detail into one line of six quoted fields, reducing the detail's markup to plain text.
 * A CWebLog is opened with a path, a lowest level and whether lines also go to the event log, and
 * Write drops lines below that level. CreateWebLog builds one from the Logging settings, which
 * WebLogTest::Set writes before the call. Other tests cover the size check at opening, a removed
 * file, excerpts of long values and the folding of repeated lines.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/quoted_excerpt.h"
#include "support/registry.h"
#include "support/text_helpers.h"
#include "support/web_log.h"
#include "platform/event_log.h"
#include "tests/common/file_text.h"
#include "tests/common/registry_home_fixture.h"

namespace plat = tessaro::platform;

namespace {

using tessaro::test::ReadFileText;

class WebLogTest : public RegistryHomeTest {
protected:
    // Writes one Logging value to the settings store; CreateWebLog reads these settings when it is
    // called, so Set has to come first.
    void Set(const std::string& name, const std::string& value) {
        auto root = OpenTessaroRootKey();
        CRegistrySettings(root.get()).Set("Logging", name, value);
    }
    // Creates a file of size bytes of 'x' under home() and returns its path, for the tests of the
    // size check at opening.
    std::string MakeFile(const std::string& name, std::size_t size) {
        std::string path = home() + "/" + name;
        std::ofstream(path) << std::string(size, 'x');
        return path;
    }
};

TEST(WebLogFormatTest, MarkupAndLineBreaksBecomeBlanks) {
    // <P>, <li> and the line break each become one blank, and the quotes in the browser name are
    // doubled.
    EXPECT_EQ(CWebLog::FormatLine(WEBLOG_ERROR, "12/09/25", "21:14:05", "127.0.0.1", "Agent \"X\"", "a<P>b\nc<li>"),
              "\"Error\",\"12/09/25\",\"21:14:05\",\"127.0.0.1\",\"Agent \"\"X\"\"\",\"a b c \"\n");
    // A severity number with no name gives an empty first field, and <BR>, \r and <br> each become
    // one blank, whatever the tag's case.
    EXPECT_EQ(CWebLog::FormatLine(7, "d", "t", "", "", "x<BR>y\r<br>"), "\"\",\"d\",\"t\",\"\",\"\",\"x y  \"\n");
}

// The log is plain text: no tag of an error page's detail reaches it, and the escaped
// characters read as themselves.
TEST(WebLogFormatTest, ErrorPageMarkupLeavesPlainText) {
    const struct {
        const char* detail;
        const char* logged;
    } cases[] = {
        {"Error resolving parameter <B>X</B>", "Error resolving parameter X"},
        {"<UL><LI>one<LI>two</UL><b>Hint</b>: see", "  one two Hint: see"},
        {"<PRE>  a &lt;script&gt; &amp; &quot;b&quot; &#39;c&#39;</PRE>", "   a <script> & \"\"b\"\" 'c' "},
        {"a < b and 3<4 > 2, <!-- note --> done", "a < b and 3<4 > 2,   done"},
        {"<FONT COLOR=\"red\">red</FONT> &amp;lt;", "red &lt;"},
    };
    // Block tags such as UL, LI and PRE leave a blank, while B and FONT vanish. Entities are
    // decoded only once, so &amp;lt; stays &lt;. A comment becomes one blank, and a < that does
    // not open a tag is kept.
    for (const auto& c : cases)
        EXPECT_EQ(CWebLog::FormatLine(WEBLOG_ERROR, "d", "t", "", "", c.detail),
                  std::string("\"Error\",\"d\",\"t\",\"\",\"\",\"") + c.logged + "\"\n")
            << c.detail;
}

TEST(WebLogLevelTest, SeverityNamesAreCaseSensitive) {
    EXPECT_EQ(WebLogLevelFromText("Information"), 0);
    EXPECT_EQ(WebLogLevelFromText("Warning"), 1);
    EXPECT_EQ(WebLogLevelFromText("Error"), 2);
    // Only the exact names match; anything else, including lower case or empty text, gives 1, the
    // Warning level.
    EXPECT_EQ(WebLogLevelFromText("error"), 1);
    EXPECT_EQ(WebLogLevelFromText(""), 1);
}

TEST_F(WebLogTest, OversizedLogIsEmptiedAtStartAndTheLimitIsKept) {
    // A file one byte over 1000000 is emptied when a log opens it, while exactly 1000000 bytes is
    // left as it is.
    std::string big = MakeFile("BIG.LOG", 1000001);
    std::string limit = MakeFile("LIMIT.LOG", 1000000);
    CWebLog first(big, WEBLOG_WARNING, false);
    CWebLog second(limit, WEBLOG_WARNING, false);
    EXPECT_EQ(std::filesystem::file_size(big), 0u);
    EXPECT_EQ(std::filesystem::file_size(limit), 1000000u);
}

TEST_F(WebLogTest, LinesBelowTheLevelAreDropped) {
    CWebLog log(home() + "/engine.log", WEBLOG_WARNING, false);
    // The file name is upper-cased, so engine.log becomes ENGINE.LOG.
    EXPECT_EQ(log.GetPath(), home() + "/ENGINE.LOG");
    EXPECT_EQ(log.GetPhysicalPath(), home() + "/ENGINE.LOG");
    log.Write(WEBLOG_INFORMATION, "1.2.3.4", "ua", "dropped", "CWebException");
    log.Write(WEBLOG_ERROR, "1.2.3.4", "ua", "kept<P>", "CWebException");
    std::string text = ReadFileText(home() + "/ENGINE.LOG");
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    // The kept line ends with the client address, the browser name and the detail, with <P> turned
    // into a blank.
    EXPECT_NE(text.find("\"1.2.3.4\",\"ua\",\"kept \"\n"), std::string::npos) << text;
    // Opened with false, the log puts nothing into the event log.
    EXPECT_TRUE(plat::ReadEventLogFile().empty());
}

TEST_F(WebLogTest, EventLogGetsTheDetailAsWell) {
    CWebLog log(home() + "/ENGINE.LOG", WEBLOG_INFORMATION, true);
    log.Write(WEBLOG_WARNING, "addr", "ua", "the detail<P>", "title");
    auto events = plat::ReadEventLogFile();
    ASSERT_EQ(events.size(), 1u);
    // The event is typed Error even though the line was written at the Warning level.
    EXPECT_EQ(events[0].type, "Error");
    EXPECT_EQ(events[0].source, "Tessaro");
    // Plain text there too.
    EXPECT_EQ(events[0].strings, std::vector<std::string>{"the detail "});
    EXPECT_NE(ReadFileText(home() + "/ENGINE.LOG").find("the detail "), std::string::npos);
}

TEST_F(WebLogTest, CreateWebLogUsesTheWindowsDirectoryWithoutLogFilePath) {
    auto log = CreateWebLog(false);
    // With no LogFilePath, the log lands in home's windows folder at the Warning level, as
    // TEST_SUPPORT.LOG rather than SERVER.LOG.
    EXPECT_EQ(log->GetPhysicalPath(), home() + "/windows/TEST_SUPPORT.LOG");
    EXPECT_EQ(log->GetLevel(), WEBLOG_WARNING);
    EXPECT_TRUE(Exists(home() + "/windows/TEST_SUPPORT.LOG"));
    EXPECT_FALSE(Exists(home() + "/windows/SERVER.LOG"));
}

TEST_F(WebLogTest, CreateWebLogFollowsTheLoggingSettings) {
    std::filesystem::create_directories(home() + "/Logs");
    Set("LogFilePath", home() + "/Logs");
    Set("LogSeverity", "Error");
    auto log = CreateWebLog(true);
    EXPECT_EQ(log->GetPhysicalPath(), home() + "/Logs/TEST_SUPPORT.LOG");
    EXPECT_EQ(log->GetLevel(), WEBLOG_ERROR);
    EXPECT_TRUE(log->UsesEventLog());
    // A backslashed, upper-cased path with a trailing separator still resolves to the existing
    // Logs folder, spelled as it is on disk.
    Set("LogFilePath", home() + "\\LOGS\\");
    EXPECT_EQ(CreateWebLog(false)->GetPhysicalPath(), home() + "/Logs/TEST_SUPPORT.LOG");
    // A folder that does not exist falls back to the windows folder.
    Set("LogFilePath", home() + "/NoSuchFolder");
    EXPECT_EQ(CreateWebLog(false)->GetPhysicalPath(), home() + "/windows/TEST_SUPPORT.LOG");
}

TEST_F(WebLogTest, ARemovedLogIsNotRecreatedByWrite) {
    CWebLog log(home() + "/GONE.LOG", WEBLOG_INFORMATION, false);
    std::filesystem::remove(home() + "/GONE.LOG");
    // Write only appends to a file that exists; once the file has been removed, the line does not
    // bring it back.
    log.Write(WEBLOG_ERROR, "", "", "x", "");
    EXPECT_FALSE(Exists(home() + "/GONE.LOG"));
}

// A visitor's values are cut to an excerpt in the line (the browser's name, the address, the
// detail as a whole), and the same error from the same visitor over and over is a few lines.
TEST_F(WebLogTest, AVisitorsValuesAreCutAndRepeatsFolded) {
    const std::string agent(8192, 'a');
    const std::string detail = "Cannot convert " + std::string(8192, 'q') + " to real.";
    // The address and the browser name are each cut to kMaxLoggedValueBytes plus an ellipsis, and
    // the whole line stays under 4096 bytes.
    const std::string line = CWebLog::FormatLine(WEBLOG_ERROR, "d", "t", std::string(8192, '1'), agent, detail);
    EXPECT_LT(line.size(), 4096u);
    EXPECT_NE(line.find("\"" + std::string(kMaxLoggedValueBytes, 'a') + "...\""), std::string::npos);
    EXPECT_NE(line.find("\"" + std::string(kMaxLoggedValueBytes, '1') + "...\""), std::string::npos);
    // A repeat count is added to the detail as text inside its quoted field.
    EXPECT_EQ(CWebLog::FormatLine(WEBLOG_ERROR, "d", "t", "", "", "x", 3),
              "\"Error\",\"d\",\"t\",\"\",\"\",\"x (repeated 3 times)\"\n");

    CWebLog log(home() + "/TSENGINE.LOG", WEBLOG_INFORMATION, false);
    // 500 equal lines from the same empty address fold to kLogRepeatsWritten lines, and a new
    // address and a new detail each add one more line, every one under 4096 bytes.
    for (int i = 0; i < 500; ++i) log.Write(WEBLOG_ERROR, "", "", "Error attempting to read", "");
    log.Write(WEBLOG_ERROR, "10.0.0.1", "", "Error attempting to read", "");  // from elsewhere
    log.Write(WEBLOG_ERROR, "", "", detail, "");
    std::istringstream lines(ReadFileText(home() + "/TSENGINE.LOG"));
    int count = 0;
    for (std::string one; std::getline(lines, one);) {
        ++count;
        EXPECT_LT(one.size(), 4096u);
    }
    EXPECT_EQ(count, static_cast<int>(kLogRepeatsWritten) + 2);
}

}  // namespace
