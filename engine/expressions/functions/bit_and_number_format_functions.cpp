// Bit functions on 32-bit integers, the counters, and the number, decimal and currency
// formatters.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/expressions/expression_exception.h"
#include "engine/expressions/expression_log.h"
#include "engine/expressions/function_family.h"
#include "engine/expressions/logged_failure.h"
#include "engine/expressions/functions/argument_helpers.h"
#include "engine/expressions/number_mask_format.h"
#include "engine/expressions/number_patterns.h"
#include "foundation/rwexcept.h"

namespace {

// Each argument goes through FiniteInt with its 1-based position, so a real that is not finite is
// refused as that parameter; the signed value is then read as its 32-bit pattern, so -1 becomes
// 0xFFFFFFFF.
std::uint32_t Bits(const CTSFunction& function, CExprArgumentList* arguments, std::size_t index) {
    return static_cast<std::uint32_t>(
        FiniteInt(function, static_cast<unsigned>(index + 1), Argument(arguments, index)));
}

// The pattern is stored back as a signed integer, so a result with bit 31 set comes out negative:
// BitNot(0) is -1.
void SetBits(ExprYaccStackElement* result, std::uint32_t bits) {
    result->SetInteger(static_cast<std::int32_t>(bits));
}

// length ones from bit 0; positions beyond bit 31 are lost.
std::uint32_t Ones(std::uint32_t length) {
    // Ones(3) is 7 (binary 111). A length of 32 or more gives all 32 bits, because shifting 1u by
    // 32 is undefined in C++.
    return length >= 32 ? 0xFFFFFFFFu : (1u << length) - 1u;
}
std::uint32_t ShiftLeft(std::uint32_t bits, std::uint32_t count) {
    // A shift by 32 or more is undefined on a 32-bit operand, so it is pinned to 0, the value a
    // logical shift of that many places would give.
    return count >= 32 ? 0u : bits << count;
}

class CFuncBitAnd : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* arguments, ExprYaccStackElement* result) override {
        // The first argument is read before the second, so when both are faulty the error names
        // parameter 1; the same order holds in every function here.
        const std::uint32_t a = Bits(*this, arguments, 0);
        SetBits(result, a & Bits(*this, arguments, 1));
    }
};

class CFuncBitOr : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* arguments, ExprYaccStackElement* result) override {
        const std::uint32_t a = Bits(*this, arguments, 0);
        SetBits(result, a | Bits(*this, arguments, 1));
    }
};

class CFuncBitXor : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* arguments, ExprYaccStackElement* result) override {
        const std::uint32_t a = Bits(*this, arguments, 0);
        SetBits(result, a ^ Bits(*this, arguments, 1));
    }
};

class CFuncBitNot : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* arguments, ExprYaccStackElement* result) override {
        // All 32 bits flip, so BitNot(5) is -6.
        SetBits(result, ~Bits(*this, arguments, 0));
    }
};

// The shift count is checked to lie in 0..31 before DoIt (argument type 7), so the shift
// is always defined; shifts are logical on the 32-bit pattern.
class CFuncBitSHLN : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* arguments, ExprYaccStackElement* result) override {
        const std::uint32_t a = Bits(*this, arguments, 0);
        SetBits(result, ShiftLeft(a, Bits(*this, arguments, 1)));
    }
};

class CFuncBitSHRN : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* arguments, ExprYaccStackElement* result) override {
        const std::uint32_t a = Bits(*this, arguments, 0);
        const std::uint32_t n = Bits(*this, arguments, 1);
        // Uses the same guard as ShiftLeft. Shifting the unsigned pattern fills with zeros, so
        // BitSHRN(-8, 1) is 2147483644, not -4.
        SetBits(result, n >= 32 ? 0u : a >> n);
    }
};

class CFuncBitMaskRead : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* arguments, ExprYaccStackElement* result) override {
        const std::uint32_t a = Bits(*this, arguments, 0);
        const std::uint32_t start = Bits(*this, arguments, 1);
        // The mask is length ones moved up to bit start: BitMaskRead(240, 4, 4) builds mask 240
        // and returns 240 >> 4 = 15. Mask bits pushed past bit 31 are dropped, so a field that
        // runs off the top reads only the bits that exist.
        const std::uint32_t mask = ShiftLeft(Ones(Bits(*this, arguments, 2)), start);
        SetBits(result, (a & mask) >> start);
    }
};

class CFuncBitMaskClear : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* arguments, ExprYaccStackElement* result) override {
        const std::uint32_t a = Bits(*this, arguments, 0);
        const std::uint32_t start = Bits(*this, arguments, 1);
        const std::uint32_t mask = ShiftLeft(Ones(Bits(*this, arguments, 2)), start);
        // Clears the same field that BitMaskRead reads: BitMaskClear(255, 4, 4) keeps the low
        // nibble and gives 15.
        SetBits(result, a & ~mask);
    }
};

class CFuncBitMaskSet : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* arguments, ExprYaccStackElement* result) override {
        const std::uint32_t a = Bits(*this, arguments, 0);
        const std::uint32_t m = Bits(*this, arguments, 1);
        const std::uint32_t start = Bits(*this, arguments, 2);
        const std::uint32_t k = Ones(Bits(*this, arguments, 3));
        // m is cut to length bits before it is moved to start, so its extra high bits cannot spill
        // outside the field: BitMaskSet(0, 255, 4, 2) keeps 3 and gives 48.
        SetBits(result, ShiftLeft(m & k, start) | (a & ~ShiftLeft(k, start)));
    }
};

// The counters refuse to wrap: the step past either end of the integer range is an
// arithmetic error rather than a silent jump to the other end.
template <int Step>
class CFuncCounter : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* arguments, ExprYaccStackElement* result) override {
        // Widening to 64 bits means the step itself cannot overflow; IncrementValue(2147483647)
        // yields 2147483648 here, which the test below refuses.
        const std::int64_t next = static_cast<std::int64_t>(FiniteInt(*this, 1, Argument(arguments, 0))) + Step;
        // The range is tested on the widened value before it is narrowed, so a wrapped integer
        // never reaches the result.
        if (next < std::numeric_limits<std::int32_t>::min() || next > std::numeric_limits<std::int32_t>::max())
            ThrowExpressionError(
                expr_code::kDivisionByZero,
                FormatExpressionMessage("The result of the function %s does not fit in an integer", GetName().c_str()));
        result->SetInteger(static_cast<std::int32_t>(next));
    }
};
using CFuncIncrementValue = CFuncCounter<1>;
using CFuncDecrementValue = CFuncCounter<-1>;

// The number argument of the formatters: an empty text is 0, anything else must be a
// finite number ("a number" in the parameter message otherwise).
double FormatterNumber(const CTSFunction& function, ExprYaccStackElement* argument) {
    // The text form is tested first, so an empty string never reaches AsReal.
    if (argument->AsStdString().empty()) return 0.0;
    double value = 0;
    try {
        value = argument->AsReal();
    } catch (CExpressionException* e) {
        // The conversion failure arrives as a heap-allocated exception pointer; it is deleted here
        // and replaced by the parameter message, so the caller sees "must be a number" rather than
        // the conversion's own words.
        delete e;
        ThrowParameterError(function, 1, argument, "a number");
    }
    // A value that converts but is not finite is refused with the same words as a text that does
    // not convert.
    if (!std::isfinite(value)) ThrowParameterError(function, 1, argument, "a number");
    return value;
}

// A mask formats through a decimal of 64 bits, which holds every number below 2^63 in
// size; a larger one is the author's argument fault, not a fault of the mask.
constexpr double kMaskedNumberLimit = 9223372036854775808.0;

class CFuncNumberFormat : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* arguments, ExprYaccStackElement* result) override {
        // The row allows one or more arguments (count -1), so the upper bound is checked here,
        // before any argument is read.
        CheckAtMostTwoArguments(*this, arguments);
        ExprYaccStackElement* number = Argument(arguments, 0);
        const double value = FormatterNumber(*this, number);
        // With no mask, the whole-number pattern is used and every mask check below is skipped.
        if (arguments->size() == 1) {
            result->SetText(FormatWholeNumberPattern(value));
            return;
        }
        ExprYaccStackElement* maskArgument = Argument(arguments, 1);
        CheckArg(2, maskArgument);
        const std::string mask = maskArgument->AsStdString();
        std::string text;
        try {
            bool hasPoint = false;
            TranslateNumberMask(mask, hasPoint);  // a bad mask is reported before the number
            // The code is the one of any number the mask's decimal cannot take; the words
            // say that the number, not the mask, is at fault.
            if (std::fabs(value) >= kMaskedNumberLimit)
                ThrowExpressionError(expr_code::kFormatMask,
                                     FormatExpressionMessage("Parameter 1 of function %s which is now \"%s\" must be a "
                                                             "number smaller than 9223372036854775808 in absolute "
                                                             "value",
                                                             GetName().c_str(), number->AsStdString().c_str()));
            // Only a mask that translated and a number below the limit get here; 1e19 was refused
            // above, while 9.2e18 passes.
            text = FormatWithNumberMask(value, mask);
        } catch (const CBadNumberMask&) {
            // A mask failure reported as CBadNumberMask or as RWxmsg becomes the same single
            // message, which quotes the mask text.
            ThrowBadMask(mask);
        } catch (const RWxmsg&) {
            ThrowBadMask(mask);
        } catch (CExpressionException*) {
            // An expression error, including the too-large-number error above, passes through
            // unchanged, so it is not reported as a bad mask.
            throw;
        } catch (...) {
            // Any other failure is logged under this function's label and rethrown as it was.
            LogExpressionError("CFuncNumberFormat::DoIt", "unknown");
            throw;
        }
        result->SetText(std::move(text));
    }

private:
    // The message names NumberFormat(Number, FormatMask) as fixed text, not through GetName().
    [[noreturn]] static void ThrowBadMask(const std::string& mask) {
        ThrowExpressionError(
            expr_code::kFormatMask,
            FormatExpressionMessage("In function NumberFormat(Number, FormatMask) the second parameter, "
                                    "which is now %s, is not a valid formatting mask",
                                    mask.c_str()));
    }
};

class CFuncDecimalFormat : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* arguments, ExprYaccStackElement* result) override {
        const double value = FormatterNumber(*this, Argument(arguments, 0));
        // The number is checked before the formatter runs, so a bad argument is reported as
        // parameter 1; only the formatting itself goes through RunLoggingFailure and its label.
        result->SetText(RunLoggingFailure("CFuncDecimalFormat::DoIt", "unknown",
                                          [&] { return FormatDecimalNumberPattern(value); }));
    }
};

class CFuncDollarFormat : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* arguments, ExprYaccStackElement* result) override {
        // Follows the same order as DecimalFormat: the number is checked first, then the currency
        // pattern runs under its own label.
        const double value = FormatterNumber(*this, Argument(arguments, 0));
        result->SetText(RunLoggingFailure("CFuncDollarFormat::DoIt", "unknown",
                                          [&] { return FormatDollarNumberPattern(value); }));
    }
};

// In every row the answer column is kArguments. The mask rows check both start and length as bit
// indexes, so Ones never receives 32 from them, and NumberFormat's count of -1 means at least one
// argument.
const FunctionTableRow kRows[] = {
    {"BitAnd", 2, PackArgTypes(arg_type::kInteger, arg_type::kInteger), answer::kArguments, MakeFunction<CFuncBitAnd>},
    {"BitNot", 1, PackArgTypes(arg_type::kInteger), answer::kArguments, MakeFunction<CFuncBitNot>},
    {"BitOr", 2, PackArgTypes(arg_type::kInteger, arg_type::kInteger), answer::kArguments, MakeFunction<CFuncBitOr>},
    {"BitMaskClear", 3, PackArgTypes(arg_type::kInteger, arg_type::kBitIndex, arg_type::kBitIndex), answer::kArguments,
     MakeFunction<CFuncBitMaskClear>},
    {"BitMaskRead", 3, PackArgTypes(arg_type::kInteger, arg_type::kBitIndex, arg_type::kBitIndex), answer::kArguments,
     MakeFunction<CFuncBitMaskRead>},
    {"BitMaskSet", 4, PackArgTypes(arg_type::kInteger, arg_type::kInteger, arg_type::kBitIndex, arg_type::kBitIndex),
     answer::kArguments, MakeFunction<CFuncBitMaskSet>},
    // Shift counts are bit positions: outside 0..31 the argument check refuses them.
    {"BitSHLN", 2, PackArgTypes(arg_type::kInteger, arg_type::kBitIndex), answer::kArguments,
     MakeFunction<CFuncBitSHLN>},
    {"BitSHRN", 2, PackArgTypes(arg_type::kInteger, arg_type::kBitIndex), answer::kArguments,
     MakeFunction<CFuncBitSHRN>},
    {"BitXor", 2, PackArgTypes(arg_type::kInteger, arg_type::kInteger), answer::kArguments, MakeFunction<CFuncBitXor>},
    {"DecrementValue", 1, PackArgTypes(arg_type::kInteger), answer::kArguments, MakeFunction<CFuncDecrementValue>},
    {"IncrementValue", 1, PackArgTypes(arg_type::kInteger), answer::kArguments, MakeFunction<CFuncIncrementValue>},
    {"NumberFormat", -1, PackArgTypes(arg_type::kString, arg_type::kString), answer::kArguments,
     MakeFunction<CFuncNumberFormat>},
    {"DecimalFormat", 1, PackArgTypes(arg_type::kString), answer::kArguments, MakeFunction<CFuncDecimalFormat>},
    {"DollarFormat", 1, PackArgTypes(arg_type::kString), answer::kArguments, MakeFunction<CFuncDollarFormat>},
};

}  // namespace

// External linkage makes the family visible outside this file, while kRows and the function
// classes stay in the anonymous namespace.
extern const FunctionFamily kBitAndNumberFormatFunctions{kRows, std::size(kRows)};
