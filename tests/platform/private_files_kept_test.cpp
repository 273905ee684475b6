// What is known of the private files is kept between questions. A private file or folder
// replaced or made again under its name is another file with another identity: the next
// question must know the new one, through every name that reaches it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ranges>
#include <string>

#include "platform/checked_file.h"
#include "platform/file_ops.h"
#include "platform/registry_store.h"
#include "platform/request_looked_reports.h"
#include "platform/runtime_private_files.h"
#include "platform/system_calls.h"
#include "platform/win32_error.h"
#include "tests/common/file_text.h"
#include "tests/common/nobody_child.h"
#include "tests/common/request_looks.h"
#include "tests/common/temp_home.h"
#include "tests/common/wait_until.h"

using namespace tessaro::platform;

namespace {

namespace fs = std::filesystem;
using tessaro::test::kChildPipeFailed;
using tessaro::test::kNobodyId;
using tessaro::test::kNoAccountToBecome;
using tessaro::test::RequestLooks;
using tessaro::test::RunNobodyChild;
using tessaro::test::WaitUntil;
using tessaro::test::WriteFileText;

// The looks at the store's journal, which only an examination of the private files takes.
std::string g_journal;
std::atomic<int> g_journalLooks{0};

int CountedStat(const char* path, struct stat* st) {
    if (path == g_journal) ++g_journalLooks;
    return SystemCalls().stat.Real()(path, st);
}

// The ODBC files in <root>/odbc (the data sources through a link, as a packaged system keeps
// them), an ordinary folder site/ with a page, and a store journal file in the root.
class PrivateFilesKeptTest : public TempHomeTest {
protected:
    // What the questions learn of the private files, for the life of one test.
    PrivateFileFacts privateFiles;

    void SetUp() override {
        TempHomeTest::SetUp();
        if (HasFatalFailure()) return;
        odbc = home() + "/odbc";
        site = home() + "/site";
        fs::create_directories(odbc);
        fs::create_directories(site);
        fs::create_directories(home() + "/machines");
        WriteFileText(odbc + "/sources-1.ini", "[sources]");
        fs::create_symlink("sources-1.ini", odbc + "/odbc.ini");
        WriteFileText(odbc + "/odbcinst.ini", "[drivers]");
        fs::create_directories(home() + "/state");
        WriteFileText(home() + "/state/registry.db-journal", "journal");
        WriteFileText(site + "/page.tsm", "page");
        Set("ODBCINI", odbc + "/odbc.ini");
        Set("ODBCSYSINI", odbc);
    }
    void TearDown() override {
        // Latest first: a variable set twice gets its first value back.
        for (auto& [name, value] : std::views::reverse(saved_))
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
    }

    void Set(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    // Every question asked once, so that what they learn is kept.
    void AskAll() {
        EXPECT_FALSE(IsPrivatePath(privateFiles, site + "/page.tsm"));
        std::string bytes;
        EXPECT_EQ(ReadCheckedFile(site + "/page.tsm", 1000, NotPrivateCheck(privateFiles), &bytes), ERROR_SUCCESS);
    }

    // A hard link in site/ to what the name stands for now: private by identity alone.
    std::string OtherName(const std::string& file) {
        const std::string name = site + "/other-" + std::to_string(++links_) + ".txt";
        EXPECT_EQ(::link(fs::canonical(file).c_str(), name.c_str()), 0) << file;
        return name;
    }

    std::string odbc, site;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    int links_ = 0;
};

struct Replacement {
    const char* what;
    const char* file;  // from the root
    std::function<void(const std::string& home)> replace;
};

TEST_F(PrivateFilesKeptTest, APrivateFileMadeAgainUnderItsNameIsPrivateThroughEveryName) {
    const Replacement replacements[] = {
        {"the drivers file saved by a rename", "odbc/odbcinst.ini",
         [](const std::string& h) {
             WriteFileText(h + "/odbc/new.ini", "[drivers 2]");
             fs::rename(h + "/odbc/new.ini", h + "/odbc/odbcinst.ini");
         }},
        {"the drivers file removed and written again", "odbc/odbcinst.ini",
         [](const std::string& h) {
             fs::remove(h + "/odbc/odbcinst.ini");
             WriteFileText(h + "/odbc/odbcinst.ini", "[drivers 3]");
         }},
        {"the data sources' link pointed to a new file", "odbc/odbc.ini",
         [](const std::string& h) {
             WriteFileText(h + "/odbc/sources-2.ini", "[sources 2]");
             fs::remove(h + "/odbc/odbc.ini");
             fs::create_symlink("sources-2.ini", h + "/odbc/odbc.ini");
         }},
        {"the ODBC folder moved away and made again", "odbc/odbcinst.ini",
         [](const std::string& h) {
             fs::rename(h + "/odbc", h + "/odbc-old");
             fs::create_directories(h + "/odbc");
             WriteFileText(h + "/odbc/odbcinst.ini", "[drivers 4]");
             WriteFileText(h + "/odbc/sources-1.ini", "[sources 3]");
             fs::create_symlink("sources-1.ini", h + "/odbc/odbc.ini");
         }},
        {"the store's journal made again", "state/registry.db-journal",
         [](const std::string& h) {
             fs::remove(h + "/state/registry.db-journal");
             WriteFileText(h + "/state/registry.db-journal", "journal 2");
         }},
    };
    for (const Replacement& r : replacements) {
        SCOPED_TRACE(r.what);
        const std::string file = home() + "/" + r.file;
        AskAll();
        const std::string before = OtherName(file);
        EXPECT_TRUE(IsPrivatePath(privateFiles, before));
        r.replace(home());
        const std::string after = OtherName(file);
        EXPECT_TRUE(IsPrivatePath(privateFiles, after));
        std::string bytes;
        EXPECT_EQ(ReadCheckedFile(after, 1000, NotPrivateCheck(privateFiles), &bytes), ERROR_ACCESS_DENIED);
        EXPECT_EQ(bytes, "");
        EXPECT_EQ(WriteTextFile(after, "evil", true, NotPrivateCheck(privateFiles)), ERROR_ACCESS_DENIED);
        AskAll();
    }
    // What the moved folder took with it is ordinary now.
    EXPECT_FALSE(IsPrivatePath(privateFiles, OtherName(home() + "/odbc-old/odbcinst.ini")));
    EXPECT_FALSE(IsPrivatePath(privateFiles, OtherName(home() + "/odbc-old/sources-2.ini")));
}

// The root and the ODBC files are named by the environment: after a change of a variable they
// are named from, the files it names now are private and those it named before no longer are,
// whatever was kept of them.
TEST_F(PrivateFilesKeptTest, TheFilesTheEnvironmentNamesNowArePrivate) {
    const struct Change {
        const char* variable;
        std::string value;
        std::string file;  // private under the new value only
    } changes[] = {
        {"ODBCINI", site + "/sources.ini", site + "/sources.ini"},
        {"HOME", site, site + "/.odbc.ini"},
        {"ODBCSYSINI", site, site + "/odbcinst.ini"},
        {"TESSARO_HOME", site, site + "/page.tsm"},  // a file directly in the root
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.variable);
        WriteFileText(c.file, "file");
        AskAll();
        EXPECT_FALSE(IsPrivatePath(privateFiles, c.file));
        const char* was = std::getenv(c.variable);
        const std::string before = was ? was : "";  // unset counts as empty
        Set(c.variable, c.value);
        EXPECT_TRUE(IsPrivatePath(privateFiles, c.file));
        Set(c.variable, before);
        EXPECT_FALSE(IsPrivatePath(privateFiles, c.file));
    }
    // Another spelling of the same root names the same files.
    Set("TESSARO_HOME", home() + "/");
    EXPECT_TRUE(IsPrivatePath(privateFiles, home() + "/notes.txt"));
    EXPECT_FALSE(IsPrivatePath(privateFiles, site + "/page.tsm"));
}

// Where the root's settings put its files is private too: the log folder outside the root that
// Logging\LogFilePath names, from the first question after the setting is written. A write of
// the store that names nothing new keeps what is known (nothing is examined again, the verdicts
// kept under its context stay good); a setting that names another folder holds at the next
// question, and the folder it named before is ordinary again.
TEST_F(PrivateFilesKeptTest, WhatTheRootsSettingsNameIsPrivateFromTheNextQuestion) {
    tessaro::test::TempFolder logs("tslogs"), later("tslater");
    const std::string notes = logs.write("notes.log", "log"), moved = later.write("notes.log", "log");
    HKEY logging = nullptr, server = nullptr;
    const std::string settings = kTessaroRegistryRoot;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, settings + "\\Logging", &logging), ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, settings + "\\Server", &server), ERROR_SUCCESS);
    AskAll();
    EXPECT_FALSE(IsPrivatePath(privateFiles, notes));
    const std::string before = PrivateFilesContext(privateFiles, {});
    ASSERT_EQ(RegSetString(logging, "LogFilePath", logs.path()), ERROR_SUCCESS);
    EXPECT_TRUE(IsPrivatePath(privateFiles, notes));
    std::string bytes;
    EXPECT_EQ(ReadCheckedFile(notes, 1000, NotPrivateCheck(privateFiles), &bytes), ERROR_ACCESS_DENIED);
    const std::string named = PrivateFilesContext(privateFiles, {});
    EXPECT_NE(named, before);

    g_journal = home() + "/state/registry.db-journal";
    ScopedSystemCall stat(SystemCalls().stat, &CountedStat);
    AskAll();
    g_journalLooks = 0;
    ASSERT_EQ(RegSetString(server, "MaxRequests", "7"), ERROR_SUCCESS);
    AskAll();
    EXPECT_TRUE(IsPrivatePath(privateFiles, notes));
    EXPECT_EQ(g_journalLooks.load(), 0) << "a write that named nothing new had the files examined again";
    EXPECT_EQ(PrivateFilesContext(privateFiles, {}), named);

    ASSERT_EQ(RegSetString(logging, "LogFilePath", later.path() + "/"), ERROR_SUCCESS);
    EXPECT_TRUE(IsPrivatePath(privateFiles, moved));
    EXPECT_FALSE(IsPrivatePath(privateFiles, notes));
    EXPECT_NE(PrivateFilesContext(privateFiles, {}), named);
    RegCloseKey(logging);
    RegCloseKey(server);
}

// In a request's preamble the context a kept verdict is asked under takes in the request's first
// look at the change reports; a question about what is opened now looks for itself, and so does
// every question once the preamble is over. A setting written before the request began is in
// the context of its preamble.
TEST_F(PrivateFilesKeptTest, InARequestsPreambleTheContextOfAKeptVerdictTakesInTheRequestsFirstLook) {
    tessaro::test::TempFolder logs("tslogs");
    const std::string notes = logs.write("notes.log", "log"), store = site + "/looked.db";
    WriteFileText(store, "");
    HKEY logging = nullptr;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, std::string(kTessaroRegistryRoot) + "\\Logging", &logging),
              ERROR_SUCCESS);
    privateFiles.JoinRequestPreambleLooks();
    AskAll();
    const std::string before = PrivateFilesContext(privateFiles, {});
    RequestLooks requests(store);
    requests.Request([] {});  // the thread's first look at the store is not a request's look
    auto quiet = [&] {
        std::string context;
        const int looks = RequestLooks::LooksOf([&] { context = PrivateFilesContextAsRequestFound(privateFiles, {}); });
        EXPECT_EQ(context, before);
        return looks == 0;
    };
    requests.InQuietPreamble(quiet, [&] {
        EXPECT_GE(RequestLooks::LooksOf([&] { EXPECT_FALSE(IsPrivatePath(privateFiles, notes)); }), 1);
        EndRequestPreamble();
        std::string context;
        EXPECT_GE(RequestLooks::LooksOf([&] { context = PrivateFilesContextAsRequestFound(privateFiles, {}); }), 1);
        EXPECT_EQ(context, before);
    });
    ASSERT_EQ(RegSetString(logging, "LogFilePath", logs.path()), ERROR_SUCCESS);
    requests.Request([&] {
        RequestPreamble preamble;
        EXPECT_NE(PrivateFilesContextAsRequestFound(privateFiles, {}), before);
        EXPECT_TRUE(IsPrivatePath(privateFiles, notes));
    });
    RegCloseKey(logging);
}

// The folders are known by identity too: an object whose folders include a private folder made
// again is private wherever its path says it is.
TEST_F(PrivateFilesKeptTest, APrivateFolderMadeAgainIsPrivateByIdentity) {
    AskAll();
    auto objectIn = [&](const std::string& folder) {
        OpenedObject object;
        object.realPath = site + "/page.tsm";
        object.isRegular = true;
        object.links = 1;
        EXPECT_TRUE(PathIdentity(site + "/page.tsm", &object.identity));
        FileIdentity holder, root;
        EXPECT_TRUE(PathIdentity(folder, &holder));
        EXPECT_TRUE(PathIdentity("/", &root));
        object.folders = {holder, root};
        return object;
    };
    EXPECT_TRUE(IsPrivateObject(privateFiles, objectIn(home() + "/machines")));
    fs::remove_all(home() + "/machines");
    fs::create_directories(home() + "/machines");
    EXPECT_TRUE(IsPrivateObject(privateFiles, objectIn(home() + "/machines")));
    EXPECT_FALSE(IsPrivateObject(privateFiles, objectIn(site)));
}

// Each owner keeps what its own questions learnt: another owner examines the files for
// itself, and what it learns is not the first one's.
TEST_F(PrivateFilesKeptTest, TwoOwnersKeepTheirFactsApart) {
    g_journal = home() + "/state/registry.db-journal";
    g_journalLooks = 0;
    ScopedSystemCall stat(SystemCalls().stat, &CountedStat);
    AskAll();
    EXPECT_GT(g_journalLooks.load(), 0);
    g_journalLooks = 0;
    AskAll();
    EXPECT_EQ(g_journalLooks.load(), 0) << "the first owner examined the files again";
    {
        PrivateFileFacts other;
        EXPECT_FALSE(IsPrivatePath(other, site + "/page.tsm"));
        EXPECT_GT(g_journalLooks.load(), 0) << "the second owner took the first one's facts";
        g_journalLooks = 0;
        EXPECT_TRUE(IsPrivatePath(other, home() + "/notes.txt"));
        EXPECT_EQ(g_journalLooks.load(), 0) << "the second owner did not keep what it learnt";
    }
    AskAll();
    EXPECT_EQ(g_journalLooks.load(), 0) << "the first owner lost its facts with the second";
}

// The folder of a runtime root root placed is one its account may pass but not read (0711), which
// the system will not watch: what is known of the private files is kept there all the same, and
// a private folder made again in it is known by its new identity at the next question.
TEST_F(PrivateFilesKeptTest, FactsAreKeptInARootThatMayBePassedButNotRead) {
    // Root may read anything: run by root, the questions come from a child that has become nobody,
    // to whom the tree is given.
    if (::getuid() == 0) {
        ASSERT_EQ(::chown(home().c_str(), kNobodyId, kNobodyId), 0);
        for (const auto& entry : fs::recursive_directory_iterator(home()))
            ASSERT_EQ(::lchown(entry.path().c_str(), kNobodyId, kNobodyId), 0);
    }
    ASSERT_EQ(::chmod(home().c_str(), 0311), 0);
    std::unique_ptr<PrivateFileFacts> facts;  // the child's own: an inherited one keeps nothing
    const int code = RunNobodyChild({
        [&] {
            facts = std::make_unique<PrivateFileFacts>();
            g_journal = home() + "/state/registry.db-journal";
            ScopedSystemCall stat(SystemCalls().stat, &CountedStat);
            // Kept once the root's last change is old enough to be told from the next (moments).
            bool judgedPrivate = false;
            const bool kept = WaitUntil([&] {
                judgedPrivate = IsPrivatePath(*facts, site + "/page.tsm") || judgedPrivate;
                g_journalLooks = 0;
                judgedPrivate = IsPrivatePath(*facts, site + "/page.tsm") || judgedPrivate;
                return judgedPrivate || g_journalLooks.load() == 0;
            });
            if (judgedPrivate) return 3;
            return kept ? 0 : 4;
        },
        [&] {
            fs::remove_all(home() + "/machines");
            fs::create_directories(home() + "/machines");
        },
        [&](std::string*) {
            OpenedObject object;
            object.realPath = site + "/page.tsm";
            object.isRegular = true;
            object.links = 1;
            FileIdentity root;
            object.folders.resize(1);
            if (!PathIdentity(object.realPath, &object.identity) ||
                !PathIdentity(home() + "/machines", &object.folders[0]) || !PathIdentity("/", &root))
                return 5;
            object.folders.push_back(root);
            return IsPrivateObject(*facts, object) ? 0 : 6;
        },
    });
    ::chmod(home().c_str(), 0700);
    EXPECT_EQ(code, 0) << kNoAccountToBecome << ": no account to become, 3: the page judged private, 4: nothing "
                       << "kept, 5: identity, " << kChildPipeFailed << ": pipe, 6: the folder made again not known";
}

}  // namespace
