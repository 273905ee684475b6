// What a template nests (output sections, included files) is bounded: past the bound the
// page is an error page and the engine goes on serving, through the whole road
// (lighttpd -> ksml -> tsengine).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include "e2e_odbc.h"
#include "site_test.h"
#include "tests/common/ci_require.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kDsn = "e2e_nesting";

// A line "Name:   1234 kB" of /proc/<pid>/status, in bytes (0 when missing).
std::size_t ProcStatusBytes(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0) return std::stoul(line.substr(name.size() + 1)) * 1024;
    return 0;
}

class NestingBoundsThroughWebServer : public e2e::SiteTest {
protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(e2e::SQLiteOdbcDriverInstalled(), "SQLite ODBC driver not installed");
        odbc_.emplace(site.home(), kDsn, site.home() + "/data/nesting.db");
        ASSERT_TRUE(site.InstallEngine());
        ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
    }

    // depth sections inside each other over a query of two groups; the innermost shows the group.
    static std::string NestedSections(int depth) {
        std::string page = "<TSQUERY NAME=\"q\" DATASOURCE=\"" + std::string(kDsn) +
                           "\">SELECT 'a' AS g UNION ALL SELECT 'b'</TSQUERY><TSOUTPUT QUERY=\"q\" GROUP=\"g\">";
        for (int i = 2; i < depth; ++i) page += "<TSOUTPUT GROUP=\"g\">";
        page += "<TSOUTPUT>[#g#]";
        for (int i = 0; i < depth; ++i) page += "</TSOUTPUT>";
        return page + "done";
    }

    std::optional<e2e::SQLiteDataSource> odbc_;
};

TEST_F(NestingBoundsThroughWebServer, OutputSectionsDeeperThanTheBoundAreAnErrorPage) {
    auto bounded = Page("bounded.tsm", NestedSections(1000));
    ASSERT_EQ(bounded.status, 200) << bounded.error << bounded.body.substr(0, 500);
    EXPECT_EQ(bounded.body, "[a][b]done");

    const pid_t engine = site.EnginePid();
    for (int depth : {1001, 15000}) {
        auto deeper = Page("deeper.tsm", NestedSections(depth));
        ASSERT_EQ(deeper.status, 500) << depth << deeper.error;
        EXPECT_THAT(deeper.body, HasSubstr("An error occurred while attempting to process a TSOUTPUT tag."))
            << deeper.body.substr(0, 500);
        EXPECT_THAT(deeper.body, HasSubstr("would be nested inside 1000 other sections")) << deeper.body.substr(0, 500);
        EXPECT_THAT(deeper.body, Not(HasSubstr("[a]")));
    }
    // The same engine answers the next request.
    EXPECT_EQ(site.Get("/bounded.tsm").body, "[a][b]done");
    EXPECT_EQ(site.EnginePid(), engine);
}

// Sections nested twenty times deeper than the bound, in a file small enough to be lexed ahead
// of its parse: the page is the same error page, at once, well within the page's time limit
// and without memory growing with the square of the depth; the engine serves on.
TEST_F(NestingBoundsThroughWebServer, SectionsFarDeeperThanTheBoundEndAtOnceWithinThePagesLimit) {
    constexpr int kDepth = 20000;
    std::string page = "<TSQUERY NAME=\"q\" DATASOURCE=\"" + std::string(kDsn) +
                       "\">SELECT 'a' AS g</TSQUERY><TSOUTPUT QUERY=\"q\" GROUP=\"g\">";
    for (int i = 1; i < kDepth; ++i) page += "<TSOUTPUT>";
    page += "[#g#]";
    for (int i = 0; i < kDepth; ++i) page += "</TSOUTPUT>";
    site.WriteDocument("deep.tsm", page);
    site.WriteDocument("plain.tsm", "plain");
    ASSERT_EQ(site.Get("/plain.tsm").body, "plain");
    const pid_t engine = site.EnginePid();
    const std::size_t peakBefore = ProcStatusBytes(engine, "VmHWM");
    ASSERT_GT(peakBefore, 0u);
    // Asked twice: lexed the first time, from the lexed form kept the second.
    for (int request = 1; request <= 2; ++request) {
        SCOPED_TRACE(request);
        const auto start = std::chrono::steady_clock::now();
        auto deep = site.Get("/deep.tsm?RequestTimeout=1");
        const auto took = e2e::Since(start);
        ASSERT_EQ(deep.status, 500) << deep.error;
        EXPECT_THAT(deep.body, HasSubstr("would be nested inside 1000 other sections")) << deep.body.substr(0, 500);
        EXPECT_THAT(deep.body, Not(HasSubstr("[a]")));
        // The limit, and time for a sanitizer build to write the error page.
        EXPECT_LT(took.count(), 1000 + 4000);
    }
    const std::size_t peakAfter = ProcStatusBytes(engine, "VmHWM");
    EXPECT_LT(peakAfter - peakBefore, std::size_t{200} << 20)
        << "peak " << (peakAfter >> 20) << " MB, before " << (peakBefore >> 20) << " MB";
    EXPECT_EQ(site.Get("/plain.tsm").body, "plain");
    EXPECT_EQ(site.EnginePid(), engine);
}

TEST_F(NestingBoundsThroughWebServer, IncludesDeeperThanTheBoundAreAnErrorPage) {
    for (int i = 0; i < 100; ++i)
        site.WriteDocument("inc" + std::to_string(i) + ".tsm",
                           "<TSINCLUDE TEMPLATE=\"inc" + std::to_string(i + 1) + ".tsm\">");
    site.WriteDocument("inc100.tsm", "leaf");
    auto bounded = site.Get("/inc1.tsm");
    ASSERT_EQ(bounded.status, 200) << bounded.error << bounded.body.substr(0, 500);
    EXPECT_EQ(bounded.body, "leaf");
    auto deeper = site.Get("/inc0.tsm");
    ASSERT_EQ(deeper.status, 500) << deeper.error;
    EXPECT_THAT(deeper.body, HasSubstr("Template file includes nested too deeply.")) << deeper.body.substr(0, 500);
    EXPECT_EQ(site.Get("/inc1.tsm").body, "leaf");
}

}  // namespace
