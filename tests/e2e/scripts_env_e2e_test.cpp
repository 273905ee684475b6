// `. scripts/env` in a shell: the runtime root it names is administered with the root's own
// programs (those its services run), never with the checkout's newer build; the build's
// programs come after them, and first while the root holds none. Sourced again, nothing is
// added twice.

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
using tessaro::test::ReadFileText;

class ScriptEnvironment : public ::testing::Test {
protected:
    // A runtime root whose bin/ holds the programs an install places there.
    std::string PlacedRoot(const std::string& name) {
        const std::string root = work_.path() + "/" + name;
        fs::create_directories(root + "/bin");
        for (const char* program : {"tsengine", "tsreg", "tsscm"}) {
            const std::string path = root + "/bin/" + program;
            tessaro::test::WriteFileText(path, "#!/bin/sh\n");
            EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
        }
        return root;
    }

    // What a shell that sourced scripts/env once for each root named finds: "tsreg=WHERE", then
    // "PATH=...".
    std::string Sourced(const std::vector<std::string>& homes) {
        const std::string repo = TESSARO_SOURCE_DIR;
        std::string shell = "unset TESSARO_HOME ODBCSYSINI ODBCINI; cd '" + repo + "'; ";
        for (const std::string& home : homes) shell += "export TESSARO_HOME='" + home + "'; . scripts/env; ";
        shell += "echo \"tsreg=$(command -v tsreg)\"; echo \"PATH=$PATH\"";
        const std::string out = work_.path() + "/out";
        fs::remove(out);
        EXPECT_EQ(e2e::RunProgram({"/bin/bash", "-c", shell}, {{"PATH", "/usr/bin:/bin"}}, out), 0);
        return ReadFileText(out);
    }

    tessaro::test::TempFolder work_{"tsenv"};
    const std::string build_ = std::string(TESSARO_SOURCE_DIR) + "/build/bin";
};

TEST_F(ScriptEnvironment, APlacedRootsOwnProgramsComeFirst) {
    const std::string production = PlacedRoot("production");
    const std::string other = PlacedRoot("other");
    const std::string empty = work_.path() + "/empty";
    fs::create_directories(empty);
    struct Case {
        const char* what;
        std::vector<std::string> homes;
        std::string tsreg;  // "" where the build's is found, whether it is built or not
        std::string path;
    } const cases[] = {
        {"a placed root", {production}, production + "/bin/tsreg", production + "/bin:" + build_ + ":/usr/bin:/bin"},
        {"sourced twice for it",
         {production, production},
         production + "/bin/tsreg",
         production + "/bin:" + build_ + ":/usr/bin:/bin"},
        {"then another root",
         {production, other},
         other + "/bin/tsreg",
         other + "/bin:" + production + "/bin:" + build_ + ":/usr/bin:/bin"},
        {"a root without programs yet", {empty}, "", build_ + ":/usr/bin:/bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string found = Sourced(c.homes);
        if (!c.tsreg.empty()) {
            EXPECT_THAT(found, ::testing::StartsWith("tsreg=" + c.tsreg + "\n"));
        }
        // The programs a root does not hold (tswizards, tsutils) still come from the build.
        EXPECT_THAT(found, ::testing::EndsWith("PATH=" + c.path + "\n"));
    }
}

}  // namespace
