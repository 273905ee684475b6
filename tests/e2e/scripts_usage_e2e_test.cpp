// The scripts of the README answer --help and -h with their usage and status 0, and refuse an
// option they do not know in words with status 2; either way they set up, build, install and
// start nothing. The programs they would run first (apt-get, cmake, the built programs, ...)
// are stand-ins here that leave a mark when run.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "child_process.h"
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
    for (const char* script : {"run", "serve", "install", "test"}) {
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

}  // namespace
