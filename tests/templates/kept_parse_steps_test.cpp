// A loop's body, and a file's next request, are parsed from the steps an earlier turn or
// request took. Checked against the same body written out once for each turn (no loop:
// every step from the tables), and with turns that end, break, abort or fail after several
// have gone by.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/templates/interpreter/template_page.h"
#include "template_test_site.h"

namespace {

using ::testing::HasSubstr;

class KeptParseSteps : public TemplateSite {};

TEST_F(KeptParseSteps, EveryTurnAnswersAsTheBodyWrittenOutForIt) {
    Write("row.tsm", "<TSOUTPUT>(#i#)</TSOUTPUT>");
    const char* bodies[] = {
        "<TSIF #i# GT 3><TSOUTPUT>[#i * 2#]</TSOUTPUT><TSELSE>-</TSIF>\n",
        // an inner loop that turns a different number of times in each outer turn
        "<TSLOOP INDEX=\"j\" FROM=\"1\" TO=\"#i#\">#<TSIF #j# IS 2>2</TSIF></TSLOOP>;",
        "<TSIF #i# IS 3><TSINCLUDE TEMPLATE=\"row.tsm\"></TSIF>.",
        "<TSSET x = #i# * 3><TSIF #x# GT 9><TSOUTPUT>#x#</TSOUTPUT><TSELSEIF #x# IS 6>six<TSELSE>_</TSIF>",
        "<TSLOOP LIST=\"a,b\" INDEX=\"k\"><TSLOOP INDEX=\"m\" FROM=\"1\" TO=\"2\"><TSOUTPUT>#k##m#</TSOUTPUT>"
        "</TSLOOP></TSLOOP>|",
        "<TSIF #i# IS 2><TSIF TRUE>open</TSIF></TSIF><TSOUTPUT><TSIF #i# GT 4>#i#</TSIF></TSOUTPUT>",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        std::string unrolled;
        for (int i = 1; i <= 6; ++i) unrolled += "<TSSET i = " + std::to_string(i) + ">" + body;
        PageOutcome expected = RunText(unrolled);
        ASSERT_FALSE(expected.failed) << expected.title << expected.detail;
        // The loop in the middle of the file, and as the file's last tag.
        for (const char* after : {"end\n", ""}) {
            PageOutcome looped =
                RunText(std::string("<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"6\">") + body + "</TSLOOP>" + after);
            ASSERT_FALSE(looped.failed) << looped.title << looped.detail;
            EXPECT_EQ(looped.body, expected.body + after);
        }
    }
}

TEST_F(KeptParseSteps, ATurnTakenFromStepsEndsAsATurnParsedWould) {
    const struct {
        const char* what;
        const char* page;
        const char* body;     // of a page that runs through
        const char* failure;  // part of the title or detail of one that fails
    } cases[] = {
        {"a break in the fifth turn",
         "<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"9\">[<TSOUTPUT>#i#</TSOUTPUT><TSIF i IS 5><TSBREAK></TSIF>]</TSLOOP>done",
         "[1][2][3][4][5done", nullptr},
        {"an abort in the fourth turn", "<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"9\">#<TSIF i IS 4><TSABORT></TSIF></TSLOOP>x",
         "####", nullptr},
        {"an error in the sixth turn names its line",
         "<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"9\">\n<TSIF i IS 6>\n<TSOUTPUT>#i / / 2#</TSOUTPUT></TSIF></TSLOOP>",
         nullptr, "line 3"},
        {"a syntax error after the loop names its line",
         "<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"5\">#i#</TSLOOP>\n\n<TSSET x = 1 !>", nullptr, "line 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int request = 1; request <= 2; ++request) {
            PageOutcome out = RunText(c.page);
            if (c.failure != nullptr) {
                EXPECT_TRUE(out.failed);
                EXPECT_THAT(out.title + out.detail, HasSubstr(c.failure));
            } else {
                EXPECT_FALSE(out.failed) << out.title << out.detail;
                EXPECT_EQ(out.body, c.body);
            }
        }
    }
}

TEST_F(KeptParseSteps, AnErrorReadsTheSameInWhicheverTurnItComes) {
    // Turn 1 is parsed from the tables, turn 2 is recorded, later turns are taken from its
    // steps: an action's error names the same line and shows the same lines in each.
    const struct {
        const char* what;
        const char* body;  // fails on line 4 in the outer turn the URL names
    } cases[] = {
        {"an output section's expression",
         "<TSSET x = #i#>[#x#]\n<TSIF #i# IS #URL.turn#>\n<TSOUTPUT>(#x / / 2#)</TSOUTPUT></TSIF>\n"},
        {"a tag's expression", "\n<TSIF #i# IS #URL.turn#>\n  <TSSET y = #i + + 1#>\n</TSIF>(#i#)"},
        {"an inner loop's turn",
         "<TSLOOP INDEX=\"j\" FROM=\"1\" TO=\"4\">\n<TSIF #j# IS 3 AND #i# IS #URL.turn#>\n"
         "<TSOUTPUT>#j / / 2#</TSOUTPUT></TSIF>#j#</TSLOOP>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PageOutcome parsed = RunText(
            std::string("<UL>\n<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"6\">") + c.body + "</TSLOOP>\nend", "turn=1");
        ASSERT_TRUE(parsed.failed);
        EXPECT_THAT(parsed.title, HasSubstr("line 4 of the template file"));
        for (int turn = 2; turn <= 6; ++turn) {
            SCOPED_TRACE(turn);
            const PageOutcome out = RunPage<CQueryPage>(Script("/page.tsm", "turn=" + std::to_string(turn)));
            EXPECT_TRUE(out.failed);
            EXPECT_EQ(out.title, parsed.title);
        }
    }
}

TEST_F(KeptParseSteps, StepsKeptFromOneRequestServeTheNextAsAFreshParseWould) {
    // The parser of this thread keeps the steps of a page for its next request: from the
    // page's start, each turn, and what follows the loop, and those of a request that stopped
    // (TSABORT, an error) up to where it stopped. Turns that differ from request to request,
    // and a file changed on disk (the same size, or not), answer as a fresh parse does.
    const auto page = [](const char* open, const char* tail) {
        return std::string("<TSSET n = #URL.n#><TSSET stop = #URL.stop#>\n<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"#n#\">") +
               open + "<TSOUTPUT>#i#</TSOUTPUT>]<TSIF #i# IS #stop#><TSABORT></TSIF><TSIF #i# IS 2>two</TSIF></TSLOOP>" +
               tail;
    };
    const auto answer = [](int turns, int stop, const char* open, const char* tail) {
        std::string out = "\n";
        for (int i = 1; i <= turns; ++i) {
            out += open + std::to_string(i) + "]";
            if (i == stop) return out;
            if (i == 2) out += "two";
        }
        return out + tail;
    };
    const struct {
        const char* open;
        const char* tail;
        const char* n;  // a number, or text that fails the loop
        int stop;       // the turn that aborts the page (0: none)
    } requests[] = {
        {"[", "|end", "3", 0}, {"[", "|end", "0", 0}, {"[", "|end", "5", 4}, {"[", "|end", "5", 0},
        {"[", "|end", "x", 0}, {"[", "|end", "1", 0}, {"[", "|end", "3", 1}, {"[", "|end", "3", 0},
        {"(", "|end", "4", 0},  // the same size, another text
        {"(", "|the end\n", "2", 2}, {"(", "|the end\n", "2", 0}, {"(", "", "3", 0}, {"[", "|end", "3", 0},
    };
    for (const auto& r : requests) {
        const std::string query = std::string("n=") + r.n + "&stop=" + std::to_string(r.stop);
        SCOPED_TRACE(std::string(r.open) + r.tail + " " + query);
        Write("page.tsm", page(r.open, r.tail));
        for (int again = 0; again < 2; ++again) {
            const PageOutcome out = RunPage<CQueryPage>(Script("/page.tsm", query));
            if (std::string(r.n) == "x") {
                EXPECT_TRUE(out.failed);
                EXPECT_THAT(out.title, HasSubstr("is not a number"));
                EXPECT_THAT(out.detail, HasSubstr("line 2 of the template file"));
            } else {
                ASSERT_FALSE(out.failed) << out.title << out.detail;
                EXPECT_EQ(out.body, answer(std::stoi(r.n), r.stop, r.open, r.tail));
            }
        }
    }
}

}  // namespace
