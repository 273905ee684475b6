// The architecture's list of tag families (docs/architecture.md, "tags/<family>/") against
// the families the engine dispatches to (engine/templates/tags/tag_families.def): the same
// names, so the map a maintainer reads cannot drift from the code.
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <set>
#include <string>

#include "tests/common/file_text.h"

namespace {

using tessaro::test::SourceLines;

// kParamErrorTags -> param_error.
std::string FolderName(const std::string& familyConstant) {
    std::string name;
    const std::string core = familyConstant.substr(1, familyConstant.size() - 1 - 4);
    for (char c : core) {
        if (std::isupper(static_cast<unsigned char>(c)) && !name.empty()) name += '_';
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name;
}

std::set<std::string> ListedFamilies() {
    std::set<std::string> families;
    const std::regex entry(R"(TAG_FAMILY\((k[A-Za-z]+Tags)\))");
    for (const std::string& line : SourceLines("engine/templates/tags/tag_families.def")) {
        std::smatch m;
        if (std::regex_search(line, m, entry)) families.insert(FolderName(m[1]));
    }
    return families;
}

// The names after "The families:" up to the blank line that ends the entry, asides in
// parentheses left out.
std::set<std::string> DocumentedFamilies() {
    std::string text;
    bool inList = false;
    for (const std::string& line : SourceLines("docs/architecture.md")) {
        if (!inList) {
            const std::size_t at = line.find("The families:");
            if (at == std::string::npos) continue;
            inList = true;
            text = line.substr(at + 13);
            continue;
        }
        if (line.find_first_not_of(' ') == std::string::npos) break;
        text += " " + line;
    }
    std::string plain;
    int depth = 0;
    for (char c : text) {
        if (c == '(') ++depth;
        if (depth == 0) plain += c;
        if (c == ')' && depth > 0) --depth;
    }
    std::set<std::string> families;
    const std::regex word("[a-z_]+");
    for (auto it = std::sregex_iterator(plain.begin(), plain.end(), word); it != std::sregex_iterator(); ++it)
        families.insert(it->str());
    return families;
}

TEST(ArchitectureFamilyList, NamesEveryDispatchedFamilyAndNoOther) {
    const std::set<std::string> listed = ListedFamilies();
    ASSERT_FALSE(listed.empty()) << "tag_families.def lists no family";
    EXPECT_EQ(DocumentedFamilies(), listed);
}

}  // namespace
