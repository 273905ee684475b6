/*
 * Shared argument checks for the built-in function bodies. Each check reads an argument through
 * its conversion and raises an argument-type or argument-count error through ThrowExpressionError
 * when the value is out of bounds; otherwise it returns the converted value, so a caller can use
 * it inside a single expression. FormatShortReal prints reals without any dependence on the C
 * locale. FileGateOf uses the runtime's file gate, or builds one of its own when there is none.
 */
#include "engine/expressions/functions/argument_helpers.h"

#include <charconv>
#include <cmath>

#include "engine/expressions/expression_exception.h"
#include "support/runtime_file_gate.h"

// The caller's words are appended after "must be ", and the argument's current text is quoted
// before them, so one function serves every parameter message.
void ThrowParameterError(const CTSFunction& function, unsigned position, ExprYaccStackElement* argument,
                         const CWebMessage& words) {
    ThrowExpressionError(expr_code::kArgumentType,
                         FormatExpressionMessage("Parameter %u of function %s which is now \"%s\" must be ", position,
                                                 function.GetName().c_str(), argument->AsStdString().c_str()) +
                             words);
}

void CheckAtMostTwoArguments(const CTSFunction& function, CExprArgumentList* arguments) {
    // A null list counts as no arguments, so a call without arguments passes; three or more are
    // refused, with the count in the message.
    const std::size_t count = arguments ? arguments->size() : 0;
    if (count > 2)
        ThrowExpressionError(
            expr_code::kArgumentCount,
            FormatExpressionMessage("The function %s takes at most 2 arguments; You have called it with %u "
                                    "arguments",
                                    function.GetName().c_str(), static_cast<unsigned>(count)));
}

double FiniteReal(const CTSFunction& function, unsigned position, ExprYaccStackElement* argument) {
    const double value = argument->AsReal();
    if (!std::isfinite(value)) ThrowParameterError(function, position, argument, "a finite number");
    return value;
}

std::int32_t FiniteInt(const CTSFunction& function, unsigned position, ExprYaccStackElement* argument) {
    const std::int32_t value = argument->AsInt();
    // Only a real or a date carries a real field to test; an integer or string argument passes on
    // AsInt alone.
    if ((argument->outType & (expr_type::kReal | expr_type::kDate)) && !std::isfinite(argument->real))
        ThrowParameterError(function, position, argument, "a finite number");
    return value;
}

double CheckFiniteResult(const CTSFunction& function, ExprYaccStackElement* argument, double result) {
    // This message names the result rather than a parameter position; the argument is quoted only
    // as the input the result came from.
    if (!std::isfinite(result))
        ThrowExpressionError(expr_code::kArgumentType,
                             FormatExpressionMessage("The function %s has no finite result for the argument \"%s\"",
                                                     function.GetName().c_str(), argument->AsStdString().c_str()));
    return result;
}

std::string FormatShortReal(double value, int precision) {
    char text[64];
    // Like %g, general format with a precision chooses between fixed and exponent notation, but
    // to_chars ignores the locale.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, precision);
    // A number too long for the 64-character buffer (a very large precision) gives an empty string
    // rather than a truncated one.
    if (result.ec != std::errc()) return std::string();
    return std::string(text, result.ptr);
}

FileGateOf::FileGateOf(const CRuntimeInterface* runtime) {
    // Without a runtime gate, m_own is constructed in place and m_gate points into this object,
    // which is why copying is deleted.
    if (runtime != nullptr && runtime->m_fileGate != nullptr) {
        m_gate = runtime->m_fileGate;
    } else {
        m_gate = &m_own.emplace();
    }
}
