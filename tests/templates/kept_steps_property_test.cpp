// A page whose parse takes kept steps (a loop's later turns, the file's next request, an
// expression written before) answers as the same page parsed step by step from the tables
// (TESSARO_KEPT_STEPS=off): the same status, body and error line and text. Pages are made
// from a fixed seed: loops by count, list and condition, conditions on request values,
// TSBREAK, TSABORT and a failing expression in the turn the request names, nested outputs
// over a query with GROUP and MAXROWS, TSINCLUDE in a body, bodies and pages past the bound
// of kept steps; and the fenced examples of the template guide. Each request runs several
// times in a row, then all of them in shuffled orders from several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/fuzz_mutator.h"
#include "tests/templates/sqlite_page_site.h"

namespace {

struct PageRequest {
    std::string file;
    std::string query;
};

// Pages made from a seed, each with the requests that choose its turns.
class PageMaker {
public:
    explicit PageMaker(std::uint32_t seed) : m_rng(seed) {}

    // A page that reads the people query when it writes one (`query` is its TSQUERY).
    std::string Page(const std::string& query) {
        m_indexes.clear();
        m_usesQuery = false;
        std::string body = Block(0);
        return m_usesQuery ? query + "\n" + body : body;
    }

    std::string Request() {
        return "n=" + std::to_string(Below(5)) + "&stop=" + std::to_string(Below(5)) +
               "&abort=" + std::to_string(Below(9)) + "&fail=" + std::to_string(Below(9)) +
               "&m=" + std::to_string(Below(3)) + "&c=" + (Below(2) != 0 ? "x" : "y");
    }

private:
    std::uint32_t Below(std::uint32_t n) { return m_rng() % n; }

    std::string Block(int depth) {
        std::string out;
        const std::uint32_t pieces = 1 + Below(4);
        for (std::uint32_t i = 0; i < pieces; ++i) out += Piece(depth);
        return out;
    }

    // The innermost loop index, or a request value at the top.
    std::string Value() { return m_indexes.empty() ? "URL.n" : m_indexes[Below(m_indexes.size())]; }

    std::string Piece(int depth) {
        const std::uint32_t kinds = depth < 3 ? 12 : 6;
        switch (Below(kinds)) {
            case 0:
                return Below(2) != 0 ? "t" : "\n";
            case 1:
                return "<TSOUTPUT>(#" + Value() + "#)</TSOUTPUT>";
            case 2:
                return "<TSIF #URL.c# IS \"x\">X<TSELSEIF #" + Value() + "# GT 2>G<TSELSE>_</TSIF>";
            case 3:
                return "<TSSET s = #" + Value() + "# * 2><TSOUTPUT>#s#,</TSOUTPUT>";
            case 4: {
                m_usesQuery = true;
                return "<TSOUTPUT QUERY=\"people\" GROUP=\"region\" MAXROWS=\"#URL.m# + 1\">[#region#:<TSOUTPUT> "
                       "#name#<TSIF #id# IS #URL.stop#>!</TSIF></TSOUTPUT>]</TSOUTPUT>";
            }
            case 5:
                return "<TSINCLUDE TEMPLATE=\"part.tsm\">";
            case 6:
            case 7: {
                const std::string i = Index();
                return Loop(depth, i, "<TSLOOP INDEX=\"" + i + "\" FROM=\"1\" TO=\"#URL.n#\">");
            }
            case 8: {
                const std::string i = Index();
                return Loop(depth, i, "<TSLOOP LIST=\"3,1,2,4\" INDEX=\"" + i + "\">");
            }
            case 9: {
                const std::string w = Index();
                return "<TSSET " + w + " = 0>" +
                       Loop(depth, w, "<TSLOOP CONDITION=\"" + w + " LT #URL.n#\"><TSSET " + w + " = " + w + " + 1>");
            }
            case 10:
                m_usesQuery = true;
                return Loop(depth, "id", "<TSLOOP QUERY=\"people\">");
            default:
                return "<TSIF #" + Value() + "# GT 1>" + Block(depth + 1) + "<TSELSE>" + Block(depth + 1) + "</TSIF>";
        }
    }

    std::string Index() { return "i" + std::to_string(m_next++); }

    // A loop whose turns the request may end: by TSBREAK, TSABORT or a failing expression.
    std::string Loop(int depth, const std::string& index, const std::string& open) {
        m_indexes.push_back(index);
        std::string body = Block(depth + 1);
        switch (Below(4)) {
            case 0:
                body += "<TSIF #" + index + "# IS #URL.stop#><TSBREAK></TSIF>";
                break;
            case 1:
                body += "<TSIF #" + index + "# IS #URL.abort#><TSABORT></TSIF>";
                break;
            case 2:
                body += "<TSIF #" + index + "# IS #URL.fail#>\n<TSOUTPUT>#" + index + " / / 2#</TSOUTPUT></TSIF>";
                break;
            default:
                break;
        }
        m_indexes.pop_back();
        return open + body + "</TSLOOP>";
    }

    std::mt19937 m_rng;
    std::vector<std::string> m_indexes;
    int m_next = 0;
    bool m_usesQuery = false;
};

class KeptStepsProperty : public CoreTagsPage {
protected:
    void SetUp() override {
        CoreTagsPage::SetUp();
        fresh_ = std::make_unique<TestTemplateServices>(false);
        ASSERT_EQ(fresh_->Problem(), "");
        fresh_->AddConnectionPool(registry());
        Write("part.tsm",
              "<TSOUTPUT>{#URL.c#}</TSOUTPUT><TSIF #URL.c# IS \"x\">x<TSLOOP INDEX=\"k\" FROM=\"1\" "
              "TO=\"2\"><TSOUTPUT>#k#</TSOUTPUT></TSLOOP></TSIF>");
    }
    void TearDown() override {
        fresh_.reset();
        CoreTagsPage::TearDown();
    }

    void AddPage(const std::string& text, const std::vector<std::string>& queries) {
        const std::string file = "case" + std::to_string(pages_++) + ".tsm";
        Write(file, text);
        for (const std::string& query : queries) requests_.push_back({file, query});
    }

    PageOutcome Kept(const PageRequest& r) { return RunPage<CQueryPage>(Script("/" + r.file, r.query)); }
    PageOutcome Fresh(const PageRequest& r) {
        return RunPageOver<CQueryPage>(fresh_->Services(), Script("/" + r.file, r.query));
    }

    // An error page says when the request came; everything else of it is compared.
    static std::string Timeless(const std::string& text) {
        static const std::regex clock("Date/Time: [^<]*");
        return std::regex_replace(text, clock, "Date/Time:");
    }
    static void ExpectSame(const PageOutcome& kept, const PageOutcome& fresh, const PageRequest& r) {
        SCOPED_TRACE(r.file + "?" + r.query);
        EXPECT_EQ(kept.failed, fresh.failed);
        EXPECT_EQ(kept.body, fresh.body);
        EXPECT_EQ(Timeless(kept.title), Timeless(fresh.title));
        EXPECT_EQ(Timeless(kept.detail), Timeless(fresh.detail));
        EXPECT_EQ(Timeless(kept.pageText), Timeless(fresh.pageText));
    }

    // Every request against the fresh parse's answer: several times in a row, then in
    // shuffled orders, then from several threads at once, each in an order of its own.
    void ExpectSameAnswers() {
        std::vector<PageOutcome> fresh;
        for (const PageRequest& r : requests_) fresh.push_back(Fresh(r));
        for (std::size_t i = 0; i < requests_.size(); ++i)
            for (int again = 0; again < 3; ++again) ExpectSame(Kept(requests_[i]), fresh[i], requests_[i]);
        std::vector<std::size_t> order(requests_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::mt19937 rng(7);
        for (int round = 0; round < 2; ++round) {
            std::shuffle(order.begin(), order.end(), rng);
            for (std::size_t i : order) ExpectSame(Kept(requests_[i]), fresh[i], requests_[i]);
        }
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                std::vector<std::size_t> mine = order;
                std::shuffle(mine.begin(), mine.end(), std::mt19937(100 + t));
                for (std::size_t i : mine) ExpectSame(Kept(requests_[i]), fresh[i], requests_[i]);
            });
        }
        for (std::thread& thread : threads) thread.join();
    }

    std::unique_ptr<TestTemplateServices> fresh_;
    std::vector<PageRequest> requests_;
    int pages_ = 0;
};

TEST_F(KeptStepsProperty, GeneratedPagesAnswerAsAFreshParse) {
    PageMaker maker(20261212);
    const std::string query = Query("people", "SELECT id, name, region FROM people ORDER BY region, id");
    for (int page = 0; page < 40; ++page) {
        std::vector<std::string> queries;
        for (int r = 0; r < 3; ++r) queries.push_back(maker.Request());
        AddPage(maker.Page(query), queries);
    }
    ExpectSameAnswers();
}

TEST_F(KeptStepsProperty, PagesPastTheBoundOfKeptStepsAnswerAsAFreshParse) {
    const std::vector<std::string> queries = {"n=3&stop=2&fail=0&c=x", "n=2&stop=0&fail=2&c=y", "n=4&stop=9&fail=0"};
    std::string body, items;
    for (int i = 0; i < 900; ++i) body += "<TSOUTPUT>#i#</TSOUTPUT><TSIF #i# IS #URL.stop#>s</TSIF>";
    // One body longer than a record may be, then many small loops that together are more
    // than a file keeps for its next request.
    AddPage("<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"#URL.n#\">" + body +
                "<TSIF #i# IS #URL.fail#>\n<TSOUTPUT>#i / / 2#</TSOUTPUT></TSIF></TSLOOP>end",
            queries);
    for (int i = 0; i < 400; ++i)
        items +=
            "<TSLOOP INDEX=\"j\" FROM=\"1\" TO=\"#URL.n#\"><TSOUTPUT>#j#</TSOUTPUT><TSIF #j# IS #URL.stop#>"
            "<TSBREAK></TSIF></TSLOOP>";
    AddPage(items + "<TSIF #URL.fail# IS 2><TSOUTPUT>#1 / / 2#</TSOUTPUT></TSIF>", queries);
    ExpectSameAnswers();
}

TEST_F(KeptStepsProperty, TheGuidesExamplesAnswerAsAFreshParse) {
    // The guide's data source is this site's; an example that changes what it reads (a table
    // made or written, a mail, a file, a scope's values, the clock) would answer differently
    // from one request to the next whatever the parse, and is left out.
    const std::regex changes(
        "CREATE|INSERT|UPDATE|DELETE|DROP|TSMAIL|TSFILE|TSREPORT|TSCOOKIE|TSEXEC|TSTRANSACTION|Session\\.|"
        "Client\\.|Application\\.|Now|Time|Date|Rand|Counter",
        std::regex::icase);
    for (std::string block : tessaro::test::GuideExampleBlocks()) {
        if (std::regex_search(block, changes)) continue;
        block = std::regex_replace(block, std::regex("DATASOURCE=\"Guide\""), "DATASOURCE=\"" + dsn_ + "\"");
        AddPage(block, {"", "n=2&name=Ann&c=x"});
    }
    ASSERT_FALSE(requests_.empty()) << "the guide's examples were not found";
    ExpectSameAnswers();
}

}  // namespace
