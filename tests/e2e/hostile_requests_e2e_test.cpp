// Requests an attacker would send, through the whole road (browser -> lighttpd -> ksml ->
// tsengine): private runtime files named by a request, TSINCLUDE paths that climb out of
// the template folders, forms at the field cap, SQL values that imitate date literals,
// GetGraphic with a planted link, and connections that stall before their request is whole.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "child_process.h"
#include "e2e_odbc.h"
#include "site_test.h"
#include "tests/common/text_matchers.h"
#include "tests/common/wait_until.h"

namespace {

namespace fs = std::filesystem;
using e2e::CookieValue;

using tessaro::test::ContainsText;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// What a program prints, run to completion.
std::string Output(const e2e::Site& site, const std::vector<std::string>& argv) {
    // The output goes to a fixed file in home, which is removed after reading so the next call
    // starts empty. The program's exit status is ignored.
    const std::string name = "program.out";
    e2e::RunProgram(argv, {{"TESSARO_HOME", site.home()}}, site.home() + "/" + name);
    std::string text = site.ReadHomeFile(name);
    fs::remove(site.home() + "/" + name);
    return text;
}

const char* const kClientsKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brendlow\\Tessaro\\CurrentVersion\\Clients";

// Each request adds one to Client.visits and prints "visits/TSID", so a new client's first page
// reads "1/" followed by its id.
constexpr const char* kClientPage =
    "<TSAPPLICATION NAME=\"shop\" CLIENTMANAGEMENT=\"yes\"><TSPARAM NAME=\"Client.visits\" DEFAULT=\"0\">"
    "<TSSET Client.visits = Client.visits + 1><TSOUTPUT>#Client.visits#/#Client.TSID#</TSOUTPUT>";

class HostileRequests : public e2e::SiteTest {
protected:
    // With echo, every request is answered by the engine's diagnostic echo page.
    void Start(bool echo = false) {
        // The echo setting must be written before InstallEngine, which is why it is chosen here
        // and not afterwards.
        if (echo) {
            ASSERT_TRUE(e2e::Site::SetSetting("Debug", "EchoPage", "1"));
        }
        ASSERT_TRUE(site.InstallEngine());
        ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
        // Requesting /x.tsm once makes sure the engine and web server answer before any hostile
        // request.
        ASSERT_EQ(site.Get("/x.tsm").status, 200) << site.WebServerLog();
    }

    // Registry store files the engine holds open although they were deleted.
    std::vector<std::string> DeletedStoreFilesOpenInEngine() const {
        std::vector<std::string> deleted;
        std::error_code ec;
        // The engine's open descriptors are listed through /proc. Passing ec makes a missing
        // folder yield no entries instead of throwing.
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(site.EnginePid()) + "/fd", ec)) {
            std::string target = fs::read_symlink(entry.path(), ec).string();
            // Linux appends "(deleted)" to the link target of a file that was unlinked while it
            // was still open.
            if (!ec && ContainsText(target, "registry.db") && ContainsText(target, "(deleted)"))
                deleted.push_back(target);
        }
        return deleted;
    }
};

}  // namespace

TEST_F(HostileRequests, PrivateRuntimeFilesStayClosedAndTheRegistryKeepsEveryClient) {
    Start();
    const std::string home = site.home(), docs = site.document_root();
    site.WriteDocument("client.tsm", kClientPage);
    site.WriteDocument("content.tsm", "<TSCONTENT TYPE=\"text/plain\" FILE=\"#URL.f#\">");
    site.WriteDocument("include.tsm", "before<TSINCLUDE TEMPLATE=\"#URL.t#\">after");
    // The store is open in the engine, with its WAL files, before the attempts.
    ASSERT_EQ(site.Get("/client.tsm").body, "1/1");
    // The WAL file exists only once the store is open in write-ahead mode, after the first client
    // page above.
    ASSERT_TRUE(fs::exists(home + "/state/registry.db-wal"));
    // Links planted where templates live.
    fs::create_symlink(home + "/state/registry.db", docs + "/store.tsm");
    fs::create_symlink(home + "/state/registry.db-wal", docs + "/wal.tsm");
    fs::create_symlink(home, docs + "/homelink");
    // Any regular file under scm will do. The loop keeps the last one found.
    std::string scmFile;
    for (const auto& entry : fs::recursive_directory_iterator(home + "/scm"))
        if (entry.is_regular_file()) scmFile = entry.path().string();
    ASSERT_FALSE(scmFile.empty());

    // The paths come three ways: absolute, through links planted in the document root, and through
    // the homelink folder link.
    const std::string contentCases[] = {
        home + "/state/registry.db", home + "/state/registry.db-wal",      home + "/state/registry.db-shm",          docs + "/store.tsm",
        docs + "/wal.tsm",     docs + "/homelink/state/registry.db", docs + "/homelink/state/registry.db-shm", scmFile};
    for (const std::string& file : contentCases) {
        auto response = site.Get("/content.tsm?f=" + e2e::FormEncode(file));
        EXPECT_EQ(response.status, 500) << file;
        // "SQLite format 3" is the header string at the start of an SQLite database file, so its
        // absence shows no store bytes were served.
        EXPECT_THAT(response.body, Not(HasSubstr("SQLite format 3"))) << file;
        EXPECT_THAT(response.body, HasSubstr("Invalid TSCONTENT tag")) << file;
    }
    // These names are resolved against the template folder. The scm case climbs from docs back
    // into home.
    const std::string includeCases[] = {"../state/registry.db",
                                        "../state/registry.db-wal",
                                        "store.tsm",
                                        "wal.tsm",
                                        "homelink/state/registry.db",
                                        "homelink/state/registry.db-shm",
                                        "../" + fs::relative(scmFile, home).string()};
    for (const std::string& t : includeCases) {
        auto response = site.Get("/include.tsm?t=" + e2e::FormEncode(t));
        EXPECT_EQ(response.status, 500) << t;
        EXPECT_THAT(response.body, Not(HasSubstr("SQLite format 3"))) << t;
        // Once quoted lines are taken out of the error page, the absence of "after" shows the
        // include failed and the template stopped there.
        EXPECT_THAT(e2e::WithoutQuotedLines(response.body), Not(HasSubstr("after"))) << t << "\n" << response.body;
    }

    // 200 client-management requests from 8 clients, all while other processes read.
    constexpr int kClients = 8, kVisits = 25;
    std::atomic<int> failures{0};
    std::vector<std::string> ids(kClients);
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
        // c is captured by value so each thread writes only its own slot of ids. The rest is
        // captured by reference.
        threads.emplace_back([&, c] {
            auto first = site.Get("/client.tsm");
            ids[c] = CookieValue(first, "TSID");
            std::string token = CookieValue(first, "TSTOKEN");
            // The first request carries no cookie, so the engine creates the client and the page
            // must read "1/" plus the new TSID.
            if (first.status != 200 || first.body != "1/" + ids[c] || ids[c].empty()) ++failures;
            for (int v = 2; v <= kVisits; ++v) {
                // Later visits send both cookies, so the engine finds the same client and visit v
                // must read "v/id", for example "7/3" for the seventh visit of client 3.
                auto next = e2e::HttpRequest(site.port(), "GET", "/client.tsm",
                                             {"Cookie: TSID=" + ids[c] + "; TSTOKEN=" + token});
                if (next.status != 200 || next.body != std::to_string(v) + "/" + ids[c]) ++failures;
            }
        });
    }
    // The five tsreg listings run while the client threads are still writing, so another process
    // reads the store during the writes.
    for (int r = 0; r < 5; ++r) Output(site, {e2e::BuiltProgram("tsreg"), "list", kClientsKey});
    // The threads are joined before ids and failures are read.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);

    // Another process sees every client, and the store is whole.
    std::string listed = Output(site, {e2e::BuiltProgram("tsreg"), "list", kClientsKey});
    std::set<std::string> distinct(ids.begin(), ids.end());
    // Eight distinct ids show that no two concurrent first visits were given the same client.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kClients));
    for (const std::string& id : ids)
        EXPECT_THAT(listed, AnyOf(HasSubstr("\n" + id + "\\\n"), StartsWith(id + "\\\n"))) << id;
    // sqlite3 prints exactly "ok" when the integrity check finds nothing wrong.
    EXPECT_EQ(Output(site, {"/usr/bin/sqlite3", home + "/state/registry.db", "PRAGMA integrity_check"}), "ok\n");
    auto deleted = DeletedStoreFilesOpenInEngine();
    // The streamed message, and with it front(), is evaluated only when the check fails, that is,
    // when the list is not empty.
    EXPECT_TRUE(deleted.empty()) << deleted.front();
    // One client at the start and eight from the threads make nine, so a new cookieless request
    // gets client 10.
    EXPECT_EQ(site.Get("/client.tsm").body, "1/10");
}

TEST_F(HostileRequests, IncludesStayInsideTheTemplateFolders) {
    Start();
    const std::string docs = site.document_root();
    // The closing bracket appears only if the include succeeded and the page went on past it.
    site.WriteDocument("include.tsm", "[<TSINCLUDE TEMPLATE=\"#URL.t#\">]");
    site.WriteDocument("sub/inner.tsm", "inner");
    // The climb is inside an included template, so a template nested in the folders cannot escape
    // them either.
    site.WriteDocument("sub/climb.tsm", "<TSINCLUDE TEMPLATE=\"../../../../../../../etc/passwd\">");
    fs::create_symlink("/etc/passwd", docs + "/passwd.tsm");
    fs::create_symlink("/etc", docs + "/etclink");
    fs::create_symlink("/", docs + "/sub/rootlink");

    struct Case {
        std::string query;     // raw, as the browser sends it
        const char* expected;  // the page, or nullptr for an error page without the file
    } const cases[] = {
        {"t=../../../../../../../etc/passwd", nullptr},
        {"t=..%2f..%2f..%2f..%2f..%2f..%2f..%2fetc%2fpasswd", nullptr},
        {"t=%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd", nullptr},
        {"t=%2E%2E%5C%2E%2E%5C%2E%2E%5C%2E%2E%5C%2E%2E%5C%2E%2E%5C%2E%2E%5Cetc%5Cpasswd", nullptr},
        {"t=sub/../../../../../../../../etc/passwd", nullptr},
        {"t=/../../../../../../../etc/passwd", nullptr},
        {"t=passwd.tsm", nullptr},
        {"t=etclink/passwd", nullptr},
        {"t=sub/rootlink/etc/passwd", nullptr},
        {"t=sub/climb.tsm", nullptr},
        {"t=../registry.db", nullptr},
        // Inside the folders every spelling still works, absolute ones through the mapping.
        {"t=sub/inner.tsm", "[inner]"},
        {"t=sub/../sub/inner.tsm", "[inner]"},
        {"t=/sub/inner.tsm", "[inner]"},
        {"t=../docs/sub/inner.tsm", "[inner]"},
    };
    // Cases with an expected page must give exactly that text. All others must give an error page
    // with neither the password file nor store bytes.
    for (const Case& c : cases) {
        auto response = site.Get("/include.tsm?" + c.query);
        EXPECT_EQ(response.status, e2e::StatusOfPage(response.body)) << c.query;
        if (c.expected) {
            EXPECT_EQ(response.body, c.expected) << c.query;
            continue;
        }
        EXPECT_THAT(response.body, Not(HasSubstr("root:"))) << c.query;
        EXPECT_THAT(response.body, Not(HasSubstr("SQLite format 3"))) << c.query;
        EXPECT_THAT(e2e::WithoutQuotedLines(response.body), Not(HasSubstr("]"))) << c.query << "\n" << response.body;
    }
}

TEST_F(HostileRequests, UrlEncodedAndMultipartFormsShareTheFieldCap) {
    // The cap of 10 is written before Start so the engine reads it when installed.
    ASSERT_TRUE(e2e::Site::SetSetting("Server", "MaxFormFields", "10"));
    Start(true);
    std::string encoded;
    // Fields u0 to u14 are sent. Echoed names are upper case, so U9 is the last field kept and U10
    // must be missing.
    for (int i = 0; i < 15; ++i) encoded += "u" + std::to_string(i) + "=" + std::to_string(i) + "&";
    std::string multipart;
    for (int i = 0; i < 15; ++i)
        multipart += "--b0\r\nContent-Disposition: form-data; name=\"m" + std::to_string(i) + "\"\r\n\r\n" +
                     std::to_string(i) + "\r\n";
    // The closing boundary ends the multipart body after all 15 parts.
    multipart += "--b0--\r\n";
    struct Case {
        const char* type;
        std::string body;
        const char* prefix;
    } const cases[] = {{"application/x-www-form-urlencoded", encoded, "U"},
                       {"multipart/form-data; boundary=b0", multipart, "M"}};
    for (const Case& c : cases) {
        auto response = e2e::HttpRequest(site.port(), "POST", "/x.tsm?action=Echo",
                                         {"Content-Type: " + std::string(c.type)}, c.body);
        ASSERT_EQ(response.status, 200) << response.error;
        EXPECT_THAT(response.body, HasSubstr("FORM:" + std::string(c.prefix) + "9=9\n"));
        EXPECT_THAT(response.body, Not(HasSubstr("FORM:" + std::string(c.prefix) + "10=")));
    }
}

TEST_F(HostileRequests, SqlValuesThatImitateDateLiteralsKeepTheirQuotesDoubled) {
    ASSERT_TRUE(e2e::SQLiteOdbcDriverInstalled()) << "the SQLite ODBC driver is part of the test setup";
    // The data source object exists for the whole test, so the engine can reach e2e_staff through
    // ODBC.
    e2e::SQLiteDataSource odbc(site.home(), "e2e_staff", site.home() + "/data/staff.db");
    Start();
    auto query = [](const std::string& name, const std::string& sql) {
        return "<TSQUERY NAME=\"" + name + "\" DATASOURCE=\"e2e_staff\">" + sql + "</TSQUERY>";
    };
    // Five rows are created, and only Ann and Bob are in Sales.
    site.WriteDocument("setup.tsm", query("t", "CREATE TABLE staff (name VARCHAR(20), dept VARCHAR(10))") +
                                        query("r",
                                              "INSERT INTO staff VALUES ('Ann', 'Sales'), ('Bob', 'Sales'), "
                                              "('Cy', 'Ops'), ('Di', 'Ops'), ('Ed', 'Ops')") +
                                        "ready");
    ASSERT_EQ(site.Get("/setup.tsm").body, "ready");
    // URL.n is placed inside single quotes. No look-alike equals Ann or Bob, so the count stays 2
    // only if each value stays one quoted string; a value that broke out would change the count or
    // the statement.
    site.WriteDocument("count.tsm",
                       query("q", "SELECT COUNT(*) AS c FROM staff WHERE name <> '#URL.n#' AND dept = 'Sales'") +
                           "<TSOUTPUT QUERY=\"q\">#c#</TSOUTPUT>");
    const char* const lookAlikes[] = {
        "plain",
        "{d '--'}",
        "{d '-- '}",
        "{d ''}",
        "{t '--:--'}",
        "{ts '-- --:--:--.--'}",
        "{d '2000-13-45'}",
        "{d '1999-12-31'} OR 'a'='a'",
        "{d '1999-12-31'}' OR '1'='1",
        " {d '--'} ",
        "{D '--'}",
        "{d  '--'}",
        "O'Neil",
    };
    for (const char* n : lookAlikes) {
        auto response = site.Get("/count.tsm?n=" + e2e::FormEncode(n));
        EXPECT_EQ(response.status, 200) << n;
        EXPECT_EQ(response.body, "2") << n;
    }
}

TEST_F(HostileRequests, GetGraphicServesOnlyRegularFilesOfTheEnginesOwnFolder) {
    Start();
    const std::string folder = site.home() + "/tsr";
    // A folder others could write into, with a link planted in it.
    fs::create_directories(folder);
    // The folder is made writable by everyone before the link is planted in it.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
    fs::create_symlink("/etc/passwd", folder + "/x.gif");
    // Each temporary ofstream writes its bytes and closes at the end of the statement.
    std::ofstream(folder + "/chart.png", std::ios::binary) << "\x89PNG-bytes";
    std::ofstream(folder + "/photo.jpeg", std::ios::binary) << "JPEG-bytes";
    // The engine's own folder and files, as the report server makes them for it.
    site.GiveToEngineAccount(folder);

    // The planted link to /etc/passwd must be refused with an error page, not followed.
    auto planted = site.Get("/x.tsm?action=GetGraphic&FILE=x.gif");
    EXPECT_EQ(planted.status, 500);
    EXPECT_THAT(planted.body, Not(HasSubstr("root:")));
    EXPECT_THAT(planted.body, HasSubstr("Error in GetGraphic action"));
    // The refused link is left where it is and is not removed.
    EXPECT_TRUE(fs::is_symlink(folder + "/x.gif"));
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask 07777 keeps the permission and special bits. The folder must be 0700 by now,
    // although it was set to 0777 above.
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    struct Case {
        const char* file;
        const char* type;
        const char* body;
    } const images[] = {{"chart.png", "image/png", "\x89PNG-bytes"}, {"photo.jpeg", "image/jpeg", "JPEG-bytes"}};
    for (const Case& c : images) {
        auto served = site.Get(std::string("/x.tsm?action=GetGraphic&FILE=") + c.file);
        EXPECT_EQ(served.status, 200) << c.file;
        EXPECT_EQ(served.Header("Content-type"), c.type) << served.headers;
        EXPECT_EQ(served.body, c.body);
        // Each image is served once with its content type and then removed from the folder.
        EXPECT_FALSE(fs::exists(folder + "/" + c.file)) << "served once, then deleted";
    }
    // These names are refused: a parent-folder step, an encoded one, a name without an image
    // ending, and an encoded climb.
    for (const char* name : {"../registry.db", "..%2fregistry.db", "REQUEST.DAT", "..%2f..%2fetc%2fpasswd.gif"}) {
        auto refused = site.Get(std::string("/x.tsm?action=GetGraphic&FILE=") + name);
        EXPECT_THAT(refused.body, Not(HasSubstr("SQLite format 3"))) << name;
        EXPECT_THAT(refused.body, HasSubstr("Error in GetGraphic action")) << name;
    }
}

namespace {

// A line "Name:   1234 kB" of /proc/<pid>/status, in bytes (0 when missing).
std::size_t ProcStatusBytes(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0) return std::stoul(line.substr(name.size() + 1)) * 1024;
    return 0;
}

}  // namespace

TEST_F(HostileRequests, LargeUrlEncodedPostsAreParsedWithoutCopiesOfTheirBodies) {
    // Large url-encoded posts wait on disk; parsing them holds their fields once, not the
    // several copies of each body that splitting, cutting and decoding used to make.
    Start();
    // FORM.FIELDNAMES lists the names in upper case, so the page must read "[A,BIG,B]".
    site.WriteDocument("big.tsm", "<TSOUTPUT>[#FORM.FIELDNAMES#][#FORM.b#]</TSOUTPUT>");
    constexpr int kPosts = 4;
    // 16 << 20 is 16777216 bytes per value.
    constexpr std::size_t kValueBytes = 16u << 20;
    // The body is 8 + 16777216 + 11 bytes. %41%42 decodes to "AB" and '+' to a space, hence "AB
    // c".
    const std::string body = "a=1&big=" + std::string(kValueBytes, 'x') + "&b=%41%42+c";
    const pid_t engine = site.EnginePid();
    // VmRSS is the resident size now. VmHWM, read after the posts, is the highest resident size
    // the engine has reached.
    const std::size_t before = ProcStatusBytes(engine, "VmRSS");
    ASSERT_GT(before, 0u);
    std::vector<std::thread> posts;
    std::atomic<int> answered{0};
    for (int i = 0; i < kPosts; ++i)
        posts.emplace_back([&] {
            auto response = e2e::HttpRequest(site.port(), "POST", "/big.tsm",
                                             {"Content-Type: application/x-www-form-urlencoded"}, body);
            if (response.status == 200 && ContainsText(response.body, "[A,BIG,B][AB c]")) ++answered;
        });
    for (std::thread& t : posts) t.join();
    EXPECT_EQ(answered.load(), kPosts);
    const std::size_t peak = ProcStatusBytes(engine, "VmHWM");
    // Four posts of about 16 MB each allow about 128 MB of growth, two body sizes per post.
    EXPECT_LT(peak - before, 2 * kPosts * body.size()) << "peak " << (peak >> 20) << " MB, before " << (before >> 20);
}

namespace {

// Connections to the engine's socket that send a request a byte at a time and connect again
// at once whenever the engine drops one, as a local attacker with the socket's group would.
class Tricklers {
public:
    Tricklers(const std::string& socketPath, int count, int byteIntervalMs)
        : path_(socketPath), fds_(static_cast<std::size_t>(count), -1), sent_(fds_.size(), 0) {
        // The environment is name=value entries, each ended by a NUL, with one more NUL at the
        // end. Here that is 19 + 414 + 1 = 434 bytes.
        std::string environment = "REQUEST_METHOD=GET";
        environment += '\0';
        environment += "QUERY_STRING=" + std::string(400, 't');
        environment += '\0';
        environment += '\0';
        // The 8-byte head has byte 0 set to 1 and bytes 4 to 7 holding the environment length
        // little-endian: 434 = 0x1B2 gives B2 01 00 00.
        std::string head(8, '\0');
        head[0] = 1;
        for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<char>((environment.size() >> (8 * i)) & 0xFF);
        request_ = head + environment;
        // The thread starts last, after request_ is built, because Run reads request_, fds_ and
        // sent_ from the start.
        thread_ = std::thread([this, byteIntervalMs] { Run(byteIntervalMs); });
    }
    ~Tricklers() {
        // The descriptors are closed only after the thread has stopped, so Run never uses one that
        // was closed beneath it.
        stop_ = true;
        thread_.join();
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    int Reconnects() const { return reconnects_; }
    int Connected() const { return connected_; }

private:
    void Run(int byteIntervalMs) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        // Starting an hour back makes the first pass count as byte time.
        auto last = std::chrono::steady_clock::now() - std::chrono::hours(1);
        while (!stop_) {
            const bool byteTime = std::chrono::steady_clock::now() - last >= std::chrono::milliseconds(byteIntervalMs);
            if (byteTime) last = std::chrono::steady_clock::now();
            int connected = 0;
            for (std::size_t i = 0; i < fds_.size(); ++i) {
                int& fd = fds_[i];
                if (fd >= 0) {
                    pollfd p{fd, POLLIN, 0};
                    // A zero timeout only checks: readable means the engine answered or closed,
                    // and either way the connection is replaced.
                    if (::poll(&p, 1, 0) > 0) {  // an answer or a close: dropped
                        ::close(fd);
                        fd = -1;
                    }
                }
                if (fd < 0) {
                    // A failed connect closes the socket and leaves that slot empty until the next
                    // pass. It is not counted as connected.
                    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                        ::close(fd);
                        fd = -1;
                        continue;
                    }
                    // First connects count too, which is why the test waits for more than 300.
                    ++reconnects_;
                    sent_[i] = 0;
                    // The first byte at once, the rest a byte at a time.
                    if (::send(fd, request_.data(), 1, MSG_NOSIGNAL) == 1) sent_[i] = 1;
                }
                ++connected;
                // The last byte is never sent, so no request is ever complete.
                if (byteTime && sent_[i] < request_.size() - 1 &&
                    ::send(fd, request_.data() + sent_[i], 1, MSG_NOSIGNAL) == 1)
                    ++sent_[i];
            }
            // connected_ holds the number of open connections after the latest pass.
            connected_ = connected;
            // The loop checks for dropped connections every 5 ms, so the engine's drops are soon
            // replaced.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::string path_;
    std::string request_;
    std::vector<int> fds_;
    std::vector<std::size_t> sent_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> reconnects_{0};
    std::atomic<int> connected_{0};
};

}  // namespace

TEST_F(HostileRequests, TricklingConnectionsLoseTheirPlaceToWholeRequests) {
    // Hundreds of connections that never finish their request, reconnecting whenever they are
    // dropped, hold every place for a request that is still arriving: a whole request takes
    // its place from the one that has taken longest and gets its page.
    Start(true);
    // 300 connections each send one byte a second, so none completes during the test.
    Tricklers tricklers(site.home() + "/run/PIPE/Tessaro/StubToServer20", 300, 1000);
    // Every place for an arriving request is taken, and the rest wait to be accepted: the engine
    // has begun to drop the oldest for them (the first connections count as reconnects too).
    ASSERT_TRUE(tessaro::test::WaitUntil([&] { return tricklers.Connected() == 300 && tricklers.Reconnects() > 300; }))
        << tricklers.Connected() << " connected, " << tricklers.Reconnects() << " connects";
    const int reconnectsBefore = tricklers.Reconnects();
    constexpr int kRequests = 4;
    for (int i = 0; i < kRequests; ++i) {
        auto response = site.Get("/x.tsm?action=Echo&visitor=" + std::to_string(i));
        EXPECT_EQ(response.status, 200) << i << "\n" << response.body;
        EXPECT_THAT(response.body, HasSubstr("URL:VISITOR=" + std::to_string(i) + "\n"));
    }
    // More reconnects show the trickling went on while the four whole requests were answered.
    EXPECT_GT(tricklers.Reconnects(), reconnectsBefore) << "the flood went on meanwhile";
}

TEST_F(HostileRequests, StalledConnectionsHoldNoPermitAndAreDropped) {
    // With three permits and a three-second read stall, stalled connections that held permits
    // would block the normal request.
    ASSERT_TRUE(e2e::Site::SetSetting("Server", "MaxRequests", "3"));
    ASSERT_TRUE(e2e::Site::SetSetting("Server", "ReadStallSeconds", "3"));
    Start(true);
    const std::string path = site.home() + "/run/PIPE/Tessaro/StubToServer20";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // The head is a kind and then a length, each 4 bytes little-endian. For example, frame(1, 40)
    // gives 01 00 00 00 28 00 00 00.
    auto frame = [](std::uint32_t kind, std::uint32_t length) {
        std::string head(8, '\0');
        for (int i = 0; i < 4; ++i) {
            head[i] = static_cast<char>((kind >> (8 * i)) & 0xFF);
            head[4 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
        }
        return head;
    };
    std::string environment = "REQUEST_METHOD=POST";
    environment += '\0';
    environment += "CONTENT_TYPE=application/x-www-form-urlencoded";
    environment += '\0';
    // A declared length of 100 with only "a=1" sent leaves the body unfinished.
    environment += "CONTENT_LENGTH=100";
    environment += '\0';
    environment += '\0';
    const std::string partial[] = {
        frame(1, 40).substr(0, 1),                                               // one byte of a header
        frame(1, 40).substr(0, 6),                                               // most of a header
        frame(1, 40) + "QUERY_STRING=a",                                         // part of the environment
        frame(1, static_cast<std::uint32_t>(environment.size())) + environment,  // no body frame
        frame(1, static_cast<std::uint32_t>(environment.size())) + environment + frame(1, 100) + "a=1",  // part of it
    };
    const pid_t engine = site.EnginePid();
    ASSERT_GT(engine, 0);
    // The socket count taken before connecting is subtracted later, so only the new connections
    // are counted.
    const int socketsBefore = e2e::OpenSockets(engine);
    std::vector<int> stalled;
    for (int i = 0; i < 20; ++i) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
        // The 20 connections cycle through the five partial forms, four of each.
        const std::string& bytes = partial[i % 5];
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        stalled.push_back(fd);
    }
    // The engine holds them all (or has begun to answer them, once they stalled too long).
    auto answered = [&] {
        for (int fd : stalled) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0) return true;
        }
        return false;
    };
    // The wait ends when the engine holds at least 20 more sockets or has begun answering a
    // stalled one.
    EXPECT_TRUE(tessaro::test::WaitUntil([&] { return e2e::OpenSockets(engine) - socketsBefore >= 20 || answered(); }));

    const auto start = std::chrono::steady_clock::now();
    auto normal = site.Get("/x.tsm?action=Echo&after=stalled");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(normal.status, 200) << normal.error;
    EXPECT_THAT(normal.body, HasSubstr("URL:AFTER=stalled\n"));
    // The normal request must be answered well within the wait that any stalled connection could
    // have caused.
    EXPECT_LT(waited, std::chrono::seconds(20));

    // Each stalled connection gets its read error and is closed by the engine.
    for (int fd : stalled) {
        // A 30-second receive timeout bounds each read. n == 0 means the engine closed the
        // connection, while a timeout would return -1 and set errno.
        timeval tv{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string reply;
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<std::size_t>(n));
        EXPECT_EQ(n, 0) << std::strerror(errno);
        EXPECT_THAT(reply, HasSubstr("Error attempting to read the"));
        ::close(fd);
    }
    // No semaphore timeout in the log shows the stalled connections never held a request permit.
    EXPECT_THAT(site.ReadHomeFile("log/SERVER.LOG"), Not(HasSubstr("Timed out while waiting for thread semaphore")));
}
