// What the engine keeps of a template, of its folders' listings and of where no Application.tsm
// lies follows the mount table: a file or folder mounted over a kept one, or unmounted from
// under it, is served as it now is by the next request. The engine runs in a mount namespace
// of its own, where the test mounts; the oracle is the text of the files the mounts show.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "child_process.h"
#include "e2e_site.h"
#include "tests/common/ci_require.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_home.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kEngineService = "Brendlow Tessaro 2.0";

class MountsUnderTheEngine : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(::geteuid() == 0, "mounts are made by root only");
        ASSERT_TRUE(site.InstallEngine());
        // The templates lie outside the runtime root, as a site's do (/var/www): the engine
        // keeps only what it may watch every folder on the way to, and the root lets the
        // service account pass, not list. The web server still finds each page in its own
        // document root (a copy that says so).
        ASSERT_EQ(::chmod(templates_.path().c_str(), 0755), 0);
        ASSERT_TRUE(e2e::Site::SetSetting("Templates", "/", templates_.path()));
        // Started before any request, so that it runs among mounts of its own.
        ASSERT_EQ(e2e::RunProgram({"/usr/bin/unshare", "--mount", "--propagation", "private",
                                   e2e::BuiltProgram("tsscm"), "start", kEngineService, "--wait", "30"}),
                  0);
        engine_ = site.EnginePid();
        ASSERT_GT(engine_, 0);
        std::error_code ec;
        ASSERT_NE(fs::read_symlink("/proc/" + std::to_string(engine_) + "/ns/mnt", ec),
                  fs::read_symlink("/proc/self/ns/mnt"))
            << "the engine shares the test's mounts";
        ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
    }

    // A template of the site (folders made on the way).
    void WriteTemplate(const std::string& relative, const std::string& text) {
        const fs::path path = templates_.path() + "/" + relative;
        fs::create_directories(path.parent_path());
        tessaro::test::WriteFileText(path.string(), text);
        site.WriteDocument(relative, "[the web server's copy]");
    }

    // Runs a mount command (mount, umount) among the engine's mounts; true when it succeeded.
    bool InEngineMounts(const std::vector<std::string>& command) const {
        std::vector<std::string> argv = {"/usr/bin/nsenter", "--target", std::to_string(engine_), "--mount", "--"};
        argv.insert(argv.end(), command.begin(), command.end());
        return e2e::RunProgram(argv) == 0;
    }

    // The page's text, "" (and a failure) when it did not come.
    std::string Page(const std::string& target) {
        const e2e::HttpResponse page = site.Get(target);
        EXPECT_EQ(page.status, 200) << target << " " << page.error << page.body << site.WebServerLog();
        return page.body;
    }

    tessaro::test::TempFolder templates_{"tsmounts"};  // gone after the site, and its engine, are
    e2e::Site site;
    pid_t engine_ = -1;
};

// Each case: its page served twice (read, then answered from what was kept), a mount or an
// unmount, and the next request.
TEST_F(MountsUnderTheEngine, TheNextRequestServesWhatTheMountsShow) {
    const std::string t = templates_.path();
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> templates;
        std::vector<std::string> before;  // mounted before the first request
        std::vector<std::string> change;
        const char* page;
        const char* served;  // before the change
        const char* then;    // after it
    } cases[] = {
        {"another file bound over a kept template",
         {{"one/page.tsm", "[old]"}, {"one-alt/page.tsm", "[new]"}},
         {},
         {"/usr/bin/mount", "--bind", t + "/one-alt/page.tsm", t + "/one/page.tsm"},
         "/one/page.tsm",
         "[old]",
         "[new]"},
        {"a bound folder unmounted",
         {{"two/page.tsm", "[under]"}, {"two-alt/page.tsm", "[mounted]"}},
         {"/usr/bin/mount", "--bind", t + "/two-alt", t + "/two"},
         {"/usr/bin/umount", t + "/two"},
         "/two/page.tsm",
         "[mounted]",
         "[under]"},
        // A site whose Application.tsm checks a login, mounted into place with its pages.
        {"an Application.tsm that comes with a mount",
         {{"three/page.tsm", "[page]"}, {"three-alt/page.tsm", "[page]"}, {"three-alt/Application.tsm", "[login]"}},
         {},
         {"/usr/bin/mount", "--bind", t + "/three-alt", t + "/three"},
         "/three/page.tsm",
         "[page]",
         "[login][page]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [file, text] : c.templates) WriteTemplate(file, text);
        if (!c.before.empty()) {
            ASSERT_TRUE(InEngineMounts(c.before));
        }
        EXPECT_EQ(Page(c.page), c.served);
        EXPECT_EQ(Page(c.page), c.served);
        ASSERT_TRUE(InEngineMounts(c.change));
        EXPECT_EQ(Page(c.page), c.then);
        EXPECT_EQ(Page(c.page), c.then);
    }
    EXPECT_EQ(site.EnginePid(), engine_) << "the engine was started again, outside the mounts";
}

}  // namespace
