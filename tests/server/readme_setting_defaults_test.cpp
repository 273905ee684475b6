// The README gives, for every setting it names, the value the engine takes while it is not
// set; where the engine keeps that value in a constant, the README's is that one.

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "engine/expressions/function_result_limit.h"
#include "engine/server/body_memory_budget.h"
#include "engine/server/pipe_listener.h"
#include "engine/server/request_budget.h"
#include "engine/server/request_limiter.h"
#include "engine/server/request_reader.h"
#include "tests/common/file_text.h"

namespace {

// Each mention of a setting (`Section\Name` in backquotes), with the text that follows it up to
// the next setting the README names or the end of the paragraph.
std::multimap<std::string, std::string> SettingMentions(const std::string& text) {
    static const std::regex setting(R"(`([A-Za-z]+(?:\\[A-Za-z<>]+)+)`)");
    std::multimap<std::string, std::string> mentions;
    auto next = std::sregex_iterator(text.begin(), text.end(), setting);
    const auto end = std::sregex_iterator();
    while (next != end) {
        const std::smatch match = *next;
        ++next;
        const std::size_t from = static_cast<std::size_t>(match.position(0) + match.length(0));
        std::size_t to = next != end ? static_cast<std::size_t>(next->position(0)) : text.size();
        to = std::min(to, text.find("\n\n", from));
        // As it reads: a line break is a blank.
        std::string words;
        for (char c : text.substr(from, to - from)) {
            const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
            if (!blank || words.empty() || words.back() != ' ') words += blank ? ' ' : c;
        }
        mentions.emplace(match[1].str(), words);
    }
    return mentions;
}

// The README's words after some mention of the setting hold "default VALUE" (the value whole,
// in backquotes or not).
bool SaysDefault(const std::multimap<std::string, std::string>& mentions, const std::string& name,
                 const std::string& value) {
    const auto [first, last] = mentions.equal_range(name);
    for (auto it = first; it != last; ++it) {
        for (const std::string& said : {"default " + value, "default `" + value + "`"}) {
            for (std::size_t at = it->second.find(said); at != std::string::npos;
                 at = it->second.find(said, at + 1)) {
                const std::size_t after = at + said.size();
                if (after == it->second.size() || !std::isdigit(static_cast<unsigned char>(it->second[after])))
                    return true;
            }
        }
    }
    return false;
}

TEST(ReadmeSettings, EverySettingItNamesComesWithItsDefault) {
    const auto mentions = SettingMentions(tessaro::test::ReadSourceText("README.md"));
    std::set<std::string> names;
    for (const auto& [name, words] : mentions) names.insert(name);
    ASSERT_GT(names.size(), 10u) << "the README names hardly any setting";
    for (const std::string& name : names) {
        bool said = false;
        const auto [first, last] = mentions.equal_range(name);
        for (auto it = first; it != last && !said; ++it) said = it->second.find("default") != std::string::npos;
        EXPECT_TRUE(said) << "the README names " << name << " without its default";
    }
}

TEST(ReadmeSettings, TheDefaultsItGivesAreTheEnginesOwn) {
    const auto mentions = SettingMentions(tessaro::test::ReadSourceText("README.md"));
    const struct {
        const char* name;
        long long value;
    } cases[] = {
        {"Server\\MaxRequests", RequestLimiter::kDefaultMaxRequests},
        {"Server\\MaxSeconds", RequestLimiter::kDefaultMaxSeconds},
        {"Server\\MaxFormFields", CRequestReader::kMaxFormTokens},
        {"Server\\ReadStallSeconds", CPipeRequestReader::kDefaultReadStallSeconds},
        {"Server\\RequestArrivalSeconds", CPipeRequestReader::kDefaultRequestArrivalSeconds},
        {"Server\\MaxArrivingConnections", CPipeListener::kDefaultMaxArrivingConnections},
        {"Server\\MaxBodyMemoryBytes", static_cast<long long>(kDefaultMaxBodyMemoryBytes)},
        {"Server\\MaxFunctionResultBytes", static_cast<long long>(kDefaultMaxFunctionResultBytes)},
        {"Server\\MaxQueryResultBytes", static_cast<long long>(CRequestBudget::kDefaultMaxResultBytes)},
    };
    for (const auto& setting : cases)
        EXPECT_TRUE(SaysDefault(mentions, setting.name, std::to_string(setting.value)))
            << "the README does not give " << setting.name << " its default " << setting.value;
}

}  // namespace
