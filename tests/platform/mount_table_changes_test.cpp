// A change of the mount table is reported once per open table, to whichever look comes first;
// every keep must still see it at its next question, whether its own earlier look, another
// keep's look or the listings' mark took the report. Each case runs in a child with a mount
// namespace of its own, so that its mounts are nobody else's; the oracle is what the files
// under the mounts hold.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/folder_listing_cache.h"
#include "platform/kept_file_reads.h"
#include "platform/path_util.h"
#include "platform/win32_error.h"
#include "tests/common/ci_require.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_home.h"

using namespace tessaro::platform;

namespace {

namespace fs = std::filesystem;
using tessaro::test::WriteFileText;

// Runs body in a forked child that has a mount namespace of its own, and gives back what body
// reported: "" when everything held.
std::string InMountsOfItsOwn(const std::function<std::string()>& body) {
    int words[2];
    if (::pipe(words) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(words[0]);
        const std::string said = ::unshare(CLONE_NEWNS) == 0 &&
                                         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                                     ? body()
                                     : std::string("no mount namespace of its own");
        const bool written = ::write(words[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(words[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(words[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    ::close(words[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child ended without its report: " + said;
    return said;
}

bool Bind(const std::string& from, const std::string& over) {
    return ::mount(from.c_str(), over.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// An Application.tsm in every folder from path's up to the root, the nearest first.
std::vector<std::string> ApplicationsAbove(std::string path) {
    std::vector<std::string> candidates;
    for (std::size_t cut; (cut = path.find_last_of('/')) != std::string::npos;) {
        path.erase(cut);
        candidates.push_back(path + "/Application.tsm");
    }
    return candidates;
}

class MountTableChangesTest : public TempFolderTest {};

// d/docs/page.tsm ("under"), d/alt/page.tsm ("bound") beside d/alt/Application.tsm, and
// d/file.tsm ("file").
void MakeTree(const std::string& d) {
    fs::create_directories(d + "/docs");
    fs::create_directories(d + "/alt");
    WriteFileText(d + "/docs/page.tsm", "under");
    WriteFileText(d + "/alt/page.tsm", "bound");
    WriteFileText(d + "/alt/Application.tsm", "app");
    WriteFileText(d + "/file.tsm", "file");
}

TEST_F(MountTableChangesTest, EveryKeepSeesAMountOrAnUnmountAtItsNextQuestion) {
    REQUIRE_OR_SKIP(::geteuid() == 0, "mounts are made by root only");
    const struct {
        const char* what;
        std::function<bool(const std::string&)> before;  // the mounts the keeps are made under
        std::function<bool(const std::string&)> change;
        const char* page;  // d/docs/page.tsm's text after the change
        bool application;  // whether d/docs/Application.tsm is there after it
    } cases[] = {
        {"a file bound over the page", nullptr,
         [](const std::string& d) { return Bind(d + "/file.tsm", d + "/docs/page.tsm"); }, "file", false},
        {"a folder bound over the page's folder, an Application.tsm with it", nullptr,
         [](const std::string& d) { return Bind(d + "/alt", d + "/docs"); }, "bound", true},
        {"a bound folder unmounted", [](const std::string& d) { return Bind(d + "/alt", d + "/docs"); },
         [](const std::string& d) { return ::umount(fs::path(d + "/docs").c_str()) == 0; }, "under", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string d = dir_ + "/" + std::to_string(++n);
        MakeTree(d);
        EXPECT_EQ(InMountsOfItsOwn([&]() -> std::string {
                      if (c.before && !c.before(d)) return "the mount before";
                      const std::string page = d + "/docs/page.tsm";
                      KeptFileReads reads;
                      const OpenedObjectCheck check = [](const OpenedObject&) { return true; };
                      std::string bytes;
                      FileStamp stamp;
                      // As a request asks: the page read, and an Application.tsm looked for in
                      // every folder from the page's up to the root (each request keeps the way
                      // to one more of them).
                      const std::vector<std::string> applications = ApplicationsAbove(page);
                      std::uint64_t mark = 0;
                      for (int i = 0; i < 64 && (i < 2 || mark == 0); ++i) {
                          if (reads.Read(page, 100, check, "c", &bytes, &stamp) != ERROR_SUCCESS)
                              return "the read before";
                          FindRarePathsNoCase(applications, &mark);
                      }
                      if (!reads.Kept(page, 100, "c", &bytes, &stamp)) return "no read kept before the change";
                      if (mark == 0 || FolderListingsMark() != mark) return "no listing kept before the change";
                      if (!c.change(d)) return "the change";
                      // The listings' mark looks first, then the kept read twice (its quick look,
                      // then its full one), then the listings again.
                      std::string failed;
                      if (FolderListingsMark() == mark) failed += "the listings' mark stayed; ";
                      if (reads.Read(page, 100, check, "c", &bytes, &stamp) != ERROR_SUCCESS || bytes != c.page)
                          failed += "the kept read gave '" + bytes + "'; ";
                      const PathOnDisk onDisk = FindRarePathsNoCase(applications, &mark).front();
                      const bool found = !onDisk.knownMissing && fs::exists(onDisk.path);
                      if (found != c.application) failed += found ? "Application.tsm found; " : "Application.tsm missed; ";
                      return failed;
                  }),
                  "");
    }
}

}  // namespace
