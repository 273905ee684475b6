// The runtime root's one table against what is told of it: the README's listing names every
// folder directly in the root that the table knows, and no other, and names exactly the
// programs and libraries the installation puts into bin/ and lib/; `tsscm layout` prints every
// row with this root's names.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "platform/service/runtime_root_layout.h"
#include "tests/common/file_text.h"

using namespace tessaro::platform;

namespace {

// The README's listing of the runtime root: the indented block whose first entry is state/,
// as {entry name -> its text}, an entry's text running on over the lines indented below it.
std::vector<std::pair<std::string, std::string>> ReadmeListing() {
    std::vector<std::pair<std::string, std::string>> entries;
    bool inBlock = false;
    for (const std::string& line : tessaro::test::SourceLines("README.md")) {
        static const std::regex entry(R"(^    (\S+/)(?:, \S+/)?\s+(.*)$)");
        static const std::regex more(R"(^ {10,}(\S.*)$)");
        std::smatch m;
        if (!inBlock) {
            inBlock = line.rfind("    state/ ", 0) == 0;
            if (!inBlock) continue;
        }
        if (std::regex_match(line, m, entry)) {
            entries.emplace_back(m[1].str(), m[2].str());
        } else if (std::regex_match(line, m, more) && !entries.empty()) {
            entries.back().second += " " + m[1].str();
        } else {
            break;
        }
    }
    return entries;
}

std::set<std::string> Words(const std::string& text, const std::regex& pattern) {
    std::set<std::string> words;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) words.insert(it->str());
    return words;
}

}  // namespace

TEST(RuntimeRootLayout, TheReadmeListingNamesWhatTheTableHolds) {
    const auto listing = ReadmeListing();
    ASSERT_FALSE(listing.empty()) << "the README has no listing of the runtime root beginning with state/";
    std::set<std::string> readmeFolders;
    std::string bin, lib;
    for (const auto& [name, text] : listing) {
        if (name.find('/') == name.size() - 1) readmeFolders.insert(name.substr(0, name.size() - 1));
        if (name == "bin/") bin = text;
        if (name == "lib/") lib = text;
    }
    std::set<std::string> tableFolders;
    for (const RootLayoutEntry* row = RootLayoutBegin(); row != RootLayoutEnd(); ++row) {
        const std::string path = row->path;
        if (row->kind == RootEntryKind::Folder && !path.empty() && path.find_first_of("/*") == std::string::npos)
            tableFolders.insert(path);
    }
    EXPECT_EQ(readmeFolders, tableFolders);
    // What bin/ and lib/ hold, by name: no more, no less than the installation puts there.
    const std::regex file(R"(\b(?:ts[a-z]+|ksml|lib[a-z_]+\.so)\b)");
    const std::vector<std::string> programs = RootInstalledNames(RootSource::BuildPrograms);
    const std::vector<std::string> libraries = RootInstalledNames(RootSource::BuildLibraries);
    EXPECT_EQ(Words(bin, file), std::set<std::string>(programs.begin(), programs.end())) << bin;
    EXPECT_EQ(Words(lib, file), std::set<std::string>(libraries.begin(), libraries.end())) << lib;
    // Nothing the tests or the samples build is among them.
    for (const std::string name : {"libtsxsample.so", "libtsprint_hangs.so", "tsgrammar", "hdmlcdump"}) {
        EXPECT_EQ(std::count(programs.begin(), programs.end(), name), 0) << name;
        EXPECT_EQ(std::count(libraries.begin(), libraries.end(), name), 0) << name;
    }
}

// One line a row, tab-separated, the parties named as this root names them.
TEST(RuntimeRootLayout, TheListingHasEveryRowWithThisRootsNames) {
    const std::string listing = RootLayoutListing({"tessaro", "www-data"});
    std::istringstream lines(listing);
    std::size_t count = 0;
    bool sawState = false, sawStarter = false;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 6) << line;
        sawState = sawState || line == "state/\tfolder\ttessaro\ttessaro\t0700\tplacement,developer\tprivate";
        sawStarter = sawStarter || line == "bin/tsstart\tfile\troot\twww-data\t4750\tplacement\tprivate";
    }
    EXPECT_EQ(count, static_cast<std::size_t>(RootLayoutEnd() - RootLayoutBegin()));
    EXPECT_TRUE(sawState) << listing;
    EXPECT_TRUE(sawStarter) << listing;
    EXPECT_NE(RootLayoutListing({}).find("state/\tfolder\taccount\taccount\t"), std::string::npos);
}

// What the services, root or the web server read and trust is private to templates: a template
// that could write it (the settings the gateway reads, a program, the web server's
// configuration) would speak for them. The only places open to templates are their own: their
// copy in site/, data/ and tmp/templates/. The private-file gate takes its folders from here.
TEST(RuntimeRootLayout, OnlyTheTemplatesOwnPlacesAreOpenToThem) {
    const std::set<std::string> templatesOwn = {"site", "site/**", "data", "data/**", "tmp/templates", "tmp/templates/**"};
    for (const RootLayoutEntry* row = RootLayoutBegin(); row != RootLayoutEnd(); ++row) {
        EXPECT_EQ(row->privateToTemplates, templatesOwn.count(row->path) == 0) << row->path;
        // Above all, nothing the web server's group reads.
        if (row->group == RootParty::WebGroup || row->mayRead == RootParty::WebGroup) {
            EXPECT_TRUE(row->privateToTemplates) << row->path;
        }
    }
    const std::vector<std::string> gated = RootPrivateFolders();
    for (const char* folder : {"gateway", "bin", "lib", "web", "scm", "run"})
        EXPECT_EQ(std::count(gated.begin(), gated.end(), folder), 1) << folder;
    for (const char* folder : {"site", "data"}) EXPECT_EQ(std::count(gated.begin(), gated.end(), folder), 0) << folder;
}
