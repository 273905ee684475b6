/*
 * Evaluates a comparison operator on two stack elements and answers 1 or 0. Operations 2 and 3
 * test whether one text holds the other. All others compare the two sides as reals when both read
 * as reals, with dates moved to the linear time line first, and otherwise compare them as ASCII
 * case-folded text; Decide turns the resulting order into the answer.
 */
#include <cstring>
#include <string>

#include "engine/expressions/date_value.h"
#include "engine/expressions/expression_exception.h"
#include "engine/expressions/operators.h"
#include "platform/ascii_text.h"

namespace {

unsigned char FoldAscii(unsigned char c) {
    return static_cast<unsigned char>(tessaro::platform::AsciiLower(static_cast<char>(c)));
}

// Orders two texts by their case-folded bytes, and the first differing byte decides by its folded
// difference. When one text is a prefix of the other the shorter comes first: "abc" against "ABCD"
// gives -1, "abc" against "ABC" gives 0.
int CompareNoCase(const std::string& a, const std::string& b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const int x = FoldAscii(static_cast<unsigned char>(a[i]));
        const int y = FoldAscii(static_cast<unsigned char>(b[i]));
        if (x != y) return x - y;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Maps an order (negative, zero, positive) to the truth of operation 0, 1 or 4 to 7. Operations 2
// and 3 never reach it, and 7 falls to the default, which holds for order <= 0.
bool Decide(unsigned operation, int order) {
    switch (operation) {
        case 0:
            return order == 0;
        case 1:
            return order != 0;
        case 4:
            return order > 0;
        case 5:
            return order >= 0;
        case 6:
            return order < 0;
        default:
            return order <= 0;
    }
}

}  // namespace

std::int16_t CPrimaryBooleanOpEvaluator::EvaluateConditionalExpression(CRuntimeInterface*, unsigned operation,
                                                                       ExprYaccStackElement* left,
                                                                       ExprYaccStackElement* right) {
    if (operation > 7)
        ThrowLoggedExpressionError("CPrimaryBooleanOpEvaluator::EvaluateConditionalExpression", "bad boolean op number",
                                   expr_code::kInvalidComparison, "Invalid boolean operator");
    if (operation == 2 || operation == 3) {
        left->CheckTypes();
        const std::string leftText = left->AsStdString();
        const bool found = tessaro::platform::ContainsNoCase(leftText, right->AsStdString());
        // Operation 2 holds when the right text occurs in the left, 3 when it does not.
        return (operation == 2) == found ? 1 : 0;
    }
    double a = 0, b = 0;
    if (left->TryAsReal(a) && right->TryAsReal(b)) {
        // Dates before 30 December 1899 count their fraction forward: compare instants.
        if ((left->outType | right->outType) & expr_type::kDate) {
            a = DateToLinear(a);
            b = DateToLinear(b);
        }
        // Order 2 arises only when all three comparisons are false, that is, when a side is NaN.
        const int order = a == b ? 0 : (a > b ? 1 : (a < b ? -1 : 2));
        if (order == 2) return operation == 1 ? 1 : 0;  // NaN: only IS NOT holds
        return Decide(operation, order) ? 1 : 0;
    }
    const std::string rightText = right->AsStdString();
    const std::string& leftText = left->AsStdString();
    return Decide(operation, CompareNoCase(leftText, rightText)) ? 1 : 0;
}
