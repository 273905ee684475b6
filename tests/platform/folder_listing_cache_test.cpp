// The folder listings behind case-insensitive names are kept between lookups; every change
// to a folder must still be seen by the next lookup, whether the listing was kept or not.
#include <atomic>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ascii_text.h"
#include "platform/folder_listing_cache.h"
#include "platform/path_util.h"
#include "platform/request_looked_reports.h"
#include "platform/system_calls.h"
#include "tests/common/nobody_child.h"
#include "tests/common/request_looks.h"
#include "tests/common/temp_home.h"
#include "tests/common/wait_until.h"

using namespace tessaro::platform;
namespace fs = std::filesystem;
using tessaro::test::kChildPipeFailed;
using tessaro::test::kNoAccountToBecome;
using tessaro::test::RequestLooks;
using tessaro::test::RunNobodyChild;
using tessaro::test::WaitUntil;

namespace {

class FolderListingCacheTest : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        ClearFolderListings();
    }
};

struct Change {
    const char* what;
    void (*apply)(const std::string& docs);
    const char* lookup;    // in SITE<n>/DOCS, upper-cased as the engine asks
    const char* expected;  // the name found in Site<n>/Docs
};

const Change kChanges[] = {
    {"added", [](const std::string& d) { std::ofstream(d + "/Added.tsm") << "y"; }, "ADDED.TSM", "Added.tsm"},
    {"renamed", [](const std::string& d) { fs::rename(d + "/Page.tsm", d + "/Renamed.tsm"); }, "RENAMED.TSM",
     "Renamed.tsm"},
    {"removed", [](const std::string& d) { fs::remove(d + "/Page.tsm"); }, "PAGE.TSM", "PAGE.TSM"},
    {"case changed", [](const std::string& d) { fs::rename(d + "/Page.tsm", d + "/PAGE.tsm"); }, "page.TSM",
     "PAGE.tsm"},
    {"folder replaced",
     [](const std::string& d) {
         fs::rename(d, d + ".old");
         fs::create_directories(d);
         std::ofstream(d + "/Other.tsm") << "z";
     },
     "OTHER.TSM", "Other.tsm"},
};

// One site per change, each with Site<n>/Docs/Page.tsm.
void MakeSites(const std::string& home) {
    for (std::size_t n = 0; n < std::size(kChanges); ++n) {
        std::string docs = home + "/Site" + std::to_string(n) + "/Docs";
        fs::create_directories(docs);
        std::ofstream(docs + "/Page.tsm") << "x";
    }
}

TEST_F(FolderListingCacheTest, AChangeIsSeenByTheNextLookupInAKeptListing) {
    const std::string home = this->home();
    MakeSites(home);
    for (std::size_t n = 0; n < std::size(kChanges); ++n) {
        const Change& change = kChanges[n];
        SCOPED_TRACE(change.what);
        std::string site = "/SITE" + std::to_string(n) + "/DOCS/", docs = home + "/Site" + std::to_string(n) + "/Docs";
        // Read and kept before the change.
        ASSERT_EQ(ResolvePathNoCase(home + site + "PAGE.TSM"), docs + "/Page.tsm");
        ASSERT_EQ(ResolvePathNoCase(home + site + "PAGE.TSM"), docs + "/Page.tsm");
        change.apply(docs);
        EXPECT_EQ(ResolvePathNoCase(home + site + change.lookup), docs + "/" + change.expected);
    }
}

// In a request's preamble a lookup answered from kept listings takes in the request's first look
// at the change reports: a file made before the request began is found, one made during the
// preamble once it is over, when lookups look for themselves again.
TEST_F(FolderListingCacheTest, InARequestsPreambleKeptListingsTakeInTheRequestsFirstLook) {
    const std::string docs = home() + "/Site/Docs", store = home() + "/looked.db";
    fs::create_directories(docs);
    std::ofstream(docs + "/Page.tsm") << "x";
    std::ofstream(store) << "";
    RequestLooks requests(store);
    // The name found, and the looks the lookup took.
    auto find = [&](const std::string& name) {
        std::string found;
        const int looks = RequestLooks::LooksOf([&] { found = ResolvePathNoCase(home() + "/SITE/DOCS/" + name); });
        return std::make_pair(found.substr(found.rfind('/') + 1), looks);
    };
    requests.Request([] {});  // the thread's first look at the store is not a request's look
    ASSERT_EQ(find("PAGE.TSM").first, "Page.tsm");
    ASSERT_EQ(find("PAGE.TSM").first, "Page.tsm");  // its way kept too
    auto quiet = [&] { return find("PAGE.TSM") == std::make_pair(std::string("Page.tsm"), 0); };
    requests.InQuietPreamble(quiet, [&] {
        EXPECT_NE(FolderListingsMark(), 0u);
        std::ofstream(docs + "/During.tsm") << "z";
        EndRequestPreamble();
        EXPECT_EQ(find("DURING.TSM").first, "During.tsm");
        EXPECT_GT(find("PAGE.TSM").second, 0);
    });
    std::ofstream(docs + "/Before.tsm") << "y";
    requests.Request([&] {
        RequestPreamble preamble;
        EXPECT_EQ(find("BEFORE.TSM").first, "Before.tsm");
    });
}

TEST_F(FolderListingCacheTest, AnswersExactNamesVariantsAndUnreadableFolders) {
    fs::create_directories(home() + "/Site/Docs");
    std::ofstream(home() + "/Site/Docs/Page.tsm") << "x";
    std::ofstream(home() + "/Site/Docs/page.TSM") << "other";
    LookUpInFolder(home() + "/Site/Docs", "PAGE.TSM");  // read once
    FolderLookup exact = LookUpInFolder(home() + "/Site/Docs", "page.TSM");
    EXPECT_TRUE(exact.listed);
    EXPECT_TRUE(exact.exact);
    FolderLookup variant = LookUpInFolder(home() + "/Site/Docs", "PAGE.TSM");
    EXPECT_FALSE(variant.exact);
    EXPECT_TRUE(variant.match == "Page.tsm" || variant.match == "page.TSM") << variant.match;
    FolderLookup none = LookUpInFolder(home() + "/Site/Docs", "NONE.TSM");
    EXPECT_TRUE(none.listed);
    EXPECT_FALSE(none.exact);
    EXPECT_EQ(none.match, "");
    EXPECT_FALSE(LookUpInFolder(home() + "/Site/Docs/Page.tsm", "X").listed);  // a file is no folder
    EXPECT_FALSE(LookUpInFolder(home() + "/Missing", "X").listed);
}

// Lookups in every folder from the root down to folder, several times, so that the way to each
// is kept (a folder's way is kept once the folder above it is); each round's answers are those
// of single lookups.
void KeepTheWay(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> lookups;
    for (std::string at = folder; !at.empty(); at = at == "/" ? "" : fs::path(at).parent_path().string())
        lookups.emplace_back(at, "NONE.TSM");
    for (std::size_t round = 0; round <= lookups.size(); ++round)
        for (const FolderLookup& found : LookUpInFolders(lookups)) EXPECT_TRUE(found.listed);
}

std::atomic<int> g_stats{0};
int CountedStat(const char* path, struct stat* st) {
    ++g_stats;
    return SystemCalls().stat.Real()(path, st);
}
int CountedLstat(const char* path, struct stat* st) {
    ++g_stats;
    return SystemCalls().lstat.Real()(path, st);
}

// A folder whose way is kept is looked up without a look at the path; every change on the way
// (a folder renamed and made again, a link put in its place) is still seen by the next lookup.
TEST_F(FolderListingCacheTest, AChangeOnTheWayToAKeptFolderIsSeen) {
    const struct {
        const char* what;
        std::function<void(const std::string& site)> change;
        const char* found;  // in Site/Docs after the change
    } changes[] = {
        {"a folder on the way renamed and made again",
         [](const std::string& site) {
             fs::rename(site, site + ".old");
             fs::create_directories(site + "/Docs");
             std::ofstream(site + "/Docs/New.tsm") << "n";
         },
         "New.tsm"},
        {"a link put in place of a folder on the way",
         [](const std::string& site) {
             fs::create_directories(site + "-other/Docs");
             std::ofstream(site + "-other/Docs/Linked.tsm") << "l";
             fs::rename(site, site + ".old");
             fs::create_directory_symlink(site + "-other", site);
         },
         "Linked.tsm"},
    };
    int n = 0;
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        const std::string site = home() + "/Site" + std::to_string(++n), docs = site + "/Docs";
        fs::create_directories(docs);
        std::ofstream(docs + "/Page.tsm") << "x";
        KeepTheWay(docs);
        {
            ScopedSystemCall stat(SystemCalls().stat, &CountedStat);
            ScopedSystemCall lstat(SystemCalls().lstat, &CountedLstat);
            g_stats = 0;
            EXPECT_EQ(LookUpInFolder(docs, "PAGE.TSM").match, "Page.tsm");
            EXPECT_EQ(g_stats, 0);
        }
        change.change(site);
        const std::string found = change.found;
        EXPECT_EQ(LookUpInFolder(docs, UpperAscii(found)).match, found);
        EXPECT_EQ(LookUpInFolders({{docs, "PAGE.TSM"}, {docs, UpperAscii(found)}})[1].match, found);
        EXPECT_EQ(LookUpInFolders({{docs, "PAGE.TSM"}})[0].match, "");
    }
}

TEST_F(FolderListingCacheTest, AForkedChildAndItsParentEachSeeEveryChange) {
    const std::string docs = home() + "/Site/Docs";
    fs::create_directories(docs);
    std::ofstream(docs + "/Page.tsm") << "x";
    ASSERT_EQ(ResolvePathNoCase(home() + "/SITE/DOCS/PAGE.TSM"), docs + "/Page.tsm");  // kept by the parent
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool ok = ResolvePathNoCase(home() + "/SITE/DOCS/PAGE.TSM") == docs + "/Page.tsm";
        fs::rename(docs + "/Page.tsm", docs + "/Child.tsm");
        ok = ok && ResolvePathNoCase(home() + "/SITE/DOCS/CHILD.TSM") == docs + "/Child.tsm";
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ResolvePathNoCase(home() + "/SITE/DOCS/CHILD.TSM"), docs + "/Child.tsm");
    EXPECT_EQ(ResolvePathNoCase(home() + "/SITE/DOCS/PAGE.TSM"), docs + "/PAGE.TSM");
}

std::atomic<int> g_opens{0};
DIR* CountedOpendir(const char* path) {
    ++g_opens;
    return SystemCalls().opendir.Real()(path);
}

// The folder of a runtime root root placed is one its account may pass but not read: a lookup
// there lists nothing, and once the folder has settled it is not tried again at every lookup
// (which took the exclusive lock each time), until a change of its mode makes it readable.
TEST_F(FolderListingCacheTest, AFolderThatMayBePassedButNotReadIsNotTriedAgainUntilItsModeChanges) {
    const std::string closed = home() + "/Closed";
    fs::create_directories(closed);
    std::ofstream(closed + "/Page.tsm") << "x";
    ::chmod(home().c_str(), 0755);
    ::chmod((closed + "/Page.tsm").c_str(), 0644);
    ::chmod(closed.c_str(), 0311);
    const int code = RunNobodyChild({
        [&] {
            ScopedSystemCall opendir(SystemCalls().opendir, &CountedOpendir);
            bool listed = false;
            const bool settled = WaitUntil([&] {
                g_opens = 0;
                listed = LookUpInFolder(closed, "PAGE.TSM").listed || listed;
                return listed || g_opens == 0;
            });
            if (listed) return 3;
            return settled ? 0 : 4;
        },
        [&] { ::chmod(closed.c_str(), 0755); },
        [&](std::string*) {
            const FolderLookup opened = LookUpInFolder(closed, "PAGE.TSM");
            return opened.listed && opened.match == "Page.tsm" ? 0 : 6;
        },
    });
    EXPECT_EQ(code, 0) << kNoAccountToBecome << ": no account to become, 3: listed while closed, 4: read at every "
                       << "lookup, " << kChildPipeFailed << ": pipe, 6: not listed once readable";
}

}  // namespace
