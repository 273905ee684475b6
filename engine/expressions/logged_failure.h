// A failure the evaluator did not raise itself (an allocation that failed, say) is written to
// the evaluator's error log under the operation's name before it goes on: the log then tells
// which operation was cut short. The evaluator's own errors pass unlogged; they carry their text.
#pragma once

#include <utility>

#include "engine/expressions/expression_exception.h"
#include "engine/expressions/expression_log.h"

template <class Work>
decltype(auto) RunLoggingFailure(const char* source, const char* text, Work&& work) {
    try {
        return std::forward<Work>(work)();
    } catch (CExpressionException*) {
        throw;
    } catch (...) {
        LogExpressionError(source, text);
        throw;
    }
}
