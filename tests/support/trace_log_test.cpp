/*
 * Tests the trace log: FormatTraceLogLine builds one line of five quoted, comma-separated fields,
 * and WriteTraceLog appends such lines to NAME.LOG in the folder given by the Logging LogFilePath
 * setting. TraceLogTest derives from RegistryHomeTest, and every path is built on its home().
 * SetLogPath must run before the writes it is meant to steer. Without that setting nothing is
 * written, and a folder that cannot be written sends the log to home's windows folder. Other tests
 * cover raw writes, log names, concurrent writers, folding of repeats, the cut of long texts and
 * setting a log aside at its bound.
 */
#include <filesystem>
#include <regex>
#include <sstream>
#include <vector>
#include <thread>

#include "platform/shared_file.h"
#include "support/log_repeats.h"
#include "support/quoted_excerpt.h"
#include "support/registry.h"
#include "support/trace_log.h"
#include "tests/common/file_text.h"
#include "tests/common/registry_home_fixture.h"

namespace {

using tessaro::test::ReadFileText;

class TraceLogTest : public RegistryHomeTest {
protected:
    // Opens the root settings key and stores path as Logging/LogFilePath, the value the tests
    // below rely on to choose the log folder.
    void SetLogPath(const std::string& path) {
        auto root = OpenTessaroRootKey();
        CRegistrySettings(root.get()).Set("Logging", "LogFilePath", path);
    }
};

TEST(TraceLogFormatTest, FiveQuotedFieldsWithEscapes) {
    // The fields are the level, TID= with the thread id, the date, the time and the text, each in
    // double quotes, and the line ends with a newline.
    EXPECT_EQ(FormatTraceLogLine("Error", 4711, "12/09/25", "21:14:05", "text"),
              "\"Error\",\"TID=4711\",\"12/09/25\",\"21:14:05\",\"text\"\n");
    // Quotes are doubled as in CSV, and CR and LF each become a blank, so \r\n turns into two
    // spaces and cannot start a new line in the log.
    EXPECT_EQ(FormatTraceLogLine("Warning", 1, "01/02/03", "04:05:06", "say \"hi\"\r\nforged\"line"),
              "\"Warning\",\"TID=1\",\"01/02/03\",\"04:05:06\",\"say \"\"hi\"\"  forged\"\"line\"\n");
}

TEST_F(TraceLogTest, NothingIsWrittenWithoutLogFilePath) {
    WriteTraceLog("SERVER", "Error", "lost");
    // With no path set, neither the windows fallback folder nor the log folder gets a file.
    EXPECT_FALSE(Exists(home() + "/windows/SERVER.LOG"));
    EXPECT_FALSE(Exists(home() + "/log/SERVER.LOG"));
}

TEST_F(TraceLogTest, LinesAreAppendedToTheNamedLog) {
    // A backslash separator still leads to the log folder that is read below with a forward slash.
    SetLogPath(home() + "\\log");
    WriteTraceLog("SERVER", "Error", "first \"one\"");
    WriteTraceLog("SERVER", "Information", "second\nline");
    std::string text = ReadFileText(home() + "/log/SERVER.LOG");
    // The first line pins the date to mm/dd/yy and the time to hh:mm:ss digit ranges; the second
    // checks only eight non-quote characters per field and expects the newline in its text to be
    // written as a blank.
    std::regex line(
        "\"Error\",\"TID=[0-9]+\",\"[0-1][0-9]/[0-3][0-9]/[0-9][0-9]\",\"[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\","
        "\"first \"\"one\"\"\"\n"
        "\"Information\",\"TID=[0-9]+\",\"[^\"]{8}\",\"[^\"]{8}\",\"second line\"\n");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST_F(TraceLogTest, UnwritableFolderFallsBackToTheWindowsDirectory) {
    SetLogPath(home() + "/missing/folder");
    // The folder does not exist, so the line lands in windows/KSML.LOG instead.
    WriteTraceLog("KSML", "Warning", "here");
    EXPECT_NE(ReadFileText(home() + "/windows/KSML.LOG").find("\"here\""), std::string::npos);
}

TEST_F(TraceLogTest, RawTextIsWrittenAsItStands) {
    SetLogPath(home() + "/log");
    // With the extra argument 1, the text is written bare: no quotes, no other fields and no
    // newline.
    WriteTraceLog("RAW", "Error", "as is", 1);
    EXPECT_EQ(ReadFileText(home() + "/log/RAW.LOG"), "as is");
}

TEST_F(TraceLogTest, LogNamesCannotEscapeTheFolder) {
    SetLogPath(home() + "/log");
    // The slash in the name becomes an underscore, so the file stays inside the log folder as
    // .._evil.LOG.
    WriteTraceLog("../evil", "Error", "x");
    EXPECT_FALSE(Exists(home() + "/evil.LOG"));
    EXPECT_TRUE(Exists(home() + "/log/.._evil.LOG"));
}

TEST_F(TraceLogTest, ConcurrentWritersKeepWholeLines) {
    SetLogPath(home() + "/log");
    std::vector<std::thread> threads;
    // Four threads each write 50 lines of more than 100 characters; 200 lines that each start with
    // the level field show that no two writes interleaved.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                WriteTraceLog("MANY", "Information",
                              std::to_string(t) + "-" + std::to_string(i) + std::string(100, 'x'));
        });
    }
    for (auto& t : threads) t.join();
    std::string text = ReadFileText(home() + "/log/MANY.LOG");
    std::stringstream in(text);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        EXPECT_EQ(line.rfind("\"Information\",", 0), 0u);
    }
    EXPECT_EQ(count, 200);
}

// What a stranger can cause at will stays small: the same complaint over and over is one line
// a few times (its count comes with its next line, log_repeats_test), and a text of any size is cut.
TEST_F(TraceLogTest, RepeatsAreFoldedAndLongTextsCut) {
    SetLogPath(home() + "/log");
    // 1000 identical Error lines fold to kLogRepeatsWritten lines, and a Warning with the same
    // text counts as a different complaint and breaks the run.
    for (int i = 0; i < 1000; ++i) WriteTraceLog("SERVER", "Error", "Unable to write reply");
    WriteTraceLog("SERVER", "Warning", "Unable to write reply");  // another complaint
    WriteTraceLog("SERVER", "Error", std::string(1000000, 'v'));
    const std::string text = ReadFileText(home() + "/log/SERVER.LOG");
    std::istringstream lines(text);
    std::vector<std::string> read;
    for (std::string line; std::getline(lines, line);) read.push_back(line);
    // The expected lines are the folded repeats, the one warning and the cut long text.
    ASSERT_EQ(read.size(), kLogRepeatsWritten + 2) << text.substr(0, 2000);
    for (unsigned i = 0; i < kLogRepeatsWritten; ++i) EXPECT_EQ(read[i].rfind("\"Error\",", 0), 0u);
    EXPECT_EQ(read[kLogRepeatsWritten].rfind("\"Warning\",", 0), 0u);
    // The million-character text is cut to roughly kMaxLoggedBytes and ends with an ellipsis
    // before its closing quote.
    EXPECT_LT(read.back().size(), kMaxLoggedBytes + 100);
    EXPECT_NE(read.back().find(std::string(1000, 'v') + "...\""), std::string::npos);
}

// Past its bound a log is set aside and started afresh, so it never grows without end.
TEST_F(TraceLogTest, ALogIsSetAsideAtItsBound) {
    SetLogPath(home() + "/log");
    // Each line is just under kMaxLoggedBytes, and writing goes on until the set-aside bound plus
    // ten lines' worth has been written.
    const std::string text(kMaxLoggedBytes - 100, 'x');
    std::size_t written = 0;
    for (int i = 0; written < tessaro::platform::kLogSetAsideBytes + 10 * kMaxLoggedBytes; ++i, written += text.size())
        WriteTraceLog("SERVER", "Error", std::to_string(i) + text);
    // After the last set-aside, the current log is within the bound, and SERVER.LOG.1 holds at
    // least the bound but less than one more line beyond it.
    EXPECT_LE(std::filesystem::file_size(home() + "/log/SERVER.LOG"), tessaro::platform::kLogSetAsideBytes);
    EXPECT_GE(std::filesystem::file_size(home() + "/log/SERVER.LOG.1"), tessaro::platform::kLogSetAsideBytes);
    EXPECT_LT(std::filesystem::file_size(home() + "/log/SERVER.LOG.1"), tessaro::platform::kLogSetAsideBytes + kMaxLoggedBytes + 100);
}

}  // namespace
