/*
 * Checks the table that maps grammar production numbers to a tag family and an action with a
 * phase. The tests check that the shipped family list builds, that sampled productions reach their
 * expected family and phase, and that structural or out-of-range numbers find no route. They also
 * check that the query family is the sole interceptor and that two families claiming one
 * production are refused, with both family names in the error. Lastly, IndexOf must return each
 * family's position in the list and throw for a family that is not in it.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/templates/tags/tag_dispatch.h"
#include "engine/templates/tags/tag_family.h"
#include "engine/grammar/template_symbols.h"

namespace {

namespace p = tessaro::grammar::template_grammar::production;

// Returns the tags string of the family that owns a production, or an empty string when Find
// returns null. A missing route therefore shows up as a mismatched family rather than a crash.
// route->family is an index into Families().
std::string FamilyOf(const CTagDispatchTable& table, std::uint32_t production) {
    const TagRoute* route = table.Find(production);
    return route == nullptr ? std::string() : table.Families()[route->family]->tags;
}

TEST(TagDispatchTest, TheListBuildsWithEveryProductionOwnedOnce) {
    // The constructor throws on a duplicate claim, as the clash test below shows, so building
    // without a throw means each production has one owner.
    EXPECT_NO_THROW(CTagDispatchTable{TagFamilies()});
}

TEST(TagDispatchTest, ProductionsReachTheirFamilyInTheirPhase) {
    const CTagDispatchTable& table = CTagDispatchTable::Instance();
    struct Case {
        std::uint32_t production;
        const char* family;
        TagPhase phase;
    } cases[] = {
        {p::item_Text, "template text and attribute values", TagPhase::Output},
        {p::quotedPart_DoubledQuote, "template text and attribute values", TagPhase::Output},
        {p::item_setTag, "TSSET", TagPhase::Output},
        {p::item_ifTag, "TSIF TSELSEIF TSELSE /TSIF", TagPhase::Conditional},
        {p::conditionPart_ConditionText, "TSIF TSELSEIF TSELSE /TSIF", TagPhase::Conditional},
        {p::item_loopStart_loopAttributesOpt_LoopEnd, "TSLOOP /TSLOOP TSBREAK", TagPhase::LoopBoundary},
        {p::item_EndLoopTag, "TSLOOP /TSLOOP TSBREAK", TagPhase::LoopBoundary},
        {p::item_BreakTag, "TSLOOP /TSLOOP TSBREAK", TagPhase::Output},
        {p::item_sqlStart_SqlAttribute_attributeValue_SqlEnd, "TSQUERY TSSQL /TSQUERY", TagPhase::Output},
        {p::sectionItem_BodyText, "TSOUTPUT", TagPhase::Output},
        {p::sectionAttribute_OutputSubject_attributeValue, "TSMAIL", TagPhase::Output},
        {p::item_AbortTag, "TSHEADER TSCONTENT TSLOCATION TSABORT", TagPhase::Output},
        {p::errorAttribute_ErrorTemplate_attributeValue, "TSPARAM TSERROR", TagPhase::Output},
        {p::cookieAttribute_CookieSecure, "TSCOOKIE", TagPhase::Output},
        {p::item_includeStart_includeAttributesOpt_IncludeEnd, "TSINCLUDE", TagPhase::Output},
        {p::applicationAttribute_ApplicationName_attributeValue, "TSAPPLICATION", TagPhase::Output},
        {p::fileAttribute_FileNameConflict_attributeValue, "TSFILE", TagPhase::Output},
        {p::extensionAttribute_ObjectFlag, "TSX", TagPhase::Output},
        {p::reportStart_ReportTag, "TSREPORT", TagPhase::Output},
        {p::item_transactionStart_transactionAttributesOpt_TransactionEnd, "TSTRANSACTION /TSTRANSACTION",
         TagPhase::Output},
        {p::item_EndTransactionTag, "TSTRANSACTION /TSTRANSACTION", TagPhase::Output},
        {p::columnAttribute_ColumnText_attributeValue, "TSTABLE TSCOL /TSTABLE", TagPhase::Output},
        {p::item_tableStart_tableAttributesOpt_TagClose_columns_EndTableTag, "TSTABLE TSCOL /TSTABLE",
         TagPhase::Output},
        {p::insertStart_UpdateTag, "TSINSERT TSUPDATE", TagPhase::Output},
        {p::item_insertStart_insertAttributesOpt_InsertEnd, "TSINSERT TSUPDATE", TagPhase::Output},
    };
    // The family is compared before the route's null check. A missing route therefore reports the
    // wrong family first, and then the ASSERT stops the test before route->action is read.
    for (const Case& c : cases) {
        EXPECT_EQ(FamilyOf(table, c.production), c.family) << c.production;
        const TagRoute* route = table.Find(c.production);
        ASSERT_NE(route, nullptr) << c.production;
        // The phase belongs to each action, not to the family: item_BreakTag is in the loop family
        // yet expects Output, while the loop's start and end expect LoopBoundary.
        EXPECT_EQ(route->action->phase, c.phase) << c.production;
    }
}

TEST(TagDispatchTest, StructuralProductionsAndNumbersBeyondTheGrammarHaveNoAction) {
    const CTagDispatchTable& table = CTagDispatchTable::Instance();
    // Besides structural productions, the list includes the number just after a routed production
    // and a number far larger. All of them must find no route.
    for (std::uint32_t production : {p::start, p::items_items_item, p::loopAttributes_loopAttribute,
                                     p::queryAttributesOpt_empty, p::quotedPart_DoubledQuote + 1, 100000u})
        EXPECT_EQ(table.Find(production), nullptr) << production;
}

TEST(TagDispatchTest, OnlyTheQueryBlockInterceptsOtherProductions) {
    const CTagDispatchTable& table = CTagDispatchTable::Instance();
    // Interceptor entries carry a family index just as routes do, which is why the family is
    // looked up through Families().
    ASSERT_EQ(table.Interceptors().size(), 1u);
    EXPECT_STREQ(table.Families()[table.Interceptors()[0].family]->tags, "TSQUERY TSSQL /TSQUERY");
}

// A do-nothing action, so the test families below need only their production numbers.
void Nothing(TagContext&) {}

TEST(TagDispatchTest, TwoFamiliesClaimingOneProductionAreRefusedByName) {
    constexpr TagAction first[] = {{p::item_BreakTag, Nothing}};
    constexpr TagAction second[] = {{p::item_AbortTag, Nothing}, {p::item_BreakTag, Nothing}};
    const TagFamily a{"TSFIRST", first};
    const TagFamily b{"TSSECOND", second};
    const TagFamily* const clash[] = {&a, &b};
    try {
        // a and b both claim item_BreakTag, so construction must throw a logic_error whose text
        // names both families.
        CTagDispatchTable table(clash);
        FAIL() << "the second claim was accepted";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("TSFIRST"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("TSSECOND"), std::string::npos);
    }
    const TagFamily* const apart[] = {&b};
    // b on its own builds and routes both of its productions, which shows the refusal came from
    // the clash and not from b itself.
    CTagDispatchTable table(apart);
    EXPECT_EQ(FamilyOf(table, p::item_AbortTag), "TSSECOND");
    EXPECT_EQ(FamilyOf(table, p::item_BreakTag), "TSSECOND");
}

TEST(TagDispatchTest, AFamilyIsFoundAtItsPlaceInTheList) {
    const CTagDispatchTable& table = CTagDispatchTable::Instance();
    for (std::size_t f = 0; f < table.Families().size(); ++f) EXPECT_EQ(table.IndexOf(*table.Families()[f]), f);
    EXPECT_EQ(table.Families()[table.IndexOf(kSetTags)]->tags, std::string("TSSET"));
    constexpr TagAction none[] = {{p::item_BreakTag, Nothing}};
    const TagFamily outside{"TSOUTSIDE", none};
    try {
        // The outside family is refused even though its production is one the table routes,
        // because IndexOf looks up the family, not its productions.
        table.IndexOf(outside);
        FAIL() << "a family outside the list was given a place";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("TSOUTSIDE"), std::string::npos);
    }
}

}  // namespace
