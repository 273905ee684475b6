// The report request file and the response files, as the engine and the report server
// exchange them.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include <filesystem>

#include "platform/ini_file.h"
#include "reports/report_files.h"
#include "support/registry.h"
#include "reports/report_request.h"
#include "tests/common/file_text.h"
#include "tests/common/report_folder_faults.h"
#include "tests/common/temp_home.h"

using namespace tessaro::reports;

namespace {

// Run is overridden with an empty body so that requests can be built and only their file exchange
// tested; the inherited constructor takes the request folder.
class Request : public CReportRequest {
public:
    using CReportRequest::CReportRequest;
    void Run() override {}
};

// Each int becomes one char, so values such as 0xFF give single raw bytes in the expected
// prefixes.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

using tessaro::test::ReadFileText;

// Any stat failure counts as absent, not only a missing path.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The cases trace three prefix widths. Below 255 the length is one byte. Lengths from 255 to 65533
// take 0xFF and then a little-endian 16-bit length, so 300 (0x012C) gives FF 2C 01. Lengths of
// 65534 and above take FF FF FF and then a 32-bit length, so 70000 (0x00011170) gives 70 11 01 00.
TEST(ReportArchive, StringAndCountPrefixes) {
    const std::pair<size_t, std::string> cases[] = {
        {1, Bytes({0x01})},
        {254, Bytes({0xFE})},
        {255, Bytes({0xFF, 0xFF, 0x00})},
        {300, Bytes({0xFF, 0x2C, 0x01})},
        {65533, Bytes({0xFF, 0xFD, 0xFF})},
        {65534, Bytes({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00})},
        {70000, Bytes({0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00})},
    };
    for (const auto& [length, prefix] : cases) {
        std::string out;
        AppendArchiveString(out, std::string(length, 'a'));
        EXPECT_EQ(out.substr(0, prefix.size()), prefix) << length;
        // The size check proves that nothing but the string's own bytes follows the prefix.
        EXPECT_EQ(out.size(), prefix.size() + length) << length;
    }
    // Counts start at 16 bits: 0 is 00 00. 0x10000 does not fit, so it becomes FF FF followed by a
    // 32-bit count.
    std::string count;
    AppendArchiveCount(count, 0);
    EXPECT_EQ(count, Bytes({0, 0}));
    count.clear();
    AppendArchiveCount(count, 0x10000);
    EXPECT_EQ(count, Bytes({0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00}));
}

TEST(ReportArchive, RoundTripsEveryFieldThroughTheFile) {
    tessaro::test::TempHome home;
    long error = 0;
    // The folder call reports failure through error; zero means the folder was made.
    std::string folder = CreateRequestFolder(&error);
    ASSERT_EQ(error, 0);
    Request out(folder), in(folder);
    out.m_reportPath = "/r/sales.rpt";
    out.m_title = "Sales";
    out.m_htmlType = "netscape";
    out.m_selection = std::string(300, 's');
    out.m_orderBy = "name DESC";
    out.m_dataSource = "dsn";
    out.m_userName = "u";
    out.m_password = "p";
    out.m_formulas = {{"@Title", "'x'"}, {"Plain", ""}};
    ASSERT_TRUE(out.Write());
    // The 14 bytes are the 12-byte report path with its prefix 0x0C, then the title's prefix 0x05
    // for "Sales". So the path is written first and the title right after it.
    EXPECT_EQ(ReadFileText(out.GetRequestPath()).substr(0, 14), Bytes({0x0C}) + "/r/sales.rpt" + Bytes({0x05}));
    ASSERT_TRUE(in.Read()) << in.m_errorText;
    // A successful Read deletes the request file it consumed.
    EXPECT_FALSE(Exists(in.GetRequestPath()));
    // Comparing encodings checks every field at once, without naming each member.
    EXPECT_EQ(EncodeRequest(in), EncodeRequest(out));
    EXPECT_EQ(in.m_formulas, out.m_formulas);

    Request empty(folder), back(folder);
    ASSERT_TRUE(empty.Write());
    // An empty request is eight empty strings, each a single zero prefix byte, followed by a
    // 16-bit formula count of zero.
    EXPECT_EQ(ReadFileText(empty.GetRequestPath()), std::string(8, '\0') + Bytes({0, 0}));
    ASSERT_TRUE(back.Read());
    EXPECT_TRUE(back.m_formulas.empty());
    RemoveRequestFolder(folder);
    EXPECT_FALSE(Exists(folder));
}

TEST(ReportArchive, DamagedRequestsFailAndStay) {
    tessaro::test::TempHome home;
    long error = 0;
    std::string folder = CreateRequestFolder(&error);
    Request good(folder);
    good.m_formulas = {{"a", "b"}};
    std::string whole = EncodeRequest(good);
    // The cases are an empty file, one byte short, one byte extra (trailing bytes are rejected),
    // and a 32-bit length far past the file's end. The last case is eight empty strings followed
    // by a count of 0x7FFFFFFF behind the FF FF marker.
    const std::string cases[] = {
        "",
        whole.substr(0, whole.size() - 1),
        whole + "x",
        Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) + "abc",           // a 4 GiB string in a tiny file
        std::string(8, '\0') + Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),  // a huge count
    };
    for (const std::string& bytes : cases) {
        // The bytes go straight to REQUEST.DAT, which is the file the request reads.
        std::ofstream(folder + "/REQUEST.DAT", std::ios::binary) << bytes;
        Request in(folder);
        EXPECT_FALSE(in.Read()) << bytes.size();
        EXPECT_FALSE(in.m_errorText.empty());
        // A failed Read keeps the file in place.
        EXPECT_TRUE(Exists(in.GetRequestPath()));
    }
    // A fresh folder with no request file also fails to read.
    Request missing(CreateRequestFolder(&error));
    EXPECT_FALSE(missing.Read());
}

// Each error text names the cause. A path that does not exist gives "located", and a directory
// standing in place of the file gives "accessed" for both Write and Read.
TEST(ReportArchive, FileErrorsAreDescribedByTheirCause) {
    tessaro::test::TempHome home;
    long error = 0;
    Request missing(CreateRequestFolder(&error));
    EXPECT_FALSE(missing.Read());
    EXPECT_EQ(missing.m_errorText, "A file could not be located.");

    Request nowhere(home.path() + "/no/such/folder");
    EXPECT_FALSE(nowhere.Write());
    EXPECT_EQ(nowhere.m_errorText, "A file could not be located.");

    std::string folder = CreateRequestFolder(&error);
    ASSERT_EQ(::mkdir((folder + "/REQUEST.DAT").c_str(), 0700), 0);  // a folder where the file belongs
    Request blocked(folder);
    EXPECT_FALSE(blocked.Write());
    EXPECT_EQ(blocked.m_errorText, "The file could not be accessed.");
    EXPECT_FALSE(blocked.Read());
    EXPECT_EQ(blocked.m_errorText, "The file could not be accessed.");
}

TEST(ReportResponse, SuccessLeavesOneKeyAndFailureAllThree) {
    tessaro::test::TempHome home;
    long error = 0;
    Request r(CreateRequestFolder(&error));
    EXPECT_FALSE(r.GetReportSucceeded());  // no file yet
    // The number is stored as a short, so 40000 becomes 40000 - 65536 = -25536.
    r.WriteFailure(40000, "<B>bad</B>", "<P>lib");
    EXPECT_EQ(tessaro::platform::IniGetString(r.GetResponsePath(), "ReportStatus", "ReportErrNumber", ""), "-25536");
    EXPECT_EQ(ReadFileText(r.GetErrorPath()), "<B>bad</B>");
    // Clearing first leaves only the single key that WriteSuccess writes.
    r.ClearResponse();
    r.WriteSuccess();
    EXPECT_EQ(tessaro::platform::IniKeyNames(r.GetResponsePath(), "ReportStatus"),
              std::vector<std::string>{"ReportSucceeded"});
    EXPECT_TRUE(r.GetReportSucceeded());
    // Only the value WriteSuccess wrote counts as success; "0", "2" and an empty value do not.
    for (const char* value : {"0", "2", ""}) {
        tessaro::platform::IniWriteString(r.GetResponsePath(), "ReportStatus", "ReportSucceeded", value);
        EXPECT_FALSE(r.GetReportSucceeded()) << value;
    }
}

TEST(ReportResponse, TheEngineReadsTheErrorAndClearsEverything) {
    tessaro::test::TempHome home;
    long error = 0;
    Request r(CreateRequestFolder(&error));
    r.WriteFailure(40000, "text", "<P>Crystal Library = x");
    short number = 0;
    std::string text, lib;
    // GetReportError returns the number, text and library, then deletes ERROR.TXT and empties the
    // ReportStatus section.
    r.GetReportError(number, text, lib);
    EXPECT_EQ(number, -25536);
    EXPECT_EQ(text, "text");
    EXPECT_EQ(lib, "<P>Crystal Library = x");
    EXPECT_FALSE(Exists(r.GetErrorPath()));
    EXPECT_TRUE(tessaro::platform::IniKeyNames(r.GetResponsePath(), "ReportStatus").empty());

    // An empty (or missing) ERROR.TXT is an empty text, and the section still goes.
    for (bool writeEmpty : {true, false}) {
        r.WriteFailure(515, "", "lib");
        // In the second pass the file is absent rather than empty.
        if (!writeEmpty) std::remove(r.GetErrorPath().c_str());
        r.GetReportError(number, text, lib);
        EXPECT_EQ(number, 515);
        EXPECT_EQ(text, "");
        EXPECT_EQ(lib, "lib");
        EXPECT_TRUE(tessaro::platform::IniKeyNames(r.GetResponsePath(), "ReportStatus").empty());
    }
}

// The work root is home/tmp/tsr. Both the root and each request folder have mode 0700, and
// IsRequestFolder rejects the root, a path escaping it through "..", and an unrelated folder.
TEST(ReportWorkFolder, IsPrivateToTheRootAndEachRequestHasItsOwn) {
    tessaro::test::TempHome home;
    long error = 0;
    std::string root = ReportWorkDirectory(&error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(root, home.path() + "/tmp/tsr");
    std::string a = CreateRequestFolder(&error), b = CreateRequestFolder(&error);
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    for (const std::string& dir : {root, a}) {
        struct stat st {};
        ASSERT_EQ(::stat(dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
    }
    EXPECT_TRUE(IsRequestFolder(a));
    EXPECT_FALSE(IsRequestFolder(root));
    EXPECT_FALSE(IsRequestFolder(a + "/.."));
    EXPECT_FALSE(IsRequestFolder("/tmp"));
}

TEST(ReportWorkFolder, AFolderThatCannotBeMadeIsLoggedWithItsNumber) {
    const struct Case {
        const char* what;
        // The null case has a plain file at tmp/tsr, which makes the real mkdir fail.
        tessaro::test::MkdirCall::Function mkdir;  // null: a file in the way
        std::string told;
    } cases[] = {
        {"a file where the folder should be", nullptr, "Windows NT error number 5 occurred"},
        // An errno no Windows number describes is told in the system's words.
        {"a damaged file system", &tessaro::test::ReportFolderMkdirFails<EUCLEAN>,
         "System error number " + std::to_string(EUCLEAN) + " (Structure needs cleaning) occurred"},
    };
    for (const Case& c : cases) {
        tessaro::test::TempHome home;
        std::filesystem::create_directories(home.path() + "/log");
        {
            // The registry names home/log as the log folder, so the failure lands in REPORTS.LOG.
            // The inner scope releases the key before the folder is attempted.
            auto root = OpenTessaroRootKey();
            CRegistrySettings(root.get()).Set("Logging", "LogFilePath", home.path() + "/log");
        }
        std::filesystem::create_directories(home.path() + "/tmp");
        if (!c.mkdir) std::ofstream(home.path() + "/tmp/tsr") << "x";
        long error = 0;
        {
            tessaro::test::MkdirCall& mkdir = tessaro::platform::SystemCalls().mkdir;
            // The null case installs the real mkdir, so both cases take the same substitution path
            // while failing is in scope.
            tessaro::platform::ScopedSystemCall failing(mkdir, c.mkdir ? c.mkdir : mkdir.Real());
            EXPECT_TRUE(CreateRequestFolder(&error).empty()) << c.what;
        }
        EXPECT_NE(error, 0) << c.what;
        const std::string log = ReadFileText(home.path() + "/log/REPORTS.LOG");
        EXPECT_NE(log.find("\"Error\""), std::string::npos) << log;
        // The logged line joins the cause with the root path it could not create.
        EXPECT_NE(log.find(c.told + " while attempting to create the temporary directory " + home.path() + "/tmp/tsr."),
                  std::string::npos)
            << c.what << ": " << log;
    }
}

}  // namespace
