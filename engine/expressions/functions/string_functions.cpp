// String functions: comparison, search, trimming, case, cutting, padding and character
// codes. Text is bytes: lengths and positions count bytes, positions from 1, 0 for "not
// found". Case follows the fixed table of text_case.h.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expressions/expression_exception.h"
#include "engine/expressions/function_arguments.h"
#include "engine/expressions/function_family.h"
#include "engine/expressions/function_result_limit.h"
#include "engine/expressions/functions/argument_helpers.h"
#include "engine/expressions/functions/list_cursor.h"
#include "engine/expressions/functions/text_case.h"
#include "engine/expressions/numeric_text.h"
#include "platform/ascii_text.h"

namespace {

// std::string::compare promises only the sign of its result, so Sign folds it to the -1, 0 or 1
// that Compare and CompareNoCase return.
int Sign(int compared) {
    return compared < 0 ? -1 : compared > 0 ? 1 : 0;
}

class CFuncCompare : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        // std::string compares as unsigned bytes, so bytes of 128 and above sort last.
        const std::string& first = Arg(a, 0).AsStdString();
        const std::string& second = Arg(a, 1).AsStdString();
        // Compare("a", "B") is 1, since 'a' is 97 and 'B' is 66. A prefix sorts first, so
        // Compare("ab", "abc") is -1.
        result->SetInteger(Sign(first.compare(second)));
    }
};

class CFuncCompareNoCase : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        // A-Z become a-z and every other byte compares as it is, as the comparison operators
        // do; so the characters between Z and a sort before every letter.
        const std::string first = tessaro::platform::LowerAscii(Arg(a, 0).AsStdString());
        const std::string second = tessaro::platform::LowerAscii(Arg(a, 1).AsStdString());
        // Both sides are lower-cased copies, so CompareNoCase("Apple", "apple") is 0 and
        // CompareNoCase("_", "a") is -1.
        result->SetInteger(Sign(first.compare(second)));
    }
};

// Find, FindNoCase and FindOneOf: (what, text [, start]).
enum class FindKind { kExact, kNoCase, kOneOf };

// One class serves the three searches. Kind picks only the matching step at compile time; the
// start handling and the 1-based result are shared.
template <FindKind Kind>
class CFindFunction : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        CheckAtMostArguments(*this, a, 3);
        const std::string& what = Arg(a, 0).AsStdString();
        const std::string& text = Arg(a, 1).AsStdString();
        std::size_t offset = 0;
        if (ArgumentCount(a) == 3) {
            CheckArg(3, &Arg(a, 2));
            const std::int32_t start = Arg(a, 2).AsInt();
            // A start past the end answers 0 at once, while a start equal to the length still
            // searches the last byte. With "abc", start 3 gives offset 2 and start 4 gives 0.
            if (text.size() < static_cast<std::size_t>(start)) {
                result->SetInteger(0);
                return;
            }
            // Positions are 1-based, so start 1 is offset 0. The table declares the start a
            // positive integer.
            offset = static_cast<std::size_t>(start) - 1;
        }
        std::size_t found;
        if constexpr (Kind == FindKind::kExact) {
            // std::string::find returns the offset itself for an empty what, so Find("", "abc") is
            // 1 and Find("", "abc", 3) is 3.
            found = text.find(what, offset);
        } else if constexpr (Kind == FindKind::kNoCase) {
            std::string upperWhat = what;
            std::string upperText = text;
            UpperCaseText(upperWhat);
            UpperCaseText(upperText);
            // Both texts are upper-cased copies, and the offset found in the copy is reported as
            // the position, so FindNoCase("B", "abc") is 2.
            found = upperText.find(upperWhat, offset);
        } else {
            // Here the what argument is a set of bytes, not a substring: FindOneOf("xc", "abc") is
            // 3, the first byte of the text that is in the set.
            const CCharacterSet set(what);
            found = std::string::npos;
            // An empty set ends the loop before its first step, so the answer is 0.
            for (std::size_t i = offset; i < text.size() && !set.Empty(); ++i)
                if (set.Contains(text[i])) {
                    found = i;
                    break;
                }
        }
        // npos becomes 0, and any other offset becomes its 1-based position.
        result->SetInteger(found == std::string::npos ? 0 : static_cast<std::int32_t>(found + 1));
    }
};

bool IsWhiteSpace(char c) {
    // The blank and the control bytes 9 through 13, the same bytes that Val skips before a number.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The values are bit flags: kBoth is kLeft | kRight, so the two tests in CTrimFunction both pass
// for Trim.
enum class TrimSide { kLeft = 1, kRight = 2, kBoth = 3 };

template <TrimSide Side>
class CTrimFunction : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        // Only white space goes, so every other character keeps its origin.
        const CTracedView traced = Arg(a, 0).Traced();
        std::string_view text = traced.text();
        if (static_cast<int>(Side) & static_cast<int>(TrimSide::kLeft))
            while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
        if (static_cast<int>(Side) & static_cast<int>(TrimSide::kRight))
            while (!text.empty() && IsWhiteSpace(text.back())) text.remove_suffix(1);
        // The pointer difference gives the offset of the trimmed view within the original. Trim("
        // ab ") slices 2 bytes from offset 2, and all-white text gives an empty slice.
        result->SetTracedText(CTracedText::Slice(traced, text.data() - traced.text().data(), text.size()));
    }
};

template <bool Upper>
class CCaseFunction : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        CTracedText text = CTracedText::Slice(Arg(a, 0).Traced());
        // The mapping keeps the length, so each character keeps its origin.
        text.MapKeepingLength([](std::string& characters) {
            // Upper is a template argument, so the lambda needs no capture and each instance of
            // the class runs a single mapping.
            if (Upper)
                UpperCaseText(characters);
            else
                LowerCaseText(characters);
        });
        result->SetTracedText(std::move(text));
    }
};

class CFuncLen : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        // The byte count of the text, narrowed to the language's 32-bit integer.
        result->SetInteger(static_cast<std::int32_t>(Arg(a, 0).AsStdString().size()));
    }
};

class CFuncLeft : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        const CTracedView text = Arg(a, 0).Traced();
        const auto n = static_cast<std::size_t>(Arg(a, 1).AsInt());
        // The result is the first n bytes. Both the text and the count are origin sources.
        SetMovedText(result, CTracedText::Slice(text, 0, n), {&Arg(a, 0), &Arg(a, 1)});
    }
};

class CFuncRight : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        const CTracedView text = Arg(a, 0).Traced();
        // The count is clamped to the length first, so the start size - n cannot wrap.
        // Right("abc", 5) is the whole text, and Right("abc", 2) starts at offset 1.
        const auto n = std::min(static_cast<std::size_t>(Arg(a, 1).AsInt()), text.text().size());
        SetMovedText(result, CTracedText::Slice(text, text.text().size() - n), {&Arg(a, 0), &Arg(a, 1)});
    }
};

// The count is cut to what is left behind the start without adding the two, so a count
// near the integer limit cannot wrap.
class CFuncMid : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        const CTracedView text = Arg(a, 0).Traced();
        // The 1-based start becomes an offset: Mid("abcdef", 2, 3) slices 3 bytes from offset 1,
        // giving "bcd".
        const auto first = static_cast<std::size_t>(Arg(a, 1).AsInt()) - 1;
        const auto count = static_cast<std::size_t>(Arg(a, 2).AsInt());
        // Append cuts at the end of the text, also a start beyond it.
        SetMovedText(result, CTracedText::Slice(text, first, count), {&Arg(a, 0), &Arg(a, 1), &Arg(a, 2)});
    }
};

class CFuncRepeatString : public CTSFunction {
public:
    void DoIt(CRuntimeInterface* runtime, CExprArgumentList* a, ExprYaccStackElement* result) override {
        const CTracedView text = Arg(a, 0).Traced();
        const auto n = static_cast<std::size_t>(Arg(a, 1).AsInt());
        const std::size_t limit = MaxFunctionResultBytes(runtime);
        // Dividing instead of multiplying keeps the check from overflowing. With a 3-byte text and
        // a limit of 10, 10 / 3 is 3, so a count of 4 is refused and a count of 3 gives 9 bytes.
        // An empty text skips the check, which would otherwise divide by zero.
        if (!text.text().empty() && n > limit / text.text().size())
            ThrowFunctionResultTooLong("RepeatString(String, Count)", limit);
        CTracedText out;
        if (text.text().empty()) {
            // An empty text repeated any number of times is empty, so no loop runs.
            SetMovedText(result, std::move(out), {&Arg(a, 1)});
            return;
        }
        // After the check above the product cannot exceed the limit, so the reserve is exact and
        // bounded.
        out.Reserve(text.text().size() * n);
        for (std::size_t i = 0; i < n; ++i) out.Append(text);
        // The count decides how many of the author's characters stand.
        SetMovedText(result, std::move(out), {&Arg(a, 1)});
    }
};

class CFuncVal : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        double value = 0;
        const char* text = Arg(a, 0).AsString();
        // The slow path runs only when no number was read and there is text; a successful scan
        // goes straight to the result.
        if (ScanDecimalPrefix(text, value) == nullptr && text != nullptr) {
            // No number is read either when there is none or when it lies outside a real's
            // range. Beyond the largest real the result is an error, as on every other
            // numeric road; below the smallest it is 0, as the real nearest to it. The
            // place of the first significant digit plus the exponent tells which.
            const char* p = text;
            while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
            if (*p == '+' || *p == '-') ++p;
            long magnitude = 0;
            bool significant = false, point = false;
            // magnitude ends as the decimal exponent of the first significant digit. "123" gives
            // 2. "0.001" gives -3, one step down for each digit after the point up to and
            // including the first nonzero one.
            for (; (*p >= '0' && *p <= '9') || (*p == '.' && !point); ++p) {
                if (*p == '.') {
                    point = true;
                } else if (significant) {
                    if (!point) ++magnitude;
                } else if (*p != '0') {
                    significant = true;
                    if (point) --magnitude;
                } else if (point) {
                    --magnitude;
                }
            }
            // The exponent counts only when there was a nonzero digit; a zero stays zero whatever
            // exponent follows.
            if (significant && (*p == 'e' || *p == 'E')) {
                const char* e = p + 1;
                const bool negative = *e == '-';
                if (*e == '+' || *e == '-') ++e;
                long exponent = 0;
                // Each step caps the exponent at 100000, so a long run of digits cannot overflow
                // the long. The cap still lies far beyond any real's range.
                for (; *e >= '0' && *e <= '9'; ++e) exponent = std::min(exponent * 10 + (*e - '0'), 100000L);
                magnitude += negative ? -exponent : exponent;
            }
            // A positive magnitude means the number lies above the largest real, as "5e400" does
            // with magnitude 400, and CheckFiniteResult is handed HUGE_VAL to raise the error.
            // "1e-400" has magnitude -400 and leaves the result as the value stands.
            if (significant && magnitude > 0) CheckFiniteResult(*this, &Arg(a, 0), HUGE_VAL);
        }
        result->SetReal(value);
    }
};

class CFuncInsert : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        const CTracedView part = Arg(a, 0).Traced();
        const CTracedView traced = Arg(a, 1).Traced();
        const std::string_view text = traced.text();
        // The position is read as unsigned and counts the bytes of InString kept before SubString.
        // Insert("X", "abc", 1) is "aXbc"; position 0 puts the part in front and position 3 at the
        // end.
        const auto at = static_cast<std::uint32_t>(Arg(a, 2).AsInt());
        if (at > text.size())
            ThrowExpressionError(
                expr_code::kArgumentType,
                FormatExpressionMessage(
                    "The third parameter (AtPosition) of the function Insert(SubString, InString, "
                    "AtPosition), which is now equal to %u, must be less than or equal to the length of "
                    "the second parameter (InString), which is now equal to %s and has length of %u",
                    at, std::string(text).c_str(), static_cast<unsigned>(text.size())));
        CTracedText out;
        out.Reserve(text.size() + part.text().size());
        out.Append(traced, 0, at).Append(part).Append(traced, at);
        // Only InString and the position are listed as origin sources; the part was appended as
        // traced text.
        SetMovedText(result, std::move(out), {&Arg(a, 1), &Arg(a, 2)});
    }
};

class CFuncRemoveChars : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        const CTracedView traced = Arg(a, 0).Traced();
        const std::string_view text = traced.text();
        const auto start = static_cast<std::uint32_t>(Arg(a, 1).AsInt());
        const auto count = static_cast<std::size_t>(Arg(a, 2).AsInt());
        // The message names RemoveChars, the function the author called.
        if (start > text.size())
            ThrowExpressionError(
                expr_code::kArgumentType,
                FormatExpressionMessage(
                    "The second parameter (StartPos) of the function RemoveChars(String, StartPos, "
                    "Count), which is now equal to %u, must be less than or equal to the length of the "
                    "first parameter (String), which is now equal to %s and has length of %u",
                    start, std::string(text).c_str(), static_cast<unsigned>(text.size())));
        // The table declares start positive and the check keeps it at most the length, so first is
        // a valid offset with at least one byte behind it.
        const std::size_t first = start - 1;
        CTracedText out;
        // For RemoveChars("abcdef", 2, 3), the prefix "a" is kept, and since 3 < 5 the tail from
        // offset 4, "ef", follows, giving "aef". A count of 5 or more keeps only the prefix.
        out.Append(traced, 0, first);
        // Compared with what is left instead of adding first and count, which could wrap.
        if (count < text.size() - first) out.Append(traced, first + count);
        SetMovedText(result, std::move(out), {&Arg(a, 0), &Arg(a, 1), &Arg(a, 2)});
    }
};

enum class Justify { kLeft, kRight, kCenter };

template <Justify How>
class CJustifyFunction : public CTSFunction {
public:
    void DoIt(CRuntimeInterface* runtime, CExprArgumentList* a, ExprYaccStackElement* result) override {
        const CTracedView text = Arg(a, 0).Traced();
        const auto width = static_cast<std::size_t>(Arg(a, 1).AsInt());
        // A text already at least as wide as the width comes back unchanged and is never cut.
        if (text.text().size() >= width) {
            result->SetTracedText(CTracedText::Slice(text));
            return;
        }
        // Reached only when padding is needed. The result is then exactly width bytes, so the
        // width alone is checked against the limit.
        CheckFunctionResultBytes(MaxFunctionResultBytes(runtime), Signature(), width);
        // Every character of the text stays, in order; the blanks come from the width.
        const bool blanksFromValue = Arg(a, 1).FromValue();
        const std::size_t blanks = width - text.text().size();
        // Centering puts the odd blank on the right: CJustify("ab", 5) has 3 blanks, 1 before and
        // 2 after.
        const std::size_t left = How == Justify::kLeft ? 0 : How == Justify::kRight ? blanks : blanks / 2;
        CTracedText out;
        out.AppendUniform(std::string(left, ' '), blanksFromValue)
            .Append(text)
            .AppendUniform(std::string(blanks - left, ' '), blanksFromValue);
        result->SetTracedText(std::move(out));
    }

private:
    // The name used in the too-long message, chosen by How.
    static const char* Signature() {
        return How == Justify::kLeft    ? "LJustify(String, Length)"
               : How == Justify::kRight ? "RJustify(String, Length)"
                                        : "CJustify(String, Length)";
    }
};

class CFuncChr : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        // Only the low byte of the code counts, so Chr(321) is the same byte as Chr(65). A code
        // whose low byte is zero, such as 0 or 256, gives empty text.
        const auto byte = static_cast<char>(static_cast<std::uint32_t>(Arg(a, 0).AsInt()) & 0xFF);
        result->SetText(byte == '\0' ? std::string() : std::string(1, byte));
    }
};

class CFuncAsc : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        const std::string& text = Arg(a, 0).AsStdString();
        // The first byte is read as a signed char, so a byte of 128 or above is negative: 0xE9
        // gives -23. Empty text gives 0.
        result->SetInteger(text.empty() ? 0 : static_cast<std::int32_t>(static_cast<signed char>(text[0])));
    }
};

class CFuncReverse : public CTSFunction {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        CTracedText text = CTracedText::Slice(Arg(a, 0).Traced());
        // Every character stays with its origin, only the order turns.
        text.Reverse();
        result->SetTracedText(std::move(text));
    }
};

// Only the Find rows carry a negative count. Their class is the only one here that calls
// CheckAtMostArguments, with 3, the number of types those rows declare.
const FunctionTableRow kRows[] = {
    {"Compare", 2, PackArgTypes(arg_type::kString, arg_type::kString), answer::kArguments, MakeFunction<CFuncCompare>},
    {"CompareNoCase", 2, PackArgTypes(arg_type::kString, arg_type::kString), answer::kArguments,
     MakeFunction<CFuncCompareNoCase>},
    {"Find", -2, PackArgTypes(arg_type::kString, arg_type::kString, arg_type::kPositiveInteger), answer::kArguments,
     MakeFunction<CFindFunction<FindKind::kExact>>},
    {"FindNoCase", -2, PackArgTypes(arg_type::kString, arg_type::kString, arg_type::kPositiveInteger),
     answer::kArguments, MakeFunction<CFindFunction<FindKind::kNoCase>>},
    {"FindOneOf", -2, PackArgTypes(arg_type::kString, arg_type::kString, arg_type::kPositiveInteger),
     answer::kArguments, MakeFunction<CFindFunction<FindKind::kOneOf>>},
    {"LTrim", 1, PackArgTypes(arg_type::kString), answer::kArguments, MakeFunction<CTrimFunction<TrimSide::kLeft>>},
    {"RTrim", 1, PackArgTypes(arg_type::kString), answer::kArguments, MakeFunction<CTrimFunction<TrimSide::kRight>>},
    {"Trim", 1, PackArgTypes(arg_type::kString), answer::kArguments, MakeFunction<CTrimFunction<TrimSide::kBoth>>},
    {"LCase", 1, PackArgTypes(arg_type::kString), answer::kArguments, MakeFunction<CCaseFunction<false>>},
    {"UCase", 1, PackArgTypes(arg_type::kString), answer::kArguments, MakeFunction<CCaseFunction<true>>},
    {"Len", 1, PackArgTypes(arg_type::kString), answer::kArguments, MakeFunction<CFuncLen>},
    {"Left", 2, PackArgTypes(arg_type::kString, arg_type::kPositiveInteger), answer::kArguments,
     MakeFunction<CFuncLeft>},
    {"Right", 2, PackArgTypes(arg_type::kString, arg_type::kPositiveInteger), answer::kArguments,
     MakeFunction<CFuncRight>},
    {"Mid", 3, PackArgTypes(arg_type::kString, arg_type::kPositiveInteger, arg_type::kNonNegativeInteger),
     answer::kArguments, MakeFunction<CFuncMid>},
    {"RepeatString", 2, PackArgTypes(arg_type::kString, arg_type::kNonNegativeInteger), answer::kArguments,
     MakeFunction<CFuncRepeatString>},
    {"Val", 1, PackArgTypes(arg_type::kString), answer::kArguments, MakeFunction<CFuncVal>},
    {"Insert", 3, PackArgTypes(arg_type::kString, arg_type::kString, arg_type::kNonNegativeInteger), answer::kArguments,
     MakeFunction<CFuncInsert>},
    {"RemoveChars", 3, PackArgTypes(arg_type::kString, arg_type::kPositiveInteger, arg_type::kNonNegativeInteger),
     answer::kArguments, MakeFunction<CFuncRemoveChars>},
    {"LJustify", 2, PackArgTypes(arg_type::kString, arg_type::kPositiveInteger), answer::kArguments,
     MakeFunction<CJustifyFunction<Justify::kLeft>>},
    {"RJustify", 2, PackArgTypes(arg_type::kString, arg_type::kPositiveInteger), answer::kArguments,
     MakeFunction<CJustifyFunction<Justify::kRight>>},
    {"CJustify", 2, PackArgTypes(arg_type::kString, arg_type::kPositiveInteger), answer::kArguments,
     MakeFunction<CJustifyFunction<Justify::kCenter>>},
    {"Chr", 1, PackArgTypes(arg_type::kNonNegativeInteger), answer::kArguments, MakeFunction<CFuncChr>},
    {"Asc", 1, PackArgTypes(arg_type::kString), answer::kArguments, MakeFunction<CFuncAsc>},
    {"Reverse", 1, PackArgTypes(arg_type::kString), answer::kArguments, MakeFunction<CFuncReverse>},
};

}  // namespace

// extern gives the const table external linkage, which a namespace-scope const object otherwise
// lacks.
extern const FunctionFamily kStringFunctions{kRows, std::size(kRows)};
