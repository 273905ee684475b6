/*
 * Checks a placed runtime root against the layout table, read back from the file system. It looks
 * up the service account and web group to build the party ids. It then walks every entry under the
 * root, skipping those under the test's own prefixes, and compares each entry's lstat owner, group
 * and mode with its row, plus write and read bits for root-acted and credential rows.
 */
#include "root_census.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include "platform/service/runtime_root_layout.h"
#include "platform/service_account.h"

namespace e2e {

namespace fs = std::filesystem;
namespace plat = tessaro::platform;

namespace {

// Names directly in folder, sorted; an open error lands in ec, so a missing folder gives an empty
// list.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

void ExpectRootIsWhatTheTableSays(const std::string& root, const std::vector<std::string>& testsOwn) {
    plat::AccountIdentity account;
    ASSERT_TRUE(plat::LookUpAccount(plat::kDefaultServiceAccount, account));
    gid_t web = 0;
    ASSERT_TRUE(plat::LookUpGroup(plat::kDefaultWebGroup, web));
    const plat::RootPartyIds ids{account.uid, account.gid, web};
    // The empty relative path stands for the root folder itself, so it needs a row too.
    std::vector<std::string> entries{""};
    for (const auto& entry : fs::recursive_directory_iterator(root))
        entries.push_back(entry.path().lexically_relative(root));
    for (const std::string& relative : entries) {
        // rfind(own, 0) == 0 is a string prefix test: own "tmp" skips "tmp/x" and also "tmpfile".
        if (std::any_of(testsOwn.begin(), testsOwn.end(),
                        [&](const std::string& own) { return relative.rfind(own, 0) == 0; }))
            continue;
        SCOPED_TRACE(relative);
        const plat::RootLayoutEntry* row = plat::RootLayoutFor(relative);
        ASSERT_NE(row, nullptr) << "an entry the table does not know";
        struct stat st {};
        // lstat, so a symlink's own owner and mode are checked, not its target's.
        ASSERT_EQ(::lstat((root + "/" + relative).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, plat::RootRowOwner(*row, ids, st.st_uid));
        EXPECT_EQ(st.st_gid, plat::RootRowGroup(*row, ids, st.st_gid));
        // A row mode of 0 leaves the mode unchecked; 07777 drops the file-type bits.
        if (row->mode != 0) {
            EXPECT_EQ(st.st_mode & 07777, row->mode);
        }
        if (row->owner == plat::RootParty::Root) {
            // Root acts on it: the account may change neither it nor, for a folder, its entries.
            EXPECT_EQ(st.st_mode & S_IWOTH, 0u);
            if (st.st_gid == account.gid || st.st_gid == web) {
                EXPECT_EQ(st.st_mode & S_IWGRP, 0u);
            }
        }
        // (Where the table keeps the mode, the folder that holds the entry keeps the others out.)
        if (row->credentials && row->mode != 0 && !S_ISLNK(st.st_mode)) {
            EXPECT_EQ(st.st_mode & S_IROTH, 0u);
            if (st.st_gid == web) {
                EXPECT_EQ(st.st_mode & S_IRGRP, 0u);
            }
        }
    }
    // bin/ and lib/ hold what the installation puts there, and nothing else.
    for (const auto& [folder, source] :
         {std::pair{"bin", plat::RootSource::BuildPrograms}, std::pair{"lib", plat::RootSource::BuildLibraries}}) {
        std::vector<std::string> named = plat::RootInstalledNames(source);
        // Sorted to match Names, so the table's order does not matter.
        std::sort(named.begin(), named.end());
        EXPECT_EQ(Names(root + "/" + folder), named) << folder;
    }
}

}  // namespace e2e
