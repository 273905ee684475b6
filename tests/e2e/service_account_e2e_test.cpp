// The README's recipe on Debian's own lighttpd, as the package installs it: the engine is
// installed with scripts/install (as root), the stock /etc/lighttpd/lighttpd.conf is copied
// with only what a test must differ in changed (port, address, document root, its own log,
// pid and upload files) and the README's lines appended, and lighttpd keeps its
// server.username = "www-data", so ksml runs as the web server's account. Whatever happens to
// the engine (killed, stopped, its service removed while requests arrive and installed again),
// the next request gets its page, and the engine always runs as the service account: never as
// root, never as www-data. The machine's own lighttpd configuration and /var/lib/tessaro are
// never touched; the service account is made (once) as -INSTALL makes it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "child_process.h"
#include "e2e_odbc.h"
#include "e2e_site.h"
#include "http_client.h"
#include "lighttpd_server.h"
#include "readme_lighttpd_lines.h"
#include "root_census.h"
#include "platform/service/service_files.h"
#include "platform/service/service_manager.h"
#include "platform/service/service_records.h"
#include "platform/service_account.h"
#include "support/web_server_settings.h"
#include "tests/common/account_process.h"
#include "tests/common/ci_require.h"
#include "tests/common/file_text.h"
#include "tests/common/service_account_home.h"
#include "tests/common/temp_home.h"
#include "tests/common/text_matchers.h"
#include "tests/common/wait_until.h"

namespace {

namespace fs = std::filesystem;
namespace plat = tessaro::platform;
using tessaro::test::ReadFileText;
using e2e::GuideExampleTemplate;
using e2e::ReadmeInstallArguments;
using e2e::ReadmeLighttpdLines;
using e2e::ReadmeRecipe;
using e2e::ReadmeRecipeText;
using e2e::ReadmeUploadsFolderCommand;
using e2e::Replaced;
using ::testing::HasSubstr;
using tessaro::test::WaitUntil;
using ::testing::Not;

constexpr const char* kStockFile = "/etc/lighttpd/lighttpd.conf";
constexpr const char* kService = "Brendlow Tessaro 2.0";

class StockLighttpdAsWebServerAccount : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(::geteuid() == 0, "the web server's account is taken on by root only");
        REQUIRE_OR_SKIP(fs::exists("/usr/sbin/lighttpd") && fs::exists(kStockFile),
                        "lighttpd (with Debian's " << kStockFile << ") is not installed");
        plat::AccountIdentity web;
        REQUIRE_OR_SKIP(plat::LookUpAccount("www-data", web), "there is no www-data account");
        stockBefore_ = ReadFileText(kStockFile);
        machineRootExisted_ = fs::exists(TESSARO_DEFAULT_HOME);
        for (const char* name : {"x.tsm", "EntryForm.TSM"})
            site_.WriteDocument(name, std::string("<TSOUTPUT>#UCase(\"ksml\")# ran ") + name + "</TSOUTPUT>");
        // The README's install command, with the programs this build made.
        // (The root stands for the README's /var/lib/tessaro, whose account is tessaro.)
        std::vector<std::string> install{std::string(TESSARO_SOURCE_DIR) + "/scripts/install", "--bin",
                                         std::string(TESSARO_BINARY_DIR) + "/bin", "--account", "tessaro"};
        const std::vector<std::string> readme = ReadmeInstallArguments();
        ASSERT_FALSE(readme.empty()) << "the README has no scripts/install line";
        for (const std::string& word : readme)
            install.push_back(word == "/var/www/html" ? site_.document_root() : word);
        install_ = install;
        ASSERT_EQ(e2e::RunProgram(install, InstallEnvironment(), site_.home() + "/install.out"), 0)
            << ReadFileText(site_.home() + "/install.out");
        installed_ = ReadFileText(site_.home() + "/install.out");
        StartLighttpd();
    }

    void TearDown() override {
        if (lighttpd_) lighttpd_->Stop();
        e2e::RunProgram({Program("tsscm"), "stop", kService, "--wait", "15"}, {{"TESSARO_HOME", site_.home()}});
        // Neither the machine's own configuration nor its runtime root was touched.
        EXPECT_EQ(ReadFileText(kStockFile), stockBefore_);
        EXPECT_EQ(fs::exists(TESSARO_DEFAULT_HOME), machineRootExisted_);
    }

    // The stock file, changed only where a test must differ, with the README's lines appended.
    void StartLighttpd() {
        // lighttpd writes its own files as www-data: a folder of that account's, outside the
        // runtime root.
        work_ = web_.path();
        fs::create_directories(work_ + "/uploads");
        plat::AccountIdentity web;
        ASSERT_TRUE(plat::LookUpAccount("www-data", web));
        for (const std::string& path : {work_, work_ + "/uploads"}) ASSERT_EQ(::chown(path.c_str(), web.uid, web.gid), 0);
        port_ = e2e::FreeLoopbackPort();
        const std::map<std::string, std::string> adjusted = {
            {"server.document-root", "\"" + site_.document_root() + "\""},
            {"server.port", std::to_string(port_)},
            {"server.errorlog", "\"" + work_ + "/error.log\""},
            {"server.pid-file", "\"" + work_ + "/lighttpd.pid\""},
            {"server.upload-dirs", "( \"" + work_ + "/uploads\" )"},
        };
        std::string seen;
        std::string config = e2e::AdjustedLighttpdConfig(stockBefore_, adjusted, true, &seen);
        ASSERT_THAT(config, ::testing::ContainsRegex("server\\.username[[:space:]]*=[[:space:]]*\"www-data\""))
            << kStockFile << " has no server.username = \"www-data\"";
        for (const auto& [name, value] : adjusted)
            ASSERT_THAT(seen, HasSubstr(name + " ")) << kStockFile << " has no " << name << " line to adjust";
        // The README's lines name the machine's runtime root and lighttpd's log folder.
        config += "server.bind = \"127.0.0.1\"\n" +
                  Replaced(Replaced(ReadmeLighttpdLines(), "/var/lib/tessaro", site_.home()), "/var/log/lighttpd", work_);
        const std::string conf = work_ + "/lighttpd.conf";
        tessaro::test::WriteFileText(conf, config);
        std::vector<std::string> argv = lighttpdWrapper_;
        argv.insert(argv.end(), {"/usr/sbin/lighttpd", "-D", "-f", conf});
        lighttpd_ = std::make_unique<e2e::BackgroundProgram>(argv, std::map<std::string, std::string>{},
                                                             work_ + "/lighttpd.out");
        ASSERT_TRUE(e2e::WaitForPort(port_, lighttpd_->pid()))
            << ReadFileText(work_ + "/lighttpd.out") << ReadFileText(work_ + "/error.log") << config;
    }

    // lighttpd again, and everything it starts (ksml, the starter, the engine), where /proc is
    // mounted hidepid=2: no account sees another's processes, as on a hardened web server.
    void RestartLighttpdWhereProcIsHidden() {
        lighttpd_->Stop();
        lighttpdWrapper_ = WhereProcIsHidden();
        StartLighttpd();
    }
    static std::vector<std::string> WhereProcIsHidden() {
        return {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                "mount -t proc -o hidepid=2 proc /proc && exec \"$0\" \"$@\""};
    }
    // The engine killed, and the service's status naming holder's process as its own, still
    // RUNNING; without keepLifeFifo the service folder loses its life FIFO too, as one an
    // earlier version left.
    void KillTheEngineAndGiveItsIdTo(pid_t holder, bool keepLifeFifo) {
        const pid_t engine = ExpectEngineAccount();
        ASSERT_EQ(::kill(engine, SIGKILL), 0);
        ASSERT_TRUE(WaitUntil([&] { return !e2e::ProcessRunning(engine); }));
        plat::OpenedFolder folder = plat::OpenManagerFolder(site_.home() + "/scm/brendlow_tessaro_2.0");
        ASSERT_TRUE(folder);
        if (!keepLifeFifo) {
            ASSERT_EQ(::unlinkat(folder.fd(), "alive", 0), 0);
        }
        plat::StoredStatus status;
        ASSERT_TRUE(plat::ReadServiceStatus(folder.fd(), status));
        ASSERT_EQ(status.status.dwCurrentState, plat::SERVICE_RUNNING);
        status.process.pid = holder;
        ASSERT_TRUE(plat::WriteServiceStatus(folder.fd(), status));
    }
    // tsscm query as the web server's account, where /proc hides the engine from it.
    std::string QueryAsWebServer() {
        std::vector<std::string> argv = WhereProcIsHidden();
        argv.insert(argv.end(), {"/usr/sbin/runuser", "-u", "www-data", "--", Program("tsscm"), "query", kService});
        const std::string out = web_.path() + "/query.out";
        fs::remove(out);
        EXPECT_EQ(e2e::RunProgram(argv, {{"TESSARO_HOME", site_.home()}}, out), 0) << ReadFileText(out);
        return ReadFileText(out);
    }
    // tsscm query as root.
    std::string Query() {
        const std::string out = site_.home() + "/query.out";
        fs::remove(out);
        EXPECT_EQ(e2e::RunProgram({Program("tsscm"), "query", kService}, {{"TESSARO_HOME", site_.home()}}, out), 0);
        return ReadFileText(out);
    }

    std::string Program(const std::string& name) const { return site_.home() + "/bin/" + name; }
    // tsreg run by root on this test's root; what it said.
    std::string Tsreg(std::vector<std::string> words) {
        words.insert(words.begin(), Program("tsreg"));
        const std::string out = site_.home() + "/tsreg.out";
        fs::remove(out);  // the output is appended to what is there
        EXPECT_EQ(e2e::RunProgram(words, {{"TESSARO_HOME", site_.home()}}, out), 0) << ReadFileText(out);
        return ReadFileText(out);
    }
    // A page of the site posted a url-encoded form through lighttpd, ksml (as www-data) and the engine.
    e2e::HttpResponse Post(const std::string& name, const std::string& form) {
        return e2e::HttpRequest(port_, "POST", "/" + name, {"Content-Type: application/x-www-form-urlencoded"}, form);
    }
    // The recipe's shell: a root's on a fresh machine, which names no ODBC files of its own (the
    // service then takes the runtime root's, where the README adds data sources), whatever this
    // test program's other tests set.
    std::map<std::string, std::string> InstallEnvironment() const {
        return {{"TESSARO_HOME", site_.home()}, {"ODBCSYSINI", ""}, {"ODBCINI", ""}};
    }
    std::string ErrorLog() const { return ReadFileText(work_ + "/error.log"); }
    // What lighttpd's programs (ksml) said: the README's server.breakagelog.
    std::string ProgramsLog() const { return ReadFileText(work_ + "/breakage.log"); }

    // A page of the site, run through lighttpd, ksml (as www-data) and the engine.
    void ExpectPage(const std::string& name) {
        auto page = e2e::HttpGet(port_, "/" + name);
        EXPECT_EQ(page.status, 200) << name << "\n" << page.body << ErrorLog();
        EXPECT_EQ(page.body, "KSML ran " + name) << ErrorLog();
    }

    // The engine's process: it runs as the service account, neither root nor the web server.
    pid_t ExpectEngineAccount() {
        const pid_t pid = site_.EnginePid();
        EXPECT_GT(pid, 0);
        const std::string account = tessaro::test::ProcessAccount(pid);
        EXPECT_EQ(account, plat::kDefaultServiceAccount) << "engine " << pid;
        EXPECT_NE(account, "root");
        EXPECT_NE(account, "www-data");
        return pid;
    }

    e2e::Site site_;
    tessaro::test::TempFolder web_{"tsweb"};
    std::vector<std::string> install_;  // the README's install command, for this test's root
    std::string work_, installed_, stockBefore_;
    bool machineRootExisted_ = false;
    int port_ = 0;
    std::vector<std::string> lighttpdWrapper_;  // what lighttpd is started through
    std::unique_ptr<e2e::BackgroundProgram> lighttpd_;
};

TEST_F(StockLighttpdAsWebServerAccount, EveryRequestFindsTheEngineRunningAsItsAccount) {
    EXPECT_THAT(installed_, HasSubstr("as the account 'tessaro'")) << installed_;
    EXPECT_THAT(installed_, HasSubstr("the web server's group 'www-data' may connect to")) << installed_;
    // The files put in place are named, not only counted.
    EXPECT_THAT(installed_, ::testing::ContainsRegex("\\([0-9]+ put in place: tsengine, tsexec, .*; 0 unchanged\\)"))
        << installed_;

    // The first request starts the installed service: through the starter, as its account.
    ExpectPage("x.tsm");
    ExpectPage("EntryForm.TSM");
    const pid_t first = ExpectEngineAccount();

    // Killed: the next request starts it again.
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([&] { return !e2e::ProcessRunning(first); }));
    ExpectPage("x.tsm");
    const pid_t second = ExpectEngineAccount();
    EXPECT_NE(second, first);

    // Stopped with tsscm: the same.
    ASSERT_EQ(e2e::RunProgram({Program("tsscm"), "stop", kService, "--wait", "15"}, {{"TESSARO_HOME", site_.home()}}),
              0);
    ExpectPage("x.tsm");
    const pid_t third = ExpectEngineAccount();
    EXPECT_NE(third, second);

    // Removed while requests arrive (each may be starting the service right then): the removal is
    // whole, the site answers 503 meanwhile, and installed again it serves.
    std::atomic<bool> stop{false};
    std::atomic<int> unavailable{0}, other{0};
    std::thread requests([&] {
        while (!stop) {
            const int status = e2e::HttpGet(port_, "/x.tsm").status;
            if (status == 503) {
                ++unavailable;
            } else if (status != 200) {
                ++other;
            }
        }
    });
    const std::string out = site_.home() + "/remove.out";
    EXPECT_EQ(e2e::RunProgram({Program("tsengine"), "-REMOVE"}, {{"TESSARO_HOME", site_.home()}}, out), 0)
        << ReadFileText(out);
    EXPECT_THAT(ReadFileText(out), HasSubstr("Removed the service 'Brendlow Tessaro 2.0'"));
    EXPECT_TRUE(WaitUntil([&] { return unavailable > 0; })) << ErrorLog();
    stop = true;
    requests.join();
    EXPECT_EQ(other, 0) << ErrorLog();
    // What ksml could not write itself went to the web server's log of its programs' messages.
    EXPECT_THAT(ProgramsLog(), HasSubstr("ksml could not write its log"));
    EXPECT_THAT(ProgramsLog(), HasSubstr("as the account 'www-data'"));
    EXPECT_THAT(ProgramsLog(), HasSubstr("(the service does not exist)"));
    // Nothing of the removed service is left to be taken for it.
    for (const auto& entry : fs::directory_iterator(site_.home() + "/scm"))
        EXPECT_EQ(entry.path().filename().string().rfind("brendlow", 0), std::string::npos) << entry.path();

    const std::string again = site_.home() + "/install-again.out";
    ASSERT_EQ(e2e::RunProgram({Program("tsengine"), "-INSTALL"}, {{"TESSARO_HOME", site_.home()}}, again), 0)
        << ReadFileText(again);
    EXPECT_THAT(ReadFileText(again), HasSubstr("Installed the service 'Brendlow Tessaro 2.0'"));
    ExpectPage("x.tsm");
    ExpectEngineAccount();
}

// While the site is down, a visitor's page holds the failures in the gateway's own words, and
// nothing of the server's insides: no file of the runtime root, no account. Those, and why the
// gateway could not write its log, go to the web server's log of its programs' messages, the
// reason once for the request.
TEST_F(StockLighttpdAsWebServerAccount, AVisitorsErrorPageKeepsTheServersInsidesToTheWebServersLog) {
    const std::string out = site_.home() + "/remove.out";
    ASSERT_EQ(e2e::RunProgram({Program("tsengine"), "-REMOVE"}, {{"TESSARO_HOME", site_.home()}}, out), 0)
        << ReadFileText(out);
    const std::string before = ProgramsLog();
    auto page = e2e::HttpGet(port_, "/x.tsm");
    EXPECT_EQ(page.status, 503) << page.body;
    EXPECT_THAT(page.body, HasSubstr("Error occurred while attempt to open service. <P>Windows NT error number 1060 "
                                     "occurred (the service does not exist)."));
    EXPECT_THAT(page.body, HasSubstr("The most likely cause of this problem is that the service is not currently running."));
    for (const std::string& inside : {site_.home(), std::string("www-data"), std::string("'tessaro'"),
                                      std::string("account"), std::string("KSML.LOG"), std::string("registry")})
        EXPECT_EQ(page.body.find(inside), std::string::npos) << inside << "\n" << page.body;
    const std::string said = ProgramsLog().substr(before.size());
    EXPECT_EQ(tessaro::test::CountOf(said, "could not write its log"), 1u) << said;
    EXPECT_THAT(said, HasSubstr("ksml could not write its log " + site_.home()));
    EXPECT_THAT(said, HasSubstr("as the account 'www-data'"));
    EXPECT_THAT(said, HasSubstr("ksml: Error: Error occurred while attempt to open service. Windows NT error number 1060"));
    EXPECT_THAT(said, HasSubstr("ksml: Error: An error occurred while attempting to establish a connection"));
    const std::string again = ProgramsLog();
    EXPECT_EQ(e2e::HttpGet(port_, "/x.tsm").status, 503);
    EXPECT_EQ(tessaro::test::CountOf(ProgramsLog().substr(again.size()), "could not write its log"), 1u);
}

// The gateway runs as the web server's account, which may not read the registry store, and
// still gives the administrator's address and knows the debug clients, as tsreg last set them.
// A root the README's install placed names no debug client; with the list emptied, the local
// machine is one (on the gateway's page and the engine's), but never a visitor whom a proxy on
// this host passes on. Installed again, nothing is put in place and the list stays as it was.
TEST_F(StockLighttpdAsWebServerAccount, TheSettingsTsregChangesReachTheWebServersAccount) {
    const std::map<std::string, std::string> env{{"TESSARO_HOME", site_.home()}};
    const std::string root = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brendlow\\Tessaro\\CurrentVersion";
    const std::string list = root + "\\Debug\\DebugIPList";
    auto tsreg = [&](std::vector<std::string> words) {
        words.insert(words.begin(), Program("tsreg"));
        const std::string out = site_.home() + "/tsreg.out";
        fs::remove(out);  // the output is appended to what is there
        const int status = e2e::RunProgram(words, env, out);
        EXPECT_EQ(status, 0) << ReadFileText(out);
        return ReadFileText(out);
    };
    const std::string forwarded = "X-Forwarded-For: 203.0.113.9";
    const std::string parameters = "<B>Parameters</B>";
    const std::string insides = "Its lines went to the web server's log of its programs' messages.";
    EXPECT_NE(e2e::RunProgram({"/usr/sbin/runuser", "-u", "www-data", "--", "/usr/bin/test", "-r",
                               site_.home() + "/state/registry.db"}),
              0);

    EXPECT_THAT(tsreg({"list", list}), HasSubstr("\"none\"="));
    auto listing = e2e::HttpGet(port_, "/x.tsm?mode=DEBUG");
    EXPECT_EQ(listing.status, 200);
    EXPECT_THAT(listing.body, Not(HasSubstr(parameters)));

    tsreg({"set", root + "\\Logging", "AdminEMail", "admin@example.com"});
    ASSERT_EQ(e2e::RunProgram({Program("tsengine"), "-REMOVE"}, env), 0);
    auto down = e2e::HttpGet(port_, "/x.tsm");
    EXPECT_EQ(down.status, 503);
    EXPECT_THAT(down.body, HasSubstr("Please inform the <a href=\"mailto:admin@example.com\">site administrator</a>"));
    EXPECT_THAT(down.body, Not(HasSubstr(insides)));
    // The commands that bring the service back are the administrator's.
    EXPECT_THAT(down.body, HasSubstr("You can use the 'Services' Control Panel to verify that the service is running"));
    EXPECT_THAT(down.body, Not(HasSubstr("tsscm")));

    tsreg({"set", root + "\\Logging", "AdminEMail", "web@example.com"});
    tsreg({"del", list, "none"});
    down = e2e::HttpGet(port_, "/x.tsm");
    EXPECT_THAT(down.body, HasSubstr("mailto:web@example.com"));
    EXPECT_THAT(down.body, HasSubstr(insides));
    EXPECT_THAT(down.body, HasSubstr("tsscm start 'Brendlow Tessaro 2.0'"));
    auto proxied = e2e::HttpRequest(port_, "GET", "/x.tsm", {forwarded});
    EXPECT_EQ(proxied.status, 503);
    EXPECT_THAT(proxied.body, HasSubstr("mailto:web@example.com"));
    EXPECT_THAT(proxied.body, Not(HasSubstr(insides)));
    EXPECT_THAT(proxied.body, Not(HasSubstr("tsscm")));

    const std::string out = site_.home() + "/install-again.out";
    ASSERT_EQ(e2e::RunProgram(install_, InstallEnvironment(), out), 0) << ReadFileText(out);
    EXPECT_THAT(ReadFileText(out), HasSubstr("(0 put in place; ")) << ReadFileText(out);
    EXPECT_THAT(tsreg({"list", list}), Not(HasSubstr("none")));
    ExpectPage("x.tsm");
    EXPECT_THAT(e2e::HttpGet(port_, "/x.tsm?mode=DEBUG").body, HasSubstr(parameters));
    EXPECT_THAT(e2e::HttpRequest(port_, "GET", "/x.tsm?mode=DEBUG", {forwarded}).body, Not(HasSubstr(parameters)));
    EXPECT_THAT(e2e::HttpRequest(port_, "GET", "/x.tsm?mode=DEBUG", {"X-Real-IP: 203.0.113.9"}).body,
                Not(HasSubstr(parameters)));
}

// A template that writes, reads, looks for or makes files where the request says reaches nothing
// the web server or root reads and trusts: the settings the gateway takes the administrator's
// address and the debug clients from stay as tsreg published them (a visitor cannot put a script
// into the gateway's pages nor make every visitor a debug client), and neither the programs nor
// the libraries are there for a template. The address, whatever tsreg set, goes into the
// gateway's page escaped.
TEST_F(StockLighttpdAsWebServerAccount, ATemplateReachesNothingTheWebServerTrusts) {
    const std::string home = site_.home();
    const std::string settings = home + "/gateway/settings.reg";
    ASSERT_TRUE(fs::exists(settings));
    const std::string published = ReadFileText(settings);
    const std::string script = "x\"><script>alert(document.cookie)</script>";
    const std::string forged = WebServerSettingsText({script, {"127.0.0.1"}});
    site_.WriteDocument("write.tsm", "<TSFILE ACTION=\"WRITE\" FILE=\"#FORM.f#\" OUTPUT=\"#FORM.o#\">written");
    site_.WriteDocument("read.tsm", "<TSFILE ACTION=\"READ\" FILE=\"#FORM.f#\" VARIABLE=\"v\"><TSOUTPUT>#v#</TSOUTPUT>");
    site_.WriteDocument("exists.tsm", "<TSOUTPUT>#FileExists(FORM.f)#</TSOUTPUT>");
    site_.WriteDocument("temp.tsm", "<TSOUTPUT>#GetTempFile(FORM.f, 'x')#</TSOUTPUT>");
    // The engine's error page, and not the web server's.
    auto refused = [](const e2e::HttpResponse& page) { return page.status == 500 && e2e::StatusOfPage(page.body) == 500; };

    auto written = Post("write.tsm", "f=" + e2e::FormEncode(settings) + "&o=" + e2e::FormEncode(forged));
    EXPECT_TRUE(refused(written)) << written.status << "\n" << written.body;
    EXPECT_NE(written.body, "written");
    EXPECT_EQ(ReadFileText(settings), published);
    for (const std::string& file : {settings, Program("ksml"), Program("tsstart"), home + "/lib/libtssmtp.so"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(fs::exists(file));
        auto read = Post("read.tsm", "f=" + e2e::FormEncode(file));
        EXPECT_TRUE(refused(read)) << read.status << "\n" << read.body;
        EXPECT_THAT(read.body, Not(HasSubstr("may know of the settings")));
        EXPECT_EQ(Post("exists.tsm", "f=" + e2e::FormEncode(file)).body, "NO");
    }
    for (const char* folder : {"/gateway/", "/bin/", "/web/"}) {
        auto temp = Post("temp.tsm", "f=" + e2e::FormEncode(home + folder));
        EXPECT_TRUE(refused(temp)) << folder << "\n" << temp.body;
    }
    std::vector<std::string> inGateway;
    for (const auto& entry : fs::directory_iterator(home + "/gateway")) inGateway.push_back(entry.path().filename());
    EXPECT_EQ(inGateway, std::vector<std::string>{"settings.reg"});
    // The list stays as the installation left it: the local machine is no debug client.
    EXPECT_THAT(e2e::HttpGet(port_, "/x.tsm?mode=DEBUG").body, Not(HasSubstr("<B>Parameters</B>")));

    const std::string root = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brendlow\\Tessaro\\CurrentVersion";
    Tsreg({"set", root + "\\Logging", "AdminEMail", script});
    ASSERT_EQ(e2e::RunProgram({Program("tsengine"), "-REMOVE"}, {{"TESSARO_HOME", home}}), 0);
    auto down = e2e::HttpGet(port_, "/x.tsm");
    EXPECT_EQ(down.status, 503) << down.body;
    EXPECT_THAT(down.body, HasSubstr("Please inform the <a href=\"mailto:x&quot;&gt;&lt;script&gt;alert(document.cookie)"
                                     "&lt;/script&gt;\">site administrator</a>"));
    EXPECT_THAT(down.body, Not(HasSubstr("<script>")));
}

// A header's name is a token: one the request makes of a blank, a colon or a byte beyond ASCII
// refuses the tag with the engine's page, as a control character does, and no such line goes
// out to the web server.
TEST_F(StockLighttpdAsWebServerAccount, AHeaderNameFromTheRequestIsAToken) {
    site_.WriteDocument("url.tsm", "<TSHEADER NAME=\"#URL.n#\" VALUE=\"v\">page");
    site_.WriteDocument("form.tsm", "<TSHEADER NAME=\"#FORM.n#\" VALUE=\"v\">page");
    // The web server itself refuses a byte that is no UTF-8 in the address; a form carries it.
    for (const char* name : {"X%20A", "X-%C3%A9", "%FF", "X:A", "X%22A", "X(A)"}) {
        SCOPED_TRACE(name);
        auto page = std::string(name) == "%FF" ? Post("form.tsm", std::string("n=") + name)
                                                : e2e::HttpGet(port_, std::string("/url.tsm?n=") + name);
        EXPECT_EQ(page.status, 500) << page.headers << page.body;
        EXPECT_EQ(e2e::StatusOfPage(page.body), 500) << page.body;
        EXPECT_THAT(page.body, HasSubstr("Invalid TSHEADER tag"));
        EXPECT_THAT(page.body, HasSubstr("that is not allowed in the name of a header"));
        EXPECT_THAT(page.headers, Not(HasSubstr(": v")));
    }
    auto fine = e2e::HttpGet(port_, "/url.tsm?n=X-Fine");
    EXPECT_EQ(fine.status, 200) << fine.body << ErrorLog();
    EXPECT_EQ(fine.Header("X-Fine"), "v");
    EXPECT_EQ(fine.body, "page");
}

// A text that does not split, a NUL in its middle, is read once to find the "#" no "#" closes:
// a size that took minutes while every "#" was tried in turn ends at once in the page that names
// the unmatched pound sign, well within the request's time, which is also looked at while the
// text is read.
TEST_F(StockLighttpdAsWebServerAccount, AnUnmatchedPoundBeforeANulIsFoundInOneReading) {
    const std::string root = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brendlow\\Tessaro\\CurrentVersion";
    Tsreg({"set", root + "\\Server", "MaxSeconds", "60"});
    auto repeated = [](const std::string& text, int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += text;
        return out;
    };
    constexpr int k = 40000;
    site_.WriteDocument("nul.tsm", "<P>one\n<TSOUTPUT>\n#a#\n#ListFindNo" + repeated("#Len(", k) + std::string(1, '\0') +
                                       repeated("#Len(", k) + "Case(\"a" + repeated(")#", 2 * k) +
                                       ",b\", \"c\")#</TSOUTPUT>");
    auto page = e2e::HttpGet(port_, "/nul.tsm");
    EXPECT_EQ(page.status, 500) << page.body.substr(0, 2000) << ErrorLog();
    EXPECT_THAT(page.body, HasSubstr("The expression contains unmatched single quotes, double quotes, or pound signs."));
    EXPECT_THAT(page.body, HasSubstr("The error occurred on (or near) line 4 of"));
    EXPECT_THAT(page.body, Not(HasSubstr("Request timed out")));
}

// The README's production error page, as it stands there, on a root its install placed: a
// visitor (no debug client there) whose booking fails on the database gets the engine's own
// page with the template's lines and the failing row's values until the site's Application.tsm
// names the recipe's page; then a short page with the time, and nothing of the template or the
// data, while the engine's log keeps the whole diagnostic on a line of that time.
TEST_F(StockLighttpdAsWebServerAccount, TheRecipesErrorPageGivesAVisitorTheTimeAndTheLogTheDetail) {
    REQUIRE_OR_SKIP(e2e::SQLiteOdbcDriverInstalled(), "SQLite ODBC driver not installed");
    const std::string application = ReadmeRecipeText("Application.tsm"), sorry = ReadmeRecipeText("sorry.htm");
    ASSERT_THAT(application, HasSubstr("<TSERROR TYPE=\"Request\"")) << "the README's recipe has no Application.tsm";
    ASSERT_THAT(sorry, HasSubstr("#ERROR.DATETIME#")) << "the README's recipe has no error page with the time";
    // A data source of the site, added as the README says (the next request finds it).
    std::ofstream(site_.home() + "/odbc/odbc.ini", std::ios::app)
        << "\n[Rooms]\nDriver=" << tessaro::test::SQLiteOdbcDriverPath() << "\nDatabase=" << site_.home()
        << "/data/rooms.db\n";
    site_.WriteDocument("book.tsm",
                        "<TSQUERY DATASOURCE=\"Rooms\">CREATE TABLE IF NOT EXISTS bookings (guest VARCHAR(40), "
                        "room VARCHAR(10) UNIQUE)</TSQUERY>\n"
                        "<TSQUERY DATASOURCE=\"Rooms\">INSERT INTO bookings VALUES ('Ada Lovelace', 'Room 7')"
                        "</TSQUERY><P>booked</P>\n");
    auto booked = e2e::HttpGet(port_, "/book.tsm");
    ASSERT_EQ(booked.status, 200) << booked.body << ErrorLog();
    ASSERT_THAT(booked.body, HasSubstr("<P>booked</P>"));
    // The second booking of the room fails: the engine's page, for every visitor.
    auto engines = e2e::HttpGet(port_, "/book.tsm");
    EXPECT_EQ(engines.status, 500) << engines.body;
    EXPECT_THAT(engines.body, HasSubstr("Ada Lovelace"));
    EXPECT_THAT(engines.body, HasSubstr("The error occurred on (or near) line 2"));

    site_.WriteDocument("Application.tsm", application);
    site_.WriteDocument("sorry.htm", sorry);
    const std::string logFile = site_.home() + "/log/TSENGINE.LOG";
    const std::size_t logged = ReadFileText(logFile).size();
    auto page = e2e::HttpGet(port_, "/book.tsm");
    EXPECT_EQ(page.status, 500) << page.body;
    std::smatch stamp;
    const std::regex stampPattern("([0-9]{2}/[0-9]{2}/[0-9]{2}) ([0-9]{2}):([0-9]{2}):([0-9]{2})");
    ASSERT_TRUE(std::regex_search(page.body, stamp, stampPattern)) << page.body;
    EXPECT_EQ(page.body, Replaced(sorry, "#ERROR.DATETIME#", stamp[0].str()));
    for (const std::string& inside : {std::string("Ada"), std::string("bookings"), std::string("UNIQUE"),
                                      std::string("line 2"), site_.document_root(), std::string("BOOK.TSM")})
        EXPECT_EQ(page.body.find(inside), std::string::npos) << inside << "\n" << page.body;

    // The log's line of the failure: the time on the page (the same second, or the next), the
    // statement's values, the database's words and the template's line.
    std::string line;
    std::istringstream lines(ReadFileText(logFile).substr(logged));
    for (std::string each; std::getline(lines, each);)
        if (each.find("Ada Lovelace") != std::string::npos) line = each;
    ASSERT_FALSE(line.empty()) << ReadFileText(logFile);
    EXPECT_THAT(line, HasSubstr("UNIQUE"));
    EXPECT_THAT(line, HasSubstr("The error occurred on (or near) line 2"));
    std::smatch when;
    ASSERT_TRUE(std::regex_search(line, when, std::regex("\"([0-9/]{8})\",\"([0-9]{2}):([0-9]{2}):([0-9]{2})\"")))
        << line;
    auto seconds = [](const std::smatch& m, int first) {
        return std::stoi(m[first].str()) * 3600 + std::stoi(m[first + 1].str()) * 60 + std::stoi(m[first + 2].str());
    };
    EXPECT_EQ(when[1].str(), stamp[1].str()) << line;
    const int after = seconds(when, 2) - seconds(stamp, 2);
    EXPECT_TRUE(after == 0 || after == 1) << stamp[0] << "\n" << line;
}

// The README's recipe for the purge of stored clients, as it stands there: every request of a
// page under client management that brings no client stores one; the executive service it
// installs runs as the engine's account, its first pass removes the client nobody has visited
// for longer than the default days and keeps the others; after a restart of the machine, the
// recipe's boot line starts it again.
TEST_F(StockLighttpdAsWebServerAccount, TheRecipesPurgeRemovesTheClientsNobodyVisits) {
    const std::vector<std::string> purge = ReadmeRecipe("purge"), boot = ReadmeRecipe("boot");
    ASSERT_FALSE(purge.empty()) << "the README's recipe does not install the purge";
    ASSERT_EQ(boot.size(), 1u) << "the README's recipe has no line that starts the services at boot";
    const std::map<std::string, std::string> env{{"TESSARO_HOME", site_.home()}};
    const std::string root = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brendlow\\Tessaro\\CurrentVersion";
    auto run = [&](std::vector<std::string> words, const std::string& name) {
        const std::string out = site_.home() + "/" + name + ".out";
        fs::remove(out);
        const int status = e2e::RunProgram(words, env, out);
        return std::make_pair(status, ReadFileText(out));
    };
    auto clients = [&] {
        std::set<std::string> ids;
        const std::string header = "[" + root + "\\Clients\\";
        std::istringstream lines(run({Program("tsreg"), "export", root + "\\Clients"}, "export").second);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(header, 0) == 0) ids.insert(line.substr(header.size(), line.size() - header.size() - 1));
        return ids;
    };
    const std::string executive = "Tessaro Executive";
    auto executivePid = [&] {
        std::ifstream status(site_.home() + "/scm/" + plat::ScmFoldServiceName(executive) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("Pid=", 0) == 0) return static_cast<pid_t>(std::atol(line.c_str() + 4));
        return static_cast<pid_t>(-1);
    };
    struct Removal {
        std::function<void()> remove;
        ~Removal() { remove(); }
    } removal{[&] {
        run({Program("tsscm"), "stop", executive, "--wait", "15"}, "stop");
        run({Program("tsexec"), "-REMOVE"}, "remove");
    }};

    site_.WriteDocument("visit.tsm", "<TSAPPLICATION NAME=\"rooms\" CLIENTMANAGEMENT=\"Yes\"><TSOUTPUT>hello</TSOUTPUT>");
    const std::set<std::string> before = clients();
    for (int i = 0; i < 3; ++i) {
        auto page = e2e::HttpGet(port_, "/visit.tsm");
        ASSERT_EQ(page.status, 200) << page.body << ErrorLog();
    }
    std::set<std::string> visited = clients();
    EXPECT_EQ(visited.size(), before.size() + 3);
    ASSERT_EQ(run({Program("tsreg"), "set", root + "\\Clients\\90001", "LASTVISIT", "{ts '2001-01-01 00:00:00'}"}, "old")
                  .first,
              0);

    std::string commands = "set -e\n";
    for (const std::string& line : purge) commands += Replaced(line, "/var/lib/tessaro", site_.home()) + "\n";
    const auto [status, said] = run({"/bin/bash", "-c", commands}, "purge");
    ASSERT_EQ(status, 0) << commands << said;
    EXPECT_TRUE(WaitUntil([&] { return clients().count("90001") == 0; })) << ReadFileText(site_.home() + "/log/SERVER.LOG");
    EXPECT_EQ(clients(), visited);
    EXPECT_THAT(ReadFileText(site_.home() + "/log/SERVER.LOG"), HasSubstr("Purged client ID '90001'"));
    EXPECT_EQ(run({Program("tsreg"), "get", root + "\\Clients", "Timeout"}, "timeout").second, "90\n");
    const pid_t first = executivePid();
    ASSERT_GT(first, 0);
    EXPECT_EQ(tessaro::test::ProcessAccount(first), plat::kDefaultServiceAccount);

    // The machine starts again: the services are stopped, and the boot line starts them.
    ASSERT_EQ(run({Program("tsscm"), "stop", executive, "--wait", "15"}, "stop").first, 0);
    const std::string line = boot[0];
    ASSERT_EQ(line.rfind("@reboot ", 0), 0u) << line;
    const auto [booted, bootSaid] =
        run({"/bin/bash", "-c", Replaced(line.substr(8), "/var/lib/tessaro", site_.home())}, "boot");
    EXPECT_EQ(booted, 0) << bootSaid;
    EXPECT_TRUE(WaitUntil([&] {
        const pid_t pid = executivePid();
        return pid > 0 && pid != first && e2e::ProcessRunning(pid);
    })) << bootSaid;
}

// The web server's group may connect to the request socket and read the services' state, and
// change nothing else of the runtime root; nothing there is the web server's own.
TEST_F(StockLighttpdAsWebServerAccount, TheWebServerMayWriteOnlyTheRequestSocket) {
    ExpectPage("x.tsm");
    gid_t web = 0;
    ASSERT_TRUE(plat::LookUpGroup("www-data", web));
    plat::AccountIdentity webAccount;
    ASSERT_TRUE(plat::LookUpAccount("www-data", webAccount));
    const std::string socket = site_.home() + "/run/PIPE/Tessaro/StubToServer20";
    ASSERT_TRUE(fs::exists(socket));
    for (const auto& entry : fs::recursive_directory_iterator(site_.home())) {
        struct stat st {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0) << entry.path();
        EXPECT_NE(st.st_uid, webAccount.uid) << entry.path();
        const bool groupWrites = st.st_gid == web && (st.st_mode & S_IWGRP) != 0 && !S_ISLNK(st.st_mode);
        const bool othersWrite = (st.st_mode & S_IWOTH) != 0 && !S_ISLNK(st.st_mode);
        EXPECT_FALSE(othersWrite) << entry.path();
        if (entry.path() != socket) {
            EXPECT_FALSE(groupWrites) << entry.path();
        }
    }
    // The starter is root's, for root and the web server's group only.
    struct stat starter {};
    ASSERT_EQ(::stat((site_.home() + "/bin/tsstart").c_str(), &starter), 0);
    EXPECT_EQ(starter.st_uid, 0u);
    EXPECT_EQ(starter.st_gid, web);
    EXPECT_EQ(starter.st_mode & 07777, 04750u);
}

// The guide's avatar example as it stands, through the web server: the picture saved into the
// folder uploads/ of the site is served by the web server (as www-data), whether that folder was
// made as the README says (the service account's, the web server's group, set-group-id: the
// file is that group's and nobody else's) or is simply the service account's and open to all.
TEST_F(StockLighttpdAsWebServerAccount, AnUploadedPictureIsServedByTheWebServer) {
    plat::AccountIdentity service;
    ASSERT_TRUE(plat::LookUpAccount(plat::kDefaultServiceAccount, service));
    gid_t web = 0;
    ASSERT_TRUE(plat::LookUpGroup("www-data", web));
    const std::string avatar = GuideExampleTemplate("avatar");
    ASSERT_THAT(avatar, HasSubstr("ACTION=\"UPLOAD\"")) << "the guide has no avatar example";
    site_.WriteDocument("avatar.tsm", avatar);
    const std::string uploads = site_.document_root() + "/uploads";
    std::vector<std::string> readme = ReadmeUploadsFolderCommand();
    ASSERT_FALSE(readme.empty()) << "the README has no install -d line for an uploads folder";
    for (std::string& word : readme) word = Replaced(word, "/var/www/html", site_.document_root());
    ASSERT_EQ(readme.back(), uploads);
    readme.front() = "/usr/bin/" + readme.front();

    const std::string picture = std::string("\x89PNG\r\n\x1a\n", 8) + "avatar picture bytes";
    const std::string boundary = "----TessaroAvatar7";
    const std::string body = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"picture\"; filename=\"avatar.png\"\r\n"
                             "Content-Type: image/png\r\n\r\n" +
                             picture + "\r\n--" + boundary + "--\r\n";
    const struct {
        const char* how;
        std::function<void()> make;
        unsigned mode;
        gid_t group;
    } folders[] = {
        {"as the README says", [&] { ASSERT_EQ(e2e::RunProgram(readme, {}), 0); }, 0640, web},
        {"the service account's, open to all",
         [&] {
             fs::create_directory(uploads);
             ASSERT_EQ(::chmod(uploads.c_str(), 0755), 0);
             ASSERT_EQ(::chown(uploads.c_str(), service.uid, service.gid), 0);
         },
         0644, service.gid},
    };
    for (const auto& folder : folders) {
        SCOPED_TRACE(folder.how);
        fs::remove_all(uploads);
        folder.make();
        auto posted = e2e::HttpRequest(port_, "POST", "/avatar.tsm",
                                       {"Content-Type: multipart/form-data; boundary=" + boundary}, body);
        ASSERT_EQ(posted.status, 200) << posted.body << ErrorLog();
        EXPECT_THAT(posted.body, HasSubstr("<IMG SRC=\"uploads/avatar%2Epng\">"));
        auto served = e2e::HttpGet(port_, "/uploads/avatar%2Epng");
        EXPECT_EQ(served.status, 200) << ErrorLog();
        EXPECT_EQ(served.body, picture);
        struct stat st {};
        ASSERT_EQ(::stat((uploads + "/avatar.png").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, service.uid);
        EXPECT_EQ(st.st_gid, folder.group);
        EXPECT_EQ(st.st_mode & 07777, folder.mode);
    }
}

// Where the gateway may not reach the engine for want of rights, the web server's log says
// which socket and which account, in words; the page says only that it could not connect.
TEST(GatewayAsWebServerAccount, SaysWhichSocketAndWhichAccountItMayNotReach) {
    REQUIRE_OR_SKIP(::geteuid() == 0, "the web server's account is taken on by root only");
    plat::AccountIdentity web;
    REQUIRE_OR_SKIP(plat::LookUpAccount("www-data", web), "there is no www-data account");
    e2e::Site site;
    ASSERT_TRUE(site.InstallEngine());
    ASSERT_EQ(e2e::RunProgram({site.home() + "/bin/tsscm", "start", kService, "--wait", "30"}), 0);
    const std::string folder = site.home() + "/run/PIPE/Tessaro";
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);  // the group no longer passes
    const std::string out = site.home() + "/web/page.out";
    EXPECT_EQ(e2e::RunProgram({"/usr/sbin/runuser", "-u", "www-data", "--", site.home() + "/bin/ksml"},
                              {{"REQUEST_METHOD", "GET"}, {"SCRIPT_NAME", "/x.tsm"}}, out),
              0);
    // Standard error (the web server's log) and the page came into one file: ksml's lines first.
    std::string said, page;
    std::istringstream lines(ReadFileText(out));
    for (std::string line; std::getline(lines, line);) (line.rfind("ksml: ", 0) == 0 ? said : page) += line + "\n";
    EXPECT_THAT(said, HasSubstr("The gateway runs as the account 'www-data', which may not connect to the engine's "
                                "request socket " +
                                folder + "/StubToServer20"))
        << said;
    EXPECT_THAT(page, HasSubstr("An error occurred while attempting to establish a connection to the service.<P> <P>"
                                "Windows NT error number 5 occurred (access is denied)"))
        << page;
    EXPECT_EQ(page.find("www-data"), std::string::npos) << page;
    EXPECT_EQ(page.find(site.home()), std::string::npos) << page;
    ::chmod(folder.c_str(), 02710);
    e2e::RunProgram({site.home() + "/bin/tsscm", "stop", kService, "--wait", "15"});
}

}  // namespace

// Every entry of the runtime root scripts/install made, held against the one table the
// installation places it by: no entry root acts on may be changed by the service account,
// nothing with credentials may be read by the web server's group, and bin/ and lib/ hold only
// the programs and libraries the README names (no test library, no sample).
TEST_F(StockLighttpdAsWebServerAccount, EveryEntryOfTheRootIsWhatTheTableSays) {
    ExpectPage("x.tsm");
    const std::string root = site_.home();
    // What the test itself keeps beside the root's entries: its outputs, the site's documents.
    e2e::ExpectRootIsWhatTheTableSays(root, {"install.out", "docs"});
    // The web server's account reads none of the credentials, the store, data, logs or mail.
    for (const char* path : {"odbc/odbc.ini", "odbc/odbcinst.ini", "state/registry.db", "log", "data", "Mail"}) {
        EXPECT_NE(e2e::RunProgram({"/usr/sbin/runuser", "-u", "www-data", "--", "/usr/bin/test", "-r",
                                   root + "/" + path + (fs::is_directory(root + "/" + path) ? "/." : "")}),
                  0)
            << path;
    }
    // The service's ODBC files are made when the installer names none of its own.
    EXPECT_THAT(installed_, HasSubstr("Made " + root + "/odbc/odbc.ini"));
}

// Started through the starter by the web server's account with small limits, a low priority
// and ignored signals, the engine runs with what it gets when root starts it.
TEST_F(StockLighttpdAsWebServerAccount, TheStarterStartsTheServiceAsInstalledWhateverTheCaller) {
    const std::map<std::string, std::string> env{{"TESSARO_HOME", site_.home()}};
    auto facts = [](pid_t pid) {
        std::string limits = ReadFileText("/proc/" + std::to_string(pid) + "/limits");
        std::string status = ReadFileText("/proc/" + std::to_string(pid) + "/status");
        std::string stat = ReadFileText("/proc/" + std::to_string(pid) + "/stat");
        std::string signals;
        std::istringstream lines(status);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("SigIgn", 0) == 0 || line.rfind("SigBlk", 0) == 0) signals += line + "\n";
        // The nice value is the 19th field of stat, after the name in parentheses.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 19 && fields >> field; ++i) {
        }
        return limits + signals + "nice " + field;
    };
    auto restart = [&](const std::vector<std::string>& start) {
        e2e::RunProgram({Program("tsscm"), "stop", kService, "--wait", "15"}, env);
        EXPECT_EQ(e2e::RunProgram(start, env, site_.home() + "/start.out"), 0) << ReadFileText(site_.home() + "/start.out");
        // The engine sets up its signals before it reports that it runs, and its limits and
        // priority are set before that.
        EXPECT_TRUE(WaitUntil([&] { return site_.EngineState() == plat::SERVICE_RUNNING; }));
        return site_.EnginePid();
    };
    const std::string byRoot = facts(restart({Program("tsscm"), "start", kService, "--wait", "30"}));
    const std::string hostile = "ulimit -S -n 20; ulimit -S -v 400000; ulimit -S -s 1024; renice -n 19 -p $$ >/dev/null; "
                                "trap '' TERM HUP INT USR1 PIPE; exec " + Program("tsstart") + " '" + kService + "'";
    const pid_t pid = restart({"/usr/sbin/runuser", "-u", "www-data", "--", "/bin/sh", "-c", hostile});
    EXPECT_EQ(facts(pid), byRoot);
    EXPECT_THAT(facts(pid), HasSubstr("nice 0"));
    ExpectEngineAccount();
    ExpectPage("x.tsm");
}

namespace {

// The connections waiting for the engine to accept them on its request socket: those /proc
// lists under the socket's name (the one the engine bound it under, beside the path it then
// took) that are still connecting.
int QueuedConnections(const std::string& socket) {
    std::istringstream lines(ReadFileText("/proc/net/unix"));
    int queued = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, inode, path;
        if (fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> path &&
            path.rfind(socket, 0) == 0 && state == "02")
            ++queued;
    }
    return queued;
}

// True once every thread of the process has stopped (a thread that was running when the
// stop came may still take a connection until it has).
bool EveryThreadStopped(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    int threads = 0;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        const std::string stat = ReadFileText(task.path().string() + "/stat");
        const std::size_t nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos || nameEnd + 2 >= stat.size() || stat[nameEnd + 2] != 'T') return false;
        ++threads;
    }
    return threads > 0;
}

}  // namespace

// Where /proc is mounted hidepid=2 for the web server, the gateway sees no process of the
// engine's: a process of another account that has come to hold a killed engine's id is not
// taken for it. What only the running engine holds tells the web server's account that it runs,
// and that it no longer does; the next request starts it.
TEST_F(StockLighttpdAsWebServerAccount, AnotherAccountsProcessHoldingAKilledEnginesIdIsNotTakenForItWhereProcIsHidden) {
    RestartLighttpdWhereProcIsHidden();
    ExpectPage("x.tsm");
    EXPECT_THAT(QueryAsWebServer(), HasSubstr("STATE: 4 RUNNING"));
    // nobody's process holds the id the status names (as the account could write it, and as
    // the id of the killed engine comes to be another's).
    const tessaro::test::AccountProcess other("nobody");
    ASSERT_NO_FATAL_FAILURE(KillTheEngineAndGiveItsIdTo(other.pid(), /*keepLifeFifo=*/true));
    const std::string said = QueryAsWebServer();
    EXPECT_THAT(said, HasSubstr("STATE: 1 STOPPED")) << said;
    EXPECT_THAT(said, HasSubstr("WIN32_EXIT_CODE: 1067 (the process terminated unexpectedly)")) << said;
    ExpectPage("x.tsm");
    EXPECT_NE(ExpectEngineAccount(), other.pid());
    EXPECT_THAT(QueryAsWebServer(), HasSubstr("STATE: 4 RUNNING"));
}

// Where the web server's gateway cannot tell whether the service lives (its process hidden,
// in a service folder an earlier version left without the life FIFO), it does not trust the
// record: another account's process holding the killed engine's id passes for RUNNING to it,
// and the gateway asks the starter, which starts the engine, and the visitor gets the page.
TEST_F(StockLighttpdAsWebServerAccount, WhereTheGatewayCannotTellWhetherTheServiceLivesItAsksTheStarter) {
    RestartLighttpdWhereProcIsHidden();
    ExpectPage("x.tsm");
    const tessaro::test::AccountProcess other("nobody");
    ASSERT_NO_FATAL_FAILURE(KillTheEngineAndGiveItsIdTo(other.pid(), /*keepLifeFifo=*/false));
    // The record's word, all the web server's account can be told.
    EXPECT_THAT(QueryAsWebServer(), HasSubstr("STATE: 4 RUNNING"));
    ExpectPage("x.tsm");
    EXPECT_NE(ExpectEngineAccount(), other.pid());
}

// A killed engine is told from a stopped one: it reads as ended unexpectedly (1067), and the
// start that follows writes a line saying so into the engine's log; a stop leaves neither.
TEST_F(StockLighttpdAsWebServerAccount, AKilledEngineIsToldFromAStoppedOne) {
    const std::string unexpected = "terminated unexpectedly";
    auto serverLog = [&] { return ReadFileText(site_.home() + "/log/SERVER.LOG"); };
    ExpectPage("x.tsm");
    const pid_t first = ExpectEngineAccount();
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([&] { return !e2e::ProcessRunning(first); }));
    std::string said = Query();
    EXPECT_THAT(said, HasSubstr("STATE: 1 STOPPED"));
    EXPECT_THAT(said, HasSubstr("WIN32_EXIT_CODE: 1067 (the process terminated unexpectedly)")) << said;
    EXPECT_THAT(serverLog(), Not(HasSubstr(unexpected)));

    ExpectPage("x.tsm");
    const pid_t second = ExpectEngineAccount();
    EXPECT_THAT(serverLog(), ::testing::ContainsRegex(
                                 "\"Error\",\"TID=[0-9]+\",\"[0-9/]+\",\"[0-9:]+\",\"The service 'Brendlow Tessaro "
                                 "2\\.0' terminated unexpectedly before this start: its process " +
                                 std::to_string(first) +
                                 " ended without being asked to stop\\. Windows NT error number 1067 occurred\\.\"\n"))
        << serverLog();
    EXPECT_THAT(Query(), HasSubstr("WIN32_EXIT_CODE: 0\n"));

    ASSERT_EQ(e2e::RunProgram({Program("tsscm"), "stop", kService, "--wait", "15"}, {{"TESSARO_HOME", site_.home()}}),
              0);
    said = Query();
    EXPECT_THAT(said, HasSubstr("STATE: 1 STOPPED"));
    EXPECT_THAT(said, HasSubstr("WIN32_EXIT_CODE: 0\n")) << said;
    ExpectPage("x.tsm");
    EXPECT_NE(ExpectEngineAccount(), second);
    EXPECT_EQ(tessaro::test::CountOf(serverLog(), unexpected), 1u) << serverLog();
}

// Requests waiting to be taken by an engine that is killed meanwhile (its queue of connections
// reset as it goes) wait for the engine started anew and get their pages.
TEST_F(StockLighttpdAsWebServerAccount, RequestsWaitingForAKilledEngineGetTheirPagesFromTheNextOne) {
    ExpectPage("x.tsm");
    const pid_t engine = ExpectEngineAccount();
    const std::string socket = site_.home() + "/run/PIPE/Tessaro/StubToServer20";
    // Stopped, it accepts no connection: the requests that come wait in its queue.
    ASSERT_EQ(::kill(engine, SIGSTOP), 0);
    ASSERT_TRUE(WaitUntil([&] { return EveryThreadStopped(engine); }));
    constexpr int kVisitors = 8;
    std::vector<e2e::HttpResponse> pages(kVisitors);
    std::vector<std::thread> visitors;
    for (int i = 0; i < kVisitors; ++i) visitors.emplace_back([&, i] { pages[i] = e2e::HttpGet(port_, "/x.tsm"); });
    const bool queued = WaitUntil([&] { return QueuedConnections(socket) >= kVisitors; });
    ::kill(engine, SIGKILL);
    for (std::thread& visitor : visitors) visitor.join();
    ASSERT_TRUE(queued) << QueuedConnections(socket) << " connections waited\n" << ErrorLog();
    for (const e2e::HttpResponse& page : pages) {
        EXPECT_EQ(page.status, 200) << page.body << ErrorLog() << ProgramsLog();
        EXPECT_EQ(page.body, "KSML ran x.tsm");
    }
    EXPECT_NE(ExpectEngineAccount(), engine);
    EXPECT_THAT(ProgramsLog(), Not(HasSubstr("Server busy")));
}
