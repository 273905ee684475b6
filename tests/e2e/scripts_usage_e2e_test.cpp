// The scripts of the README answer --help and -h with their usage and status 0, and refuse an
// option they do not know in words with status 2; either way they set up, build, install and
// start nothing. The programs they would run first (apt-get, cmake, the built programs, ...)
// are stand-ins here that leave a mark when run. Run by root from a checkout nobody may read,
// scripts/test works in its copy folder only when that folder is root's alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "child_process.h"
#include "tests/common/ci_require.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_home.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using tessaro::test::ReadFileText;

class ScriptArguments : public ::testing::Test {
protected:
    void SetUp() override {
        stand_ins_ = work_.path() + "/bin";
        marks_ = work_.path() + "/ran";
        home_ = work_.path() + "/home";
        fs::create_directories(stand_ins_);
        fs::create_directories(marks_);
        for (const char* program : {"apt-get", "dpkg-query", "sudo", "cmake", "ninja", "ctest", "lighttpd", "sqlite3",
                                    "curl", "runuser", "flock", "tsreg", "tsscm", "tsengine", "ksml", "tsevent",
                                    "tsstart"}) {
            const std::string path = stand_ins_ + "/" + program;
            tessaro::test::WriteFileText(path, "#!/bin/sh\ntouch '" + marks_ + "/" + program + "'\nexit 1\n");
            ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
        }
    }

    // Runs scripts/<script> with the argument; its status, its output in *out.
    int Run(const std::string& script, const std::string& argument, std::string* out) {
        const std::string file = work_.path() + "/out";
        fs::remove(file);
        const int status = e2e::RunProgram({std::string(TESSARO_SOURCE_DIR) + "/scripts/" + script, argument},
                                           {{"PATH", stand_ins_ + ":/usr/bin:/bin"},
                                            {"TESSARO_HOME", home_},
                                            {"TESSARO_BIN", stand_ins_}},
                                           file);
        *out = ReadFileText(file);
        return status;
    }

    // Nothing was run, made or installed.
    void ExpectNothingDone() {
        for (const auto& entry : fs::directory_iterator(marks_))
            ADD_FAILURE() << entry.path().filename() << " was run";
        EXPECT_FALSE(fs::exists(home_)) << "a runtime root was made";
    }

    tessaro::test::TempFolder work_{"tsscripts"};
    std::string stand_ins_, marks_, home_;
};

TEST_F(ScriptArguments, HelpPrintsTheUsageAndAnUnknownOptionIsRefusedInWords) {
    for (const char* script : {"run", "serve", "install", "test", "tsan"}) {
        SCOPED_TRACE(script);
        const std::string usage = std::string("usage: scripts/") + script;
        for (const char* help : {"--help", "-h"}) {
            std::string out;
            EXPECT_EQ(Run(script, help, &out), 0) << help << "\n" << out;
            EXPECT_THAT(out, StartsWith(usage)) << help;
        }
        std::string out;
        EXPECT_EQ(Run(script, "--frobnicate", &out), 2) << out;
        EXPECT_THAT(out, StartsWith(std::string(script) + ": unknown option '--frobnicate'\n" + usage));
        ExpectNothingDone();
    }
}

// The install's usage does not read as if it hid the engine's error details: it says what a
// debug client sees, that every visitor still gets the engine's own error page, and what gives
// visitors a page of the site's own; and that each setting it changes is said with its undo.
TEST_F(ScriptArguments, TheInstallsUsageSaysWhatADebugClientAndEveryVisitorSee) {
    std::string out;
    ASSERT_EQ(Run("install", "--help", &out), 0) << out;
    // Read as a text: a line break is a blank.
    for (char& c : out) c = c == '\n' ? ' ' : c;
    for (const char* said :
         {"A debug client (an address listed there; with the list empty, this machine) sees the server's insides",
          "Every visitor, debug client or not, still gets the engine's own error page, with the template's path and "
          "lines and the database's words; a TSERROR page in the site's Application.tsm gives visitors a short page",
          "Every setting it adds or changes is said in words, with the tsreg command that puts it back"})
        EXPECT_THAT(out, HasSubstr(said));
    ExpectNothingDone();
}

// The stand-in runuser says nobody may not read the checkout, so scripts/test turns to its
// copy folder in /var/tmp (a private one here, in a mount namespace of its own). A link or
// another account's folder under that name is refused before root empties, fills or runs
// anything there: the folder it leads to holds its canary and nothing else. The scripts run
// from a copy of their own in the test's folder: the checkout may itself lie under /var/tmp
// (it does when scripts/test runs from its copy), where the private mount would hide it.
TEST_F(ScriptArguments, TheTestsCopyIsMadeOnlyInAFolderOfRootsAlone) {
    REQUIRE_OR_SKIP(::geteuid() == 0, "only root's scripts/test copies the checkout");
    const std::string checkout = work_.path() + "/checkout";
    fs::create_directories(checkout);
    fs::copy(std::string(TESSARO_SOURCE_DIR) + "/scripts", checkout + "/scripts", fs::copy_options::recursive);
    struct Case {
        const char* name;
        const char* plant;   // shell lines that leave /var/tmp/tessaro-test as another account would
        const char* folder;  // the folder that must hold its canary and nothing else afterwards
    } const cases[] = {
        {"a link", "mkdir /var/tmp/elsewhere && echo x > /var/tmp/elsewhere/canary && "
                   "ln -s /var/tmp/elsewhere /var/tmp/tessaro-test",
         "/var/tmp/elsewhere"},
        {"nobody's folder", "mkdir /var/tmp/tessaro-test && echo x > /var/tmp/tessaro-test/canary && "
                            "chown -R nobody /var/tmp/tessaro-test",
         "/var/tmp/tessaro-test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = work_.path() + "/out";
        fs::remove(file);
        const std::string shell = std::string("mount -t tmpfs tessaro-test /var/tmp || exit 90; ") + c.plant +
                                  " || exit 91; \"$0\"; status=$?; [ \"$(ls -A " + c.folder +
                                  ")\" = canary ] && echo untouched; exit $status";
        const int status = e2e::RunProgram(
            {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", shell,
             checkout + "/scripts/test"},
            {{"PATH", stand_ins_ + ":/usr/bin:/bin"}, {"TESSARO_TEST_COPY", ""}}, file);
        const std::string out = ReadFileText(file);
        EXPECT_EQ(status, 1) << out;
        EXPECT_THAT(out, HasSubstr("/var/tmp/tessaro-test is not a folder of root's that only root may change"));
        EXPECT_THAT(out, HasSubstr("untouched"));
        for (const auto& entry : fs::directory_iterator(marks_))
            if (entry.path().filename() != "runuser") ADD_FAILURE() << entry.path().filename() << " was run";
    }
}

}  // namespace
