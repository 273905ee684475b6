// TSFILE through the whole road: uploads posted to lighttpd, file actions on a
// folder below the document root, and requests that try to reach beyond it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "readme_lighttpd_lines.h"
#include "site_test.h"
#include "tests/common/file_text.h"

namespace {

namespace fs = std::filesystem;

using ::testing::HasSubstr;
using ::testing::Not;

using tessaro::test::ReadFileText;
using tessaro::test::WriteFileText;

// Every regular file below dir, by path.
std::set<std::string> FilesBelow(const std::string& dir) {
    // A set, so the snapshot taken before the escape attempts compares equal to the one taken
    // after regardless of iteration order; the throwing iterator overload raises filesystem_error
    // if dir does not exist.
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files.insert(entry.path().string());
    return files;
}

// One section of a multipart body. An empty fileName leaves out the filename parameter, so the
// part is a plain form field rather than a file; an empty contentType leaves out its Content-Type
// header.
struct Part {
    std::string field, fileName, contentType, data;
};

// Builds a multipart/form-data body from parts and stores the matching header value, boundary
// included, in *contentType, which must not be null. The boundary is fixed, so no part's data may
// contain a line starting with "--" followed by it. For example, one part {"doc", "a.txt",
// "text/plain", "x"} gives "--B\r\nContent-Disposition: form-data; name=\"doc\";
// filename=\"a.txt\"\r\nContent-Type: text/plain\r\n\r\nx\r\n--B--\r\n", where B is the boundary.
std::string MultipartBody(const std::vector<Part>& parts, std::string* contentType) {
    const std::string boundary = "----TessaroFileTagBoundary41";
    *contentType = "multipart/form-data; boundary=" + boundary;
    std::string body;
    for (const Part& part : parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.field + "\"";
        // Only a part with a filename is treated as an uploaded file; the "plain field" case below
        // depends on this being omitted.
        if (!part.fileName.empty()) body += "; filename=\"" + part.fileName + "\"";
        body += "\r\n";
        if (!part.contentType.empty()) body += "Content-Type: " + part.contentType + "\r\n";
        // The blank line ends the part's headers; the CRLF after the data belongs to the next
        // delimiter, not to the data, so the receiver sees exactly part.data.
        body += "\r\n" + part.data + "\r\n";
    }
    // The closing delimiter carries two extra dashes after the boundary to mark the end of the
    // body.
    return body + "--" + boundary + "--\r\n";
}

// Page fragment appended after every upload tag: it prints each File.* variable as key=value,
// separated by '|', for Field to pick out. The type key joins content type and subtype with a
// slash, e.g. "type=IMAGE/GIF". The last key, accessed, has no '|' after it, so Field returns the
// rest of the body for it, and tests only check its prefix.
constexpr const char* kResults =
    "<TSOUTPUT>saved=#File.FileWasSaved#|existed=#File.FileExisted#|renamed=#File.FileWasRenamed#|"
    "overwritten=#File.FileWasOverwritten#|appended=#File.FileWasAppended#|server=#File.ServerFile#|"
    "name=#File.ServerFileName#|ext=#File.ServerFileExt#|dir=#File.ServerDirectory#|size=#File.FileSize#|"
    "old=#File.OldFileSize#|attempted=#File.AttemptedServerFile#|client=#File.ClientFile#|"
    "clientname=#File.ClientFileName#|clientext=#File.ClientFileExt#|type=#File.ContentType#/"
    "#File.ContentSubType#|modified=#File.TimeLastModified#|accessed=#File.DateLastAccessed#</TSOUTPUT>";

// The value of key in a "key=value|..." result line.
std::string Field(const std::string& body, const std::string& key) {
    // Takes the first match, so a key must not end an earlier key: "name=" works only because it
    // precedes "clientname=" in kResults; "renamed=" does not match since "name" is followed there
    // by "d".
    std::size_t at = body.find(key + "=");
    // A visible sentinel, so a failed request or a missing key does not pass an expectation of the
    // empty string.
    if (at == std::string::npos) return "<missing>";
    at += key.size() + 1;
    // With no later '|', find gives npos, and the huge length makes substr take everything to the
    // end of the body.
    return body.substr(at, body.find('|', at) - at);
}

// Fixture run once per road through INSTANTIATE_ON_ROADS. Each test gets an installed engine
// behind a running web server, an empty "files" folder below the document root to act in, and
// secret.txt beside it, whose unchanged text proves no request got out of the folder.
class FileTagThroughWebServer : public e2e::RoadSiteTest {
protected:
    void SetUp() override {
        // The engine is installed before the web server starts; an ASSERT failure here stops the
        // test before its body runs.
        ASSERT_TRUE(site.InstallEngine());
        ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
        folder = site.document_root() + "/files";
        fs::create_directories(folder);
        // A file beside the folder, which no request may reach.
        outside = site.document_root() + "/secret.txt";
        WriteFileText(outside, "secret");
    }

    // Sends parts as a multipart POST; the header must carry the same boundary the body was built
    // with, which is why both come from one MultipartBody call.
    e2e::HttpResponse Post(const std::string& target, const std::vector<Part>& parts) {
        std::string contentType;
        std::string body = MultipartBody(parts, &contentType);
        return e2e::HttpRequest(site.port(), "POST", target, {"Content-Type: " + contentType}, body);
    }

    // Rewrites up.tsm on every call, so each upload runs under exactly the given attributes. The
    // tag always names FILEFIELD "doc" first, so attributes that add another FILEFIELD give the
    // tag two; the noField case expects the later one to be the one reported. The query is
    // appended only when non-empty.
    e2e::HttpResponse Upload(const std::string& attributes, const Part& part, const std::string& query = "") {
        site.WriteDocument("up.tsm", "<TSFILE ACTION=\"upload\" FILEFIELD=\"doc\" " + attributes + ">" + kResults);
        return Post("/up.tsm" + (query.empty() ? "" : "?" + query), {part});
    }

    // folder is the working folder for every action; outside is the file the escape tests must
    // leave untouched.
    std::string folder, outside;
};

TEST_P(FileTagThroughWebServer, MakeUniqueUploadsOfOneMegabyteGiveTwoDistinctFiles) {
    // 1 << 20 is 1048576 bytes, the size the page must report; the a-to-z pattern (byte i is 'a' +
    // i % 26) makes a truncated or shifted copy differ from the original.
    std::string data(1 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    // The browser's name carries a Windows path; the expected client value "big.bin" keeps only
    // what follows the last backslash.
    Part part{"doc", "C:\\My Docs\\big.bin", "application/octet-stream", data};
    // Its group may list and enter the folder, others may not.
    ASSERT_EQ(::chmod(folder.c_str(), 0750), 0);
    std::vector<std::string> names;
    // The first round takes the free name; the second meets it and must get a made-up one.
    for (int round = 0; round < 2; ++round) {
        auto response = Upload("DESTINATION=\"" + folder + "\" NAMECONFLICT=\"MAKEUNIQUE\"", part);
        ASSERT_EQ(response.status, 200) << response.error << site.WebServerLog();
        ASSERT_EQ(Field(response.body, "saved"), "Yes") << response.body;
        EXPECT_EQ(Field(response.body, "size"), "1048576");
        EXPECT_EQ(Field(response.body, "dir"), folder);
        // The browser's name keeps its case, as the disk does.
        EXPECT_EQ(Field(response.body, "client"), "big.bin");
        EXPECT_EQ(Field(response.body, "attempted"), "");
        names.push_back(Field(response.body, "server"));
    }
    EXPECT_EQ(names[0], "big.bin");
    EXPECT_NE(names[1], names[0]);
    // The made-up name must start with "BTS" and keep the browser's ".bin" extension.
    EXPECT_EQ(names[1].rfind("BTS", 0), 0u) << names[1];
    EXPECT_EQ(fs::path(names[1]).extension(), ".bin");
    for (const std::string& name : names) {
        std::string path = folder + "/" + name;
        EXPECT_EQ(ReadFileText(path), data) << path;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // Only the permission bits are compared; file-type bits are masked off.
        EXPECT_EQ(st.st_mode & 0777, 0640u) << path;
    }
    // Nothing is left behind in the runtime root's temporary folder.
    for (const auto& entry : fs::recursive_directory_iterator(site.home() + "/tmp")) {
        if (!entry.is_directory()) {
            EXPECT_EQ(entry.path().extension(), ".TMP") << entry.path();
        }
    }
}

// Uploads of one name at the same moment all find the name free; the one that loses the race
// is judged by its conflict rule as if the file had been there, never refused as an error.
TEST_P(FileTagThroughWebServer, UploadsOfOneNameAtOnceFollowTheirConflictRule) {
    // Each rule starts from an empty folder and a freshly written up.tsm, so the file count at the
    // end belongs to that rule alone.
    for (const char* rule : {"MAKEUNIQUE", "OVERWRITE"}) {
        SCOPED_TRACE(rule);
        fs::remove_all(folder);
        fs::create_directories(folder);
        site.WriteDocument("up.tsm", std::string("<TSFILE ACTION=\"upload\" FILEFIELD=\"doc\" DESTINATION=\"") + folder +
                                         "\" NAMECONFLICT=\"" + rule + "\">" + kResults);
        constexpr int kUploads = 8;
        std::vector<std::string> saved(kUploads);
        std::vector<std::thread> uploads;
        for (int i = 0; i < kUploads; ++i) {
            // The lambda takes i by value, and each thread writes only saved[i], so no two threads
            // touch one element; each upload is 64 << 10 = 65536 bytes of its own letter.
            uploads.emplace_back([&, i] {
                Part part{"doc", "same.bin", "application/octet-stream", std::string(64 << 10, static_cast<char>('a' + i))};
                // If the request fails, the body lacks "saved=" and the answer is "<missing>",
                // which fails the check below.
                saved[i] = Field(Post("/up.tsm", {part}).body, "saved");
            });
        }
        // All threads are joined before saved is read; reading earlier would race with the
        // writers.
        for (auto& upload : uploads) upload.join();
        for (const std::string& answer : saved) EXPECT_EQ(answer, "Yes");
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(folder)) files += entry.is_regular_file() ? 1 : 0;
        // MAKEUNIQUE must leave one file per upload (8); OVERWRITE leaves the single shared name.
        EXPECT_EQ(files, std::string(rule) == "MAKEUNIQUE" ? kUploads : 1u);
    }
}

// The steps run in order on one file: the plain upload and skip must leave "old text", overwrite
// replaces it, and MakeUnique then meets the overwritten file. Both texts are 8 bytes, so old and
// size are both 8.
TEST_P(FileTagThroughWebServer, NameConflictModesOnAnExistingFile) {
    WriteFileText(folder + "/report.txt", "old text");
    Part part{"doc", "notes.txt", "application/octet-stream", "new text"};
    // DESTINATION names a file here, not a folder, so the saved name is report.txt, not the
    // browser's notes.txt.
    std::string destination = "DESTINATION=\"" + folder + "/report.txt\" ";

    // With no NAMECONFLICT, an existing file is an error and its text is kept.
    auto error = Upload(destination, part);
    EXPECT_THAT(error.body, HasSubstr("The file 'report.txt' could not be uploaded because a file of that name already "
                                      "exists"));
    EXPECT_EQ(ReadFileText(folder + "/report.txt"), "old text");

    auto skip = Upload(destination + "NAMECONFLICT=\"skip\"", part);
    EXPECT_EQ(Field(skip.body, "existed"), "Yes") << skip.body;
    EXPECT_EQ(Field(skip.body, "saved"), "No");
    EXPECT_EQ(Field(skip.body, "server"), "");
    EXPECT_EQ(Field(skip.body, "old"), "8");
    EXPECT_EQ(ReadFileText(folder + "/report.txt"), "old text");

    auto overwrite = Upload(destination + "NAMECONFLICT=\"OVERWRITE\"", part);
    EXPECT_EQ(Field(overwrite.body, "overwritten"), "Yes") << overwrite.body;
    EXPECT_EQ(Field(overwrite.body, "saved"), "Yes");
    EXPECT_EQ(Field(overwrite.body, "appended"), "No");
    EXPECT_EQ(Field(overwrite.body, "server"), "report.txt");
    EXPECT_EQ(Field(overwrite.body, "name"), "report");
    EXPECT_EQ(Field(overwrite.body, "ext"), "txt");
    EXPECT_EQ(Field(overwrite.body, "attempted"), "report.txt");
    EXPECT_EQ(Field(overwrite.body, "old"), "8");
    EXPECT_EQ(Field(overwrite.body, "size"), "8");
    // Only prefixes are checked, as the times depend on the clock; accessed is also the last key,
    // whose value runs to the end of the body.
    EXPECT_EQ(Field(overwrite.body, "modified").rfind("{ts '", 0), 0u) << overwrite.body;
    EXPECT_EQ(Field(overwrite.body, "accessed").rfind("{d '", 0), 0u) << overwrite.body;
    EXPECT_EQ(ReadFileText(folder + "/report.txt"), "new text");

    auto unique = Upload(destination + "NAMECONFLICT=\"MakeUnique\"", part);
    EXPECT_EQ(Field(unique.body, "renamed"), "Yes") << unique.body;
    EXPECT_EQ(Field(unique.body, "attempted"), "report.txt");
    EXPECT_EQ(Field(unique.body, "ext"), "txt");
    // The made-up name is read back from the page to find the file it wrote.
    EXPECT_EQ(ReadFileText(folder + "/" + Field(unique.body, "server")), "new text");

    // An unknown rule is reported with its value as written.
    auto bad = Upload(destination + "NAMECONFLICT=\"REPLACE\"", part);
    EXPECT_THAT(bad.body,
                HasSubstr("The value you have specified for the NAMECONFLICT attribute (REPLACE) is invalid."));
}

// A site in folders with capitals: the template's path is the one on disk, an upload keeps the
// browser's name, and the page's link to it finds it.
TEST_P(FileTagThroughWebServer, PathsKeepTheCaseOfTheDisk) {
    // The second TSOUTPUT ends with '|' so Field stops after server instead of taking the rest of
    // the page; the DESTINATION adds "/" after the expanded folder.
    site.WriteDocument("Site/Guest/index.tsm",
                       "<TSFILE ACTION=\"UPLOAD\" FILEFIELD=\"doc\" DESTINATION=\"#ExpandPath('uploads')#/\"\n"
                       "        ACCEPT=\"image/*\" NAMECONFLICT=\"OVERWRITE\">\n"
                       "<TSOUTPUT><IMG SRC=\"uploads/#HTMLEditFormat(File.ServerFile)#\"></TSOUTPUT>\n"
                       "<TSOUTPUT>template=#GetTemplatePath()#|dir=#GetDirectoryFromPath(GetTemplatePath())#|"
                       "expanded=#ExpandPath('uploads/avatar.png')#|server=#File.ServerFile#|</TSOUTPUT>");
    const std::string guest = site.document_root() + "/Site/Guest";
    fs::create_directories(guest + "/uploads");
    // Done before the first POST, since the upload has to write into this folder.
    site.GiveToEngineAccount(guest);
    std::string contentType;
    // A picture whose bytes say it is one (the content is checked against the type).
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "avatar";
    // The second round meets avatar.png from the first, and OVERWRITE must keep the very same
    // name.
    for (int round = 0; round < 2; ++round) {
        std::string body = MultipartBody({{"doc", "C:\\Pictures\\avatar.png", "image/png", png}}, &contentType);
        auto page = e2e::HttpRequest(site.port(), "POST", "/Site/Guest/index.tsm", {"Content-Type: " + contentType},
                                     body);
        ASSERT_EQ(page.status, 200) << page.error << page.body;
        EXPECT_EQ(Field(page.body, "template"), guest + "/index.tsm") << page.body;
        EXPECT_EQ(Field(page.body, "dir"), guest + "/") << page.body;
        EXPECT_EQ(Field(page.body, "expanded"), guest + "/uploads/avatar.png") << page.body;
        EXPECT_EQ(Field(page.body, "server"), "avatar.png") << page.body;
        EXPECT_THAT(page.body, HasSubstr("<IMG SRC=\"uploads/avatar.png\">"));
    }
    EXPECT_EQ(ReadFileText(guest + "/uploads/avatar.png"), png);
    // Only the browser's spelling exists; no upper-cased copy was written beside it.
    EXPECT_FALSE(fs::exists(guest + "/uploads/AVATAR.PNG"));
    auto picture = e2e::HttpGet(site.port(), "/Site/Guest/uploads/avatar.png");
    EXPECT_EQ(picture.status, 200) << picture.error;
    EXPECT_EQ(picture.body, png);
}

// The guide's upload example links the picture by a path its web server serves, whatever the
// name holds: a blank in it goes into the path as %20 (URLEncodedFormat alone writes +, which a
// path takes for a plus sign: another file, and a 404).
TEST_P(FileTagThroughWebServer, TheGuidesUploadLinksAPictureWhoseNameHasABlank) {
    const std::string avatar = e2e::GuideExampleTemplate("avatar");
    // Stops at once if the guide no longer holds an upload example, since nothing below would mean
    // anything.
    ASSERT_THAT(avatar, HasSubstr("ACTION=\"UPLOAD\"")) << "the guide has no avatar example";
    site.WriteDocument("avatar.tsm", avatar);
    fs::create_directories(site.document_root() + "/uploads");
    site.GiveToEngineAccount(site.document_root() + "/uploads");
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "mug";
    // The field is "picture", as the guide's template expects. The name holds a blank and the
    // bytes C3 BC, so the link must show %20 for the blank, %C3%BC for those bytes and %2E for the
    // dot.
    auto page = Post("/avatar.tsm", {{"picture", "mug m\xC3\xBCller.png", "image/png", png}});
    ASSERT_EQ(page.status, 200) << page.error << page.body;
    EXPECT_THAT(page.body, HasSubstr("<IMG SRC=\"uploads/mug%20m%C3%BCller%2Epng\">"));
    // find points at the S of SRC=", and the 5 skips those five characters, leaving the start of
    // the link value.
    const std::size_t at = page.body.find("SRC=\"") + 5;
    // The link is fetched exactly as the page wrote it, relative to the site root.
    auto picture = e2e::HttpGet(site.port(), "/" + page.body.substr(at, page.body.find('"', at) - at));
    EXPECT_EQ(picture.status, 200) << picture.error;
    EXPECT_EQ(picture.body, png);
    // The same name with + for the blank names another file and must not be found.
    EXPECT_EQ(e2e::HttpGet(site.port(), "/uploads/mug+m%C3%BCller%2Epng").status, 404);
}

TEST_P(FileTagThroughWebServer, DestinationFoldersAndNamesWithoutExtension) {
    // A folder whose path has a dot elsewhere is still the folder.
    std::string dotted = folder + "/example.com/uploads";
    // The dot in "example.com" must not be taken for an extension: the destination is still a
    // folder.
    fs::create_directories(dotted);
    Part part{"doc", "README", "application/octet-stream", "readme"};
    auto response = Upload("DESTINATION=\"" + dotted + "\"", part);
    EXPECT_EQ(Field(response.body, "server"), "README") << response.body;
    EXPECT_EQ(Field(response.body, "client"), "README");
    EXPECT_EQ(ReadFileText(dotted + "/README"), "readme");
    // A name without an extension is saved as it is, with no trailing dot.
    EXPECT_FALSE(fs::exists(dotted + "/README."));

    auto missing = Upload("DESTINATION=\"" + folder + "/nowhere\"", part);
    EXPECT_THAT(missing.body, HasSubstr("The directory specified in the DESTINATION attribute of the TSFILE tag"));
    // A second FILEFIELD names a field the body does not have.
    auto noField = Upload("FILEFIELD=\"other\" DESTINATION=\"" + folder + "\"", part);
    EXPECT_THAT(noField.body, HasSubstr("The form field specified in the TSFILE tag (other) does not contain an "
                                        "uploaded file."));
    // A part with a filename but no bytes is refused rather than saved as an empty file.
    auto empty = Upload("DESTINATION=\"" + folder + "\"", Part{"doc", "empty.txt", "text/plain", ""});
    EXPECT_THAT(empty.body, HasSubstr("No data was received in the uploaded file"));
}

TEST_P(FileTagThroughWebServer, AcceptListsTypesAndChecksWhatTheContentIs) {
    const std::string accept =
        "DESTINATION=\"" + folder + "\" NAMECONFLICT=\"MAKEUNIQUE\" ACCEPT=\"image/*, text/plain\"";
    struct Case {
        std::string contentType, data;
        bool accepted;
    } cases[] = {
        {"image/gif", "GIF89a....", true},
        {"TEXT/PLAIN", "plain words", true},
        {"text/html", "<p>page</p>", false},
        // Declared a GIF, but its bytes say otherwise.
        {"image/gif", "<script>", false},
        {"image/png", "\x89PNG\r\n\x1a\n....", true},
    };
    for (const Case& c : cases) {
        auto response = Upload(accept, Part{"doc", "x.dat", c.contentType, c.data});
        if (c.accepted) {
            EXPECT_EQ(Field(response.body, "saved"), "Yes") << c.contentType << response.body;
            std::string upper = c.contentType;
            // Each char goes through unsigned char because std::toupper is undefined for negative
            // values; the page reports types upper-cased, as do the refusals below.
            for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            EXPECT_EQ(Field(response.body, "type"), upper);
        } else {
            std::string upper = c.contentType;
            for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            EXPECT_THAT(response.body,
                        HasSubstr("The MIME type of the uploaded file (" + upper + ") was not accepted by the server."))
                << c.contentType;
        }
    }
    // An ACCEPT entry without a slash is refused as a malformed specification before any type is
    // compared.
    auto malformed =
        Upload("DESTINATION=\"" + folder + "\" ACCEPT=\"image\"", Part{"doc", "a.gif", "image/gif", "GIF8"});
    EXPECT_THAT(malformed.body,
                HasSubstr("Invalid MIME type specification (image) used in ACCEPT attribute of the TSFILE "
                          "tag."));
}

TEST_P(FileTagThroughWebServer, WriteAppendReadCopyMoveRenameAndDeleteInsideTheFolder) {
    // Each call rewrites act.tsm with the given text and requests it with the optional query.
    auto Run = [&](const std::string& text, const std::string& query = "") { return Page("act.tsm", text, query); };
    const std::string f = folder + "/";
    // The file name comes from URL.f=log.txt; WRITE and APPEND each end their output with a
    // newline, giving "first\nsecond\n".
    auto write = Run("<TSFILE ACTION=\"WRITE\" FILE=\"" + f +
                         "#URL.f#\" OUTPUT=\"first\">"
                         "<TSFILE ACTION=\"Append\" FILE=\"" +
                         f + "#URL.f#\" OUTPUT=\"second\">done",
                     "f=log.txt");
    EXPECT_EQ(write.body, "done") << write.body;
    EXPECT_EQ(ReadFileText(f + "log.txt"), "first\nsecond\n");

    // The explicit length 12 keeps the NUL byte: "before" is 6, the NUL 1, "after" 5.
    WriteFileText(f + "nul.bin", std::string("before\0after", 12));
    auto read = Run("<TSFILE ACTION=\"READ\" FILE=\"" + f +
                    "log.txt\" VARIABLE=\"x\">"
                    "<TSFILE ACTION=\"READ\" FILE=\"" +
                    f +
                    "nul.bin\" VARIABLE=\"y\">"
                    "<TSOUTPUT>[#x#][#y#][#File.ServerFile#]</TSOUTPUT>");
    // The expected page shows y as only "before", with nothing past the NUL byte, and
    // File.ServerFile as empty after these READs.
    EXPECT_EQ(read.body, "[first\nsecond\n][before][]");

    // A DESTINATION without a folder lands in the source's folder: copy.txt and renamed.txt are
    // expected beside log.txt.
    auto copy = Run("<TSFILE ACTION=\"COPY\" SOURCE=\"" + f +
                    "log.txt\" DESTINATION=\"copy.txt\">"
                    "<TSFILE ACTION=\"RENAME\" SOURCE=\"" +
                    f +
                    "copy.txt\" DESTINATION=\"renamed.txt\">"
                    "ok");
    EXPECT_EQ(copy.body, "ok") << copy.body;
    EXPECT_EQ(ReadFileText(f + "renamed.txt"), "first\nsecond\n");
    EXPECT_FALSE(fs::exists(f + "copy.txt"));

    // A destination naming a folder keeps the name; names without extension keep theirs.
    fs::create_directories(f + "sub");
    WriteFileText(f + "README", "r");
    auto move = Run("<TSFILE ACTION=\"MOVE\" SOURCE=\"" + f + "renamed.txt\" DESTINATION=\"" + f +
                    "sub/\">"
                    "<TSFILE ACTION=\"MOVE\" SOURCE=\"" +
                    f + "README\" DESTINATION=\"" + f +
                    "sub\\\">"
                    "<TSFILE ACTION=\"COPY\" SOURCE=\"" +
                    f + "sub/README\" DESTINATION=\"" + f + "LICENSE\">ok");
    EXPECT_EQ(move.body, "ok") << move.body;
    EXPECT_EQ(ReadFileText(f + "sub/renamed.txt"), "first\nsecond\n");
    EXPECT_EQ(ReadFileText(f + "sub/README"), "r");
    EXPECT_EQ(ReadFileText(f + "LICENSE"), "r");
    EXPECT_FALSE(fs::exists(f + "LICENSE."));

    auto remove = Run("<TSFILE ACTION=\"DELETE\" FILE=\"" + f + "sub/renamed.txt\">ok");
    EXPECT_EQ(remove.body, "ok") << remove.body;
    EXPECT_FALSE(fs::exists(f + "sub/renamed.txt"));

    WriteFileText(f + "tsfile.log", "kept");
    // The name is spelled in mixed case and is still refused.
    auto log = Run("<TSFILE ACTION=\"DELETE\" FILE=\"" + f + "TSFile.Log\">");
    EXPECT_THAT(log.body, HasSubstr("Tessaro does not allow deletion of files with that name."));
    auto missing = Run("<TSFILE ACTION=\"READ\" FILE=\"" + f + "none.txt\" VARIABLE=\"x\">");
    EXPECT_THAT(missing.body, HasSubstr("was not found.Please verify that the source file exists before using it in a "
                                        "READ action."));
    // An unknown action is refused with the list of valid ones.
    auto bad = Run("<TSFILE ACTION=\"SHRED\" FILE=\"" + f + "LICENSE\">");
    EXPECT_THAT(bad.body,
                HasSubstr("(valid attributes are UPLOAD, WRITE, APPEND, READ, COPY, MOVE, RENAME, and DELETE)."));
    auto noVariable = Run("<TSFILE ACTION=\"READ\" FILE=\"" + f + "LICENSE\">");
    EXPECT_THAT(noVariable.body,
                HasSubstr("The VARIABLE attribute of the TSFILE tag is required when ACTION=\"READ\"."));
}

// A DESTINATION without a folder names a file in the source's folder, whatever folders the
// engine's working folder holds; one that names an existing folder without a closing separator
// is refused, the file left where it was; with the separator the file goes into the folder.
TEST_P(FileTagThroughWebServer, ABareDestinationStaysInTheSourcesFolderAndOnlyASeparatorNamesAFolder) {
    const std::string f = folder + "/";
    // A first page gets the engine answering before its process's working folder is looked up.
    ASSERT_EQ(Page("start.tsm", "started").body, "started");
    // A folder of the engine's working folder (under the service "/", so "tmp"), which the
    // bare name must not reach.
    std::error_code ec;
    // On Linux, /proc/<pid>/cwd is a link to that process's working folder.
    const fs::path working = fs::read_symlink("/proc/" + std::to_string(site.EnginePid()) + "/cwd", ec);
    ASSERT_FALSE(ec) << ec.message();
    std::string stray = "tmp";
    // "tmp" is used when the working folder holds it; otherwise a folder is made there, and it is
    // removed at the end only in that case.
    if (!fs::is_directory(working / stray)) {
        stray = "stray-folder-of-the-engine";
        fs::create_directories(working / stray);
    }
    fs::create_directories(f + "sub");
    for (const char* action : {"COPY", "MOVE", "RENAME"}) {
        SCOPED_TRACE(action);
        const std::string source = std::string("bare-") + action + ".txt";
        WriteFileText(f + source, action);
        // The bare destination equals the name of a folder in the engine's working folder, yet it
        // must name a plain file in the source's folder; only COPY leaves the source behind.
        auto page = Page("bare.tsm", std::string("<TSFILE ACTION=\"") + action + "\" SOURCE=\"" + f + source +
                                         "\" DESTINATION=\"" + stray + "\">done");
        EXPECT_EQ(page.body, "done") << page.body.substr(0, 500);
        EXPECT_EQ(ReadFileText(f + stray), action);
        EXPECT_FALSE(fs::exists(working / stray / source));
        EXPECT_EQ(fs::exists(f + source), std::string(action) == "COPY");
        // Removed so that the next action again finds its destination free.
        fs::remove(f + stray);

        // The folder beside the source, named bare or in full without the closing separator.
        WriteFileText(f + source, action);
        // Both spellings are refused, and the message shows the full path f + "sub" in each, so
        // the bare one was resolved against the source's folder; MOVE and RENAME are both reported
        // as "move".
        for (const std::string& destination : {std::string("sub"), f + "sub"}) {
            auto refused = Page("folder.tsm", std::string("<TSFILE ACTION=\"") + action + "\" SOURCE=\"" + f + source +
                                                  "\" DESTINATION=\"" + destination + "\">done");
            EXPECT_EQ(refused.status, 500) << destination << refused.error;
            EXPECT_THAT(refused.body, HasSubstr("Error processing TSFILE tag")) << destination;
            EXPECT_THAT(refused.body, HasSubstr(std::string(" occurred while attempting to ") +
                                                (std::string(action) == "COPY" ? "copy" : "move") + " file '" + f +
                                                source + "' to the path '" + f + "sub'."))
                << refused.body.substr(0, 800);
            // The error page may quote lines of the template, which hold "done"; those are left
            // out so only rendered output is checked.
            EXPECT_THAT(e2e::WithoutQuotedLines(refused.body), Not(HasSubstr("done")));
            EXPECT_TRUE(fs::is_directory(f + "sub")) << destination;
            EXPECT_FALSE(fs::exists(f + "sub/" + source)) << destination;
            EXPECT_EQ(ReadFileText(f + source), action) << destination;
        }
        // With it, the file goes into the folder under its own name.
        auto into = Page("into.tsm", std::string("<TSFILE ACTION=\"") + action + "\" SOURCE=\"" + f + source +
                                         "\" DESTINATION=\"" + f + "sub/\">done");
        EXPECT_EQ(into.body, "done") << into.body.substr(0, 500);
        EXPECT_EQ(ReadFileText(f + "sub/" + source), action);
    }
    if (stray != "tmp") fs::remove_all(working / stray);
}

// Where the file stays the same file it keeps its rights: a private file renamed in a folder
// every account may read stays private, and a COPY or an upload (OVERWRITE) onto a private
// file keeps it private; only a new file takes its folder's rights.
TEST_P(FileTagThroughWebServer, AFileThatStaysTheSameFileKeepsItsRights) {
    // With the folder at 0755, a newly made file is expected at 0644.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    const std::string f = folder + "/";
    // On a failed stat it returns 07777, a mode no file here has, so the comparison fails instead
    // of reading garbage; the mask keeps the setuid, setgid and sticky bits.
    const auto modeOf = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777u;
    };
    // The engine's own files, made private after it wrote them.
    auto made = Page("make.tsm",
                     "<TSFILE ACTION=\"WRITE\" FILE=\"" + f + "secret.txt\" OUTPUT=\"secret\">"
                     "<TSFILE ACTION=\"WRITE\" FILE=\"" + f + "report.txt\" OUTPUT=\"old\">"
                     "<TSFILE ACTION=\"WRITE\" FILE=\"" + f + "notes.txt\" OUTPUT=\"notes\">made");
    ASSERT_EQ(made.body, "made") << made.body;
    EXPECT_EQ(modeOf(f + "notes.txt"), 0644u);
    // Made private after writing, so the 0600 expected later can only come from keeping the
    // existing file's rights.
    for (const char* name : {"secret.txt", "report.txt"}) ASSERT_EQ(::chmod((f + name).c_str(), 0600), 0);

    // The RENAME keeps the same file, the first COPY writes over an existing private file, and
    // only fresh.txt is new; WRITE added a newline, so renamed.txt holds "secret\n".
    auto moved = Page("move.tsm",
                      "<TSFILE ACTION=\"RENAME\" SOURCE=\"" + f + "secret.txt\" DESTINATION=\"renamed.txt\">"
                      "<TSFILE ACTION=\"COPY\" SOURCE=\"" + f + "notes.txt\" DESTINATION=\"" + f + "report.txt\">"
                      "<TSFILE ACTION=\"COPY\" SOURCE=\"" + f + "notes.txt\" DESTINATION=\"" + f + "fresh.txt\">ok");
    ASSERT_EQ(moved.body, "ok") << moved.body;
    EXPECT_EQ(modeOf(f + "renamed.txt"), 0600u);
    EXPECT_EQ(ReadFileText(f + "renamed.txt"), "secret\n");
    EXPECT_EQ(modeOf(f + "report.txt"), 0600u);
    EXPECT_EQ(ReadFileText(f + "report.txt"), "notes\n");
    EXPECT_EQ(modeOf(f + "fresh.txt"), 0644u);

    // The uploaded bytes are written as they are, with no newline added.
    auto overwrite = Upload("DESTINATION=\"" + f + "report.txt\" NAMECONFLICT=\"OVERWRITE\"",
                            {"doc", "notes.txt", "application/octet-stream", "uploaded"});
    EXPECT_EQ(Field(overwrite.body, "overwritten"), "Yes") << overwrite.body;
    EXPECT_EQ(modeOf(f + "report.txt"), 0600u);
    EXPECT_EQ(ReadFileText(f + "report.txt"), "uploaded");
}

TEST_P(FileTagThroughWebServer, EveryActionRefusesPathsThatClimbOutOfTheFolder) {
    const std::string f = folder + "/";
    WriteFileText(f + "inside.txt", "inside");
    // Nine templates, each taking the path from URL.f in a different role: read, write, append,
    // delete, and the source or destination of COPY and MOVE, plus a bare RENAME destination.
    const std::string templates[] = {
        "<TSFILE ACTION=\"READ\" FILE=\"" + f + "#URL.f#\" VARIABLE=\"x\"><TSOUTPUT>#x#</TSOUTPUT>",
        "<TSFILE ACTION=\"WRITE\" FILE=\"" + f + "#URL.f#\" OUTPUT=\"owned\">",
        "<TSFILE ACTION=\"APPEND\" FILE=\"" + f + "#URL.f#\" OUTPUT=\"owned\">",
        "<TSFILE ACTION=\"DELETE\" FILE=\"" + f + "#URL.f#\">",
        "<TSFILE ACTION=\"COPY\" SOURCE=\"" + f + "#URL.f#\" DESTINATION=\"" + f + "copied.txt\">",
        "<TSFILE ACTION=\"COPY\" SOURCE=\"" + f + "inside.txt\" DESTINATION=\"" + f + "#URL.f#\">",
        "<TSFILE ACTION=\"MOVE\" SOURCE=\"" + f + "#URL.f#\" DESTINATION=\"" + f + "moved.txt\">",
        "<TSFILE ACTION=\"MOVE\" SOURCE=\"" + f + "inside.txt\" DESTINATION=\"" + f + "#URL.f#\">",
        "<TSFILE ACTION=\"RENAME\" SOURCE=\"" + f + "inside.txt\" DESTINATION=\"#URL.f#\">",
    };
    // The web layer decodes the query once, so "..%2F" arrives as "../" and "%5C" as a backslash;
    // each entry must end up refused with the illegal-path message, the doubly encoded one
    // included.
    const std::string escapes[] = {
        "../secret.txt",
        "..%2Fsecret.txt",
        "%2e%2e/secret.txt",
        "%2E%2E%2F..%2Fetc%2Fpasswd",
        "sub//..//secret.txt",
        "..%5C..%5Csecret.txt",
        "a%5C%5Cb.txt",
        "%252e%252e%252fsecret.txt",
        "../../../../../../etc/passwd",
    };
    // Snapshot of the whole document root, so any file written, copied, moved or deleted by a
    // request shows up as a difference.
    std::set<std::string> before = FilesBelow(site.document_root());
    for (const std::string& text : templates) {
        site.WriteDocument("escape.tsm", text);
        for (const std::string& escape : escapes) {
            // 9 templates × 9 escapes = 81 requests, each expected to fail with status 500.
            auto response = site.Get("/escape.tsm?f=" + escape);
            EXPECT_EQ(response.status, 500) << response.error;
            EXPECT_THAT(response.body, HasSubstr("Error processing TSFILE tag")) << text << " " << escape;
            EXPECT_THAT(response.body, HasSubstr("is illegal.Path specifications cannot include any of the following "
                                                 "sequences of characters: '..', '//', or '\\\\'."))
                << text << " " << escape;
            // Neither the system password file's content nor the outside file's text may reach the
            // page.
            EXPECT_THAT(response.body, Not(HasSubstr("root:"))) << escape;
            EXPECT_THAT(response.body, Not(HasSubstr(">secret"))) << escape;
        }
    }
    // escape.tsm itself is the only new file allowed.
    before.insert(site.document_root() + "/escape.tsm");
    EXPECT_EQ(FilesBelow(site.document_root()), before);
    EXPECT_EQ(ReadFileText(outside), "secret");
    EXPECT_EQ(ReadFileText(f + "inside.txt"), "inside");

    // An upload destination built from the request cannot climb out either.
    for (const std::string& escape : {std::string("..%2F"), std::string("%2e%2e"), std::string("..%5C")}) {
        auto upload = Upload("DESTINATION=\"" + f + "#URL.f#\" NAMECONFLICT=\"OVERWRITE\"",
                             Part{"doc", "secret.txt", "text/plain", "owned"}, "f=" + escape);
        EXPECT_THAT(upload.body, HasSubstr("is illegal.Path specifications")) << escape;
    }
    for (const std::string& escape : escapes) {
        auto upload = Upload("DESTINATION=\"" + f + "#URL.f#\" NAMECONFLICT=\"OVERWRITE\"",
                             Part{"doc", "secret.txt", "text/plain", "owned"}, "f=" + escape);
        EXPECT_THAT(upload.body, HasSubstr("is illegal.Path specifications")) << escape;
    }
    EXPECT_EQ(ReadFileText(outside), "secret");
}

// These two cases must be reported as errors in the tag, not as processing errors, and each with
// its own detail.
TEST_P(FileTagThroughWebServer, UploadWithoutAFileOrAFolderIsAnErrorInTheTag) {
    struct Case {
        const char* name;
        std::string attributes;
        Part part;
        const char* detail;
    } cases[] = {
        {"plain field", "DESTINATION=\"" + folder + "\"", Part{"doc", "", "", "just text"},
         ") does not contain an uploaded file."},
        {"missing folder", "DESTINATION=\"" + folder + "/none/\"", Part{"doc", "a.txt", "text/plain", "x"},
         ") is not valid. The directory either does not exist"},
    };
    for (const Case& c : cases) {
        auto response = Upload(c.attributes, c.part);
        EXPECT_EQ(response.status, 500) << c.name << response.error;
        EXPECT_THAT(response.body, HasSubstr("Error in TSFILE tag")) << c.name;
        EXPECT_THAT(response.body, Not(HasSubstr("Error processing TSFILE tag"))) << c.name;
        EXPECT_THAT(response.body, HasSubstr(c.detail)) << c.name;
    }
}

TEST_P(FileTagThroughWebServer, RuntimeRootFilesAreOutOfReach) {
    // registry.db lies in the runtime root, outside the document root.
    auto response = Page("reg.tsm", "<TSFILE ACTION=\"READ\" FILE=\"" + site.home() +
                                        "/registry.db\" VARIABLE=\"x\">"
                                        "<TSOUTPUT>#x#</TSOUTPUT>");
    EXPECT_THAT(response.body, HasSubstr("Error processing TSFILE tag"));
    // An SQLite database file begins with that word, so its absence shows the file's bytes were
    // not read into the page.
    EXPECT_THAT(response.body, Not(HasSubstr("SQLite")));
}

TEST_P(FileTagThroughWebServer, DisabledByTheAdministratorAndLoggedWhenAsked) {
    // Logging is switched on before the write so that this action is recorded.
    ASSERT_TRUE(e2e::Site::SetSetting("Logging", "LogTSFILEActions", "1"));
    auto logged = Page("w.tsm", "<TSFILE ACTION=\"WRITE\" FILE=\"" + folder + "/a.txt\" OUTPUT=\"x\">ok");
    EXPECT_EQ(logged.body, "ok") << logged.body;
    std::string log = site.ReadHomeFile("log/TSFILE.LOG");
    // The request comes from the local host, hence that address in the log line.
    EXPECT_THAT(log, HasSubstr("WRITE (File: " + folder + "/a.txt, Remote Address: 127.0.0.1, Template: "));

    // Disabling comes after the logging check, because the write in it must succeed.
    ASSERT_TRUE(e2e::Site::SetSetting("Server", "EnableTSFILE", "0"));
    auto disabled = Page("w.tsm", "<TSFILE ACTION=\"WRITE\" FILE=\"" + folder + "/b.txt\" OUTPUT=\"x\">ok");
    EXPECT_THAT(disabled.body, HasSubstr("TSFILE tag disabled for this server"));
    // The disabled tag must not have written anything.
    EXPECT_FALSE(fs::exists(folder + "/b.txt"));
}

// Runs every test above once for each road.
INSTANTIATE_ON_ROADS(FileTagThroughWebServer);

}  // namespace
