// The evaluator's error log: lines of category "ExprParser" in the trace log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <regex>
#include <sstream>

#include "engine/expressions/expression_log.h"
#include "engine/expressions/logged_failure.h"
#include "engine/expressions/operators.h"
#include "support/registry.h"
#include "tests/common/file_text.h"
#include "tests/expressions/expression_test_support.h"

namespace {

TEST(ExpressionLog, InternalFaultsAreWrittenToTheExprParserLog) {
    const std::string folder = std::string(std::getenv("TESSARO_HOME")) + "/logs";
    std::filesystem::create_directories(folder);
    {
        auto root = OpenTessaroRootKey();
        CRegistrySettings(root.get()).Set("Logging", "LogFilePath", folder);
    }
    COperatorManager manager;
    exprtest::Catch([&] { manager.CheckOp(24); });
    std::ifstream log(folder + "/ExprParser.LOG");
    ASSERT_TRUE(log.good());
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_TRUE(std::regex_search(
        text.str(),
        std::regex(
            R"re(^"COperatorManager::CheckOp","TID=\d+","\d\d/\d\d/\d\d","\d\d:\d\d:\d\d","Invalid operator number 24"\n)re")))
        << text.str();
    // Author's errors are not logged.
    exprtest::EvalFailure("1 / 0");
    EXPECT_EQ(tessaro::test::ReadFileText(folder + "/ExprParser.LOG"), text.str());
}

// What the evaluator did not raise itself (an allocation that failed, say) is written under the
// operation that was cut short, with its text, and goes on; the evaluator's own errors carry
// their text and pass unlogged.
TEST(ExpressionLog, AFailureTheEvaluatorDidNotRaiseIsLoggedUnderItsOperationAndPassedOn) {
    exprtest::LogCapture log;
    EXPECT_THROW(RunLoggingFailure("ExprYaccStackElement::SetString(const char*)", "new CString operation failed",
                                   [] { throw std::bad_alloc(); }),
                 std::bad_alloc);
    ASSERT_EQ(exprtest::LogCapture::Lines().size(), 1u);
    EXPECT_EQ(exprtest::LogCapture::Lines()[0],
              std::make_pair(std::string("ExprYaccStackElement::SetString(const char*)"),
                             std::string("new CString operation failed")));
    const auto own = exprtest::Catch([] {
        RunLoggingFailure("CFuncDecimalFormat::DoIt", "unknown", [] { ThrowExpressionError(0x4001, "own words"); });
    });
    EXPECT_EQ(own.text, "own words");
    EXPECT_EQ(exprtest::LogCapture::Lines().size(), 1u);
    EXPECT_EQ(RunLoggingFailure("CFuncDollarFormat::DoIt", "unknown", [] { return 7; }), 7);
    EXPECT_EQ(exprtest::LogCapture::Lines().size(), 1u);
}

}  // namespace
