// The whole road: browser -> lighttpd -> ksml -> tsengine and back, with the engine's
// diagnostic echo page (action=Echo) answering.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <sys/stat.h>
#include <thread>

#include "child_process.h"
#include "e2e_site.h"
#include "platform/service/service_manager.h"
#include "tests/common/ci_require.h"
#include "tests/common/file_text.h"
#include "tests/common/service_account_home.h"
#include "tests/common/temp_home.h"
#include "tests/common/text_matchers.h"
#include "tests/common/wait_until.h"

namespace {

namespace plat = tessaro::platform;
using namespace std::string_literals;

using tessaro::test::ContainsText;
using ::testing::HasSubstr;
using ::testing::Not;

// Printable bytes the echo page shows as they are.
std::string TextData(size_t size) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
    std::mt19937 random(7);
    std::string data(size, ' ');
    for (char& c : data) c = kChars[random() % (sizeof kChars - 1)];
    return data;
}

std::string MultipartText(const std::string& field, const std::string& data, std::string* contentType) {
    std::string body = e2e::MultipartFileBody(field, "notes.txt", data, contentType);
    // Declared as text so that the engine hands the file's text over as the field's value.
    size_t at = body.find("application/octet-stream");
    return body.replace(at, std::string("application/octet-stream").size(), "text/plain");
}

class EngineThroughWebServer : public ::testing::TestWithParam<e2e::Road> {
protected:
    void SetUp() override { ASSERT_TRUE(e2e::Site::SetSetting("Debug", "EchoPage", "1")); }
    void InstallEngine() { ASSERT_TRUE(site.InstallEngine()); }

    e2e::Site site{GetParam()};
};
INSTANTIATE_ON_ROADS(EngineThroughWebServer);

// On the desktop road alone: the desktop engine, without the service, which the production
// road never runs.
class DesktopEngineThroughWebServer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(e2e::Site::SetSetting("Debug", "EchoPage", "1")); }
    void InstallEngine() { ASSERT_TRUE(site.InstallEngine()); }

    e2e::Site site;
};

TEST_P(EngineThroughWebServer, FirstRequestStartsTheEngineAndTheNextUsesTheSameProcess) {
    InstallEngine();
    ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
    auto first = site.Get("/x.tsm?action=Echo&a=1");
    ASSERT_EQ(first.status, 200) << first.error << site.WebServerLog();
    EXPECT_EQ(first.body.substr(0, 5), "ECHO\n") << first.body;
    EXPECT_THAT(first.body, HasSubstr("URL:A=1\n"));
    EXPECT_THAT(first.body, HasSubstr("CGI:SCRIPT_NAME=/x.tsm\n"));
    EXPECT_THAT(first.body, HasSubstr("CGI:TS_TEMPLATE_PATH=\n"));
    EXPECT_EQ(site.EngineState(), plat::SERVICE_RUNNING);
    pid_t engine = site.EnginePid();
    ASSERT_GT(engine, 0);

    auto second = site.Get("/sub/z.tsm?action=Echo&b=2");
    ASSERT_EQ(second.status, 200) << second.error;
    EXPECT_THAT(second.body, HasSubstr("URL:B=2\n"));
    EXPECT_EQ(site.EnginePid(), engine);
    EXPECT_TRUE(e2e::ProcessRunning(engine));
    // Nothing went wrong on the way, not even a first attempt.
    EXPECT_THAT(site.GatewayLog(), Not(HasSubstr("\"Error\"")))
        << site.GatewayLog() << site.ReadHomeFile("log/SERVER.LOG");
}

// As the README says: a stopped service comes back at the next request, so a site is taken
// down by removing the service, and brought up again by installing and starting it.
TEST_P(EngineThroughWebServer, AStoppedEngineComesBackAndARemovedOneKeepsTheSiteDown) {
    InstallEngine();
    ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
    ASSERT_EQ(site.Get("/x.tsm?action=Echo").status, 200);
    const std::string service = "Brendlow Tessaro 2.0";
    ASSERT_EQ(e2e::RunProgram({site.Program("tsscm"), "stop", service, "--wait", "15"}), 0);
    EXPECT_EQ(site.EngineState(), plat::SERVICE_STOPPED);
    auto back = site.Get("/x.tsm?action=Echo");
    EXPECT_EQ(back.status, 200) << back.body;
    EXPECT_EQ(site.EngineState(), plat::SERVICE_RUNNING);

    const pid_t removed = site.EnginePid();
    ASSERT_EQ(e2e::RunProgram({site.Program("tsengine"), "-REMOVE"}), 0);
    EXPECT_TRUE(tessaro::test::WaitUntil([&] { return !e2e::ProcessRunning(removed); }));
    // Taken down, the site is unavailable, not broken.
    auto down = site.Get("/x.tsm?action=Echo");
    EXPECT_EQ(down.status, 503) << down.body;
    EXPECT_THAT(down.body, HasSubstr("Windows NT error number 1060 occurred (the service does not exist)."));
    EXPECT_EQ(site.Get("/x.tsm?action=Echo").status, 503);

    ASSERT_EQ(e2e::RunProgram({site.Program("tsengine"), "-INSTALL"}), 0);
    ASSERT_EQ(e2e::RunProgram({site.Program("tsscm"), "start", service, "--wait", "30"}), 0);
    auto up = site.Get("/x.tsm?action=Echo");
    EXPECT_EQ(up.status, 200) << up.body << site.GatewayLog() << site.ReadHomeFile("log/SERVER.LOG");
}

TEST_P(EngineThroughWebServer, SeveralFirstRequestsAtOnceAllGetTheEnginesPage) {
    InstallEngine();
    ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
    std::vector<std::future<e2e::HttpResponse>> requests;
    for (int i = 0; i < 6; ++i)
        requests.push_back(std::async(std::launch::async,
                                      [this, i] { return site.Get("/x.tsm?action=Echo&n=" + std::to_string(i)); }));
    for (int i = 0; i < 6; ++i) {
        auto response = requests[static_cast<size_t>(i)].get();
        EXPECT_EQ(response.status, 200) << response.error;
        EXPECT_THAT(response.body, HasSubstr("URL:N=" + std::to_string(i) + "\n"));
    }
    EXPECT_EQ(site.EngineState(), plat::SERVICE_RUNNING);
}

TEST_P(EngineThroughWebServer, FiveMegabyteUploadReachesTheEngineWhole) {
    InstallEngine();
    ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
    std::string data = TextData(5 * 1024 * 1024);
    std::string contentType;
    std::string body = MultipartText("NOTES", data, &contentType);
    auto response =
        e2e::HttpRequest(site.port(), "POST", "/up.tsm?action=Echo", {"Content-Type: " + contentType}, body);
    ASSERT_EQ(response.status, 200) << response.error << site.WebServerLog();
    EXPECT_THAT(response.body, HasSubstr("\nFORM:NOTES=" + data + "\n")) << response.body.substr(0, 300);
    EXPECT_THAT(response.body, HasSubstr("\nCGI:CONTENT_LENGTH=" + std::to_string(body.size()) + "\n"));
    EXPECT_THAT(site.GatewayLog(), Not(HasSubstr("\"Error\"")))
        << site.GatewayLog() << site.ReadHomeFile("log/SERVER.LOG");
}

TEST_P(EngineThroughWebServer, RedirectFromTheEngineKeepsItsCookie) {
    InstallEngine();
    ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
    auto response = site.Get("/x.tsm?action=Echo&header=Set-Cookie:%20TSID%3D42&redirect=http://127.0.0.1/next.tsm");
    EXPECT_EQ(response.status, 302) << response.error << response.headers << response.body;
    EXPECT_EQ(response.Header("Location"), "http://127.0.0.1/next.tsm");
    EXPECT_EQ(response.Header("Set-Cookie"), "TSID=42");
}

TEST_P(EngineThroughWebServer, RequestOverTheLimitGetsTheBusyPage) {
    ASSERT_TRUE(e2e::Site::SetSetting("Server", "MaxRequests", "1"));
    ASSERT_TRUE(e2e::Site::SetSetting("Server", "MaxSeconds", "1"));
    InstallEngine();
    ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
    ASSERT_EQ(site.Get("/x.tsm?action=Echo").status, 200);  // the engine is up
    // Two at once, each holding the one permit for 6 s: whichever came second waited past
    // MaxSeconds and was dropped, however long the other took to arrive.
    auto first = std::async(std::launch::async, [this] { return site.Get("/x.tsm?action=Echo&sleep=6000&n=1"); });
    auto second = site.Get("/x.tsm?action=Echo&sleep=6000&n=2");
    auto other = first.get();
    int busy = ContainsText(other.body, "Server busy or unable to fulfill request") +
               ContainsText(second.body, "Server busy or unable to fulfill request");
    EXPECT_EQ(busy, 1) << other.body << "\n----\n" << second.body;
    EXPECT_THAT(site.ReadHomeFile("log/SERVER.LOG"),
                HasSubstr("Timed out while waiting for thread semaphore (1 requests are active)"));
}

TEST_F(DesktopEngineThroughWebServer, Windows95RoadOnBothSides) {
    // Started by root, the desktop engine serves only from a root its account owns.
    tessaro::test::GiveHomeToServiceAccount(site.home());
    e2e::BackgroundProgram engine({e2e::BuiltProgram("tsengine"), "-desktop"}, {{"TESSARO_WIN95", "1"}},
                                  site.home() + "/log/desktop.out");
    const std::string window = site.home() + "/run/WND/class/TessaroWClass20";
    struct stat st {};
    tessaro::test::WaitUntil([&] { return ::stat(window.c_str(), &st) == 0 || !engine.Alive(); });
    ASSERT_TRUE(engine.Alive());
    ASSERT_TRUE(site.StartWebServer({{"TESSARO_WIN95", "1"}})) << site.WebServerLog();

    auto get = site.Get("/x.tsm?action=Echo&a=95");
    ASSERT_EQ(get.status, 200) << get.error << site.WebServerLog();
    EXPECT_THAT(get.body, HasSubstr("URL:A=95\n"));
    EXPECT_THAT(get.body, HasSubstr("CGI:TESSARO_WIN95=1\n"));

    std::string data = TextData(5 * 1024 * 1024);
    std::string contentType;
    std::string body = MultipartText("NOTES", data, &contentType);
    auto upload = e2e::HttpRequest(site.port(), "POST", "/up.tsm?action=Echo", {"Content-Type: " + contentType}, body);
    ASSERT_EQ(upload.status, 200) << upload.error;
    EXPECT_THAT(upload.body, HasSubstr("\nFORM:NOTES=" + data + "\n")) << upload.body.substr(0, 300);

    auto redirect = site.Get("/x.tsm?action=Echo&header=Set-Cookie:%20W%3D1&redirect=http://127.0.0.1/w.tsm");
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.Header("Set-Cookie"), "W=1");
    EXPECT_EQ(engine.Stop(), 0);
}

// Where the engine cannot read its own program's path (no /proc here: a mount namespace of the
// test's own hides it), -INSTALL says so with the system's number and makes nothing: it would
// otherwise copy whatever the working folder holds.
TEST(EngineInstall, AnInstallThatCannotFindItsOwnProgramSaysSoAndMakesNothing) {
    REQUIRE_OR_SKIP(::geteuid() == 0, "hiding /proc from one program needs root, as the tests run here and in CI");
    tessaro::test::TempHome home;
    const std::string root = home.path();
    const std::string output = root + ".out";
    std::filesystem::remove_all(root);  // whatever the install would make shows
    const int status = e2e::RunProgram({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                        "mount -t tmpfs none /proc || exit 90; exec \"$0\" -INSTALL",
                                        e2e::BuiltProgram("tsengine")},
                                       {{"TESSARO_HOME", root}}, output);
    const std::string said = tessaro::test::ReadFileText(output);
    std::filesystem::remove(output);
    EXPECT_EQ(status, 1) << said;
    EXPECT_THAT(said, HasSubstr("Error attempting to install the service: Error attempting to determine module file "
                                "name (Windows NT error number 2)"));
    EXPECT_FALSE(std::filesystem::exists(root)) << "the install made " << root;
}

}  // namespace
