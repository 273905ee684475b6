#pragma once
// A test with a web site of its own, and small readers of what the site answers.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <type_traits>

#include "e2e_site.h"
#include "tests/common/file_text.h"
#include "tests/common/text_matchers.h"
#include "tests/common/wait_until.h"

namespace e2e {

// The time gone since start, as a test that bounds a page's wait reads it.
inline std::chrono::milliseconds Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// The value of a cookie among the Set-Cookie headers ("" when not set).
inline std::string CookieValue(const HttpResponse& response, const std::string& name) {
    for (const std::string& header : response.Headers("Set-Cookie")) {
        if (header.rfind(name + "=", 0) != 0) continue;
        std::string value = header.substr(name.size() + 1);
        return value.substr(0, value.find(';'));
    }
    return {};
}

// The page without the template lines an error page quotes (its <PRE> blocks), to judge what
// the template itself wrote.
inline std::string WithoutQuotedLines(std::string body) {
    for (std::size_t at = body.find("<PRE>"); at != std::string::npos; at = body.find("<PRE>", at)) {
        std::size_t end = body.find("</PRE>", at);
        if (end == std::string::npos) break;
        body.erase(at, end + 6 - at);
    }
    return body;
}

// Pages that say when they have begun: each starts with Tag(), which adds a word to a file of
// the site's, so that a test waits for its pages to run instead of guessing how long that takes.
class BegunPages {
public:
    explicit BegunPages(const Site& site) : file_(site.document_root() + "/begun.txt") {}
    std::string Tag() const { return "<TSFILE ACTION=\"APPEND\" FILE=\"" + file_ + "\" OUTPUT=\"begun\">"; }
    std::size_t Count() const { return tessaro::test::CountOf(tessaro::test::ReadFileText(file_), "begun"); }
    // Until count pages have begun; false when they have not within the generous bound.
    bool WaitFor(std::size_t count) const {
        return tessaro::test::WaitUntil([&] { return Count() >= count; }) && Count() == count;
    }

private:
    std::string file_;
};

// A test with a site of its own, on the desktop road (Base ::testing::Test) or on the road
// of its parameter (Base ::testing::TestWithParam<Road>: RoadSiteTest, whose suites are
// instantiated with INSTANTIATE_ON_ROADS so that each case runs on every road).
template <class Base>
class SiteTestOn : public Base {
protected:
    // Writes a document below the site's root and asks for it, with an optional query string.
    HttpResponse Page(const std::string& file, const std::string& text, const std::string& query = "") {
        site.WriteDocument(file, text);
        return site.Get("/" + file + (query.empty() ? "" : "?" + query));
    }

    Site site{RoadOf()};

private:
    static Road RoadOf() {
        if constexpr (std::is_base_of_v<::testing::WithParamInterface<Road>, Base>)
            return Base::GetParam();
        else
            return Road::Desktop;
    }
};

using SiteTest = SiteTestOn<::testing::Test>;
using RoadSiteTest = SiteTestOn<::testing::TestWithParam<Road>>;

}  // namespace e2e

