/*
 * Builds a throwaway tree under /tmp and checks IsInsideTemplateRoots against two roots: the docs
 * folder and linkroot, a symlink to its sub folder. Paths count by where they really lead: upper
 * case, .. steps that stay below, backslashes and files not yet made are inside, while a way out
 * through .., through the symlink docs/out, into the sibling docsx with a shared prefix, to the
 * root folder itself, or elsewhere on the machine is outside.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/templates/interpreter/template_roots.h"

namespace {

namespace fs = std::filesystem;

class TemplateRootsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tsroots-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        fs::create_directories(base_ + "/docs/sub");
        fs::create_directories(base_ + "/other");
        fs::create_directories(base_ + "/docsx");
        std::ofstream(base_ + "/docs/sub/a.tsm") << "a";
        std::ofstream(base_ + "/other/b.tsm") << "b";
        std::ofstream(base_ + "/docsx/c.tsm") << "c";
        fs::create_symlink(base_ + "/other", base_ + "/docs/out");
        fs::create_symlink(base_ + "/docs/sub", base_ + "/linkroot");
    }
    // Removes the whole tree, links included, after each test.
    void TearDown() override { fs::remove_all(base_); }
    std::string base_;
};

TEST_F(TemplateRootsTest, OnlyFilesBelowARootByRealPathAreInside) {
    const std::vector<std::string> roots{base_ + "/docs/", base_ + "/linkroot"};
    struct Case {
        std::string path;
        bool inside;
    } const cases[] = {
        {base_ + "/docs/sub/a.tsm", true},
        {base_ + "/DOCS/SUB/A.TSM", true},
        {base_ + "/docs/sub/../sub/a.tsm", true},
        {base_ + "/docs/sub/missing.tsm", true},
        {base_ + "\\docs\\sub\\a.tsm", true},
        {base_ + "/docs/../other/b.tsm", false},
        {base_ + "/docs/sub/../../other/b.tsm", false},
        {base_ + "/docs/out/b.tsm", false},
        {base_ + "/docsx/c.tsm", false},
        {base_ + "/docs", false},
        {"/etc/passwd", false},
        {base_ + "/docs/../../../../../../etc/passwd", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsInsideTemplateRoots(c.path, roots), c.inside) << c.path;
    // No roots, or one empty root, puts nothing inside.
    EXPECT_FALSE(IsInsideTemplateRoots(base_ + "/docs/sub/a.tsm", {}));
    EXPECT_FALSE(IsInsideTemplateRoots(base_ + "/docs/sub/a.tsm", {""}));
}

}  // namespace
