/*
 * Converts an expression value between its forms on demand. Each As* call checks that a value was
 * produced, takes the first held form in a fixed order of outType bits, stores the converted
 * result in that form's field and adds its bit, so a later call reads the cached form. The text
 * form lives in m_text, a traced text that carries each character's origin, and TextOfOtherForm is
 * the one place a non-text form is written as text. The tests of a held text (number, boolean
 * word, date) both answer and cache what they find. CopyValue, MoveValue and ConcatenateTexts make
 * a string's text before copying, moving or joining it, so the text and its origin travel
 * together.
 */
#include "engine/expressions/expression_value.h"

#include "engine/expressions/date_value.h"
#include "engine/expressions/expression_exception.h"
#include "engine/expressions/expression_log.h"
#include "engine/expressions/logged_failure.h"
#include "engine/expressions/numeric_text.h"
#include "platform/ascii_text.h"

using namespace expr_type;

void ThrowConversionError(std::uint32_t code, const char* source, const char* typeName) {
    ThrowExpressionError(code,
                         CWebMessage("Cannot convert ") + std::string(source ? source : "") + " to " +
                             std::string(typeName ? typeName : "") +
                             ".<P>Please, check the Tessaro manual for the allowed conversions between data types "
                             "(see docs/templates.md, section \"Operators\")");
}

// inType zero means no producer ever ran; Reset, TakeString and TakeTraced set it back to zero, so
// a spent element fails here too.
void ExprYaccStackElement::CheckTypes() const {
    if (inType == 0)
        ThrowLoggedExpressionError("ExprYaccStackElement::CheckTypes", "no inType in stack element",
                                   expr_code::kNoInType, "Stack element has no in type");
}

void ExprYaccStackElement::ThrowInvalidOutType(const char* source) const {
    ThrowLoggedExpressionError(source, FormatExpressionText("Invalid outType detected: %u", outType),
                               expr_code::kInvalidOutType, "Invalid out type");
}

void ExprYaccStackElement::ClearString() {
    m_text.ReplaceText(std::string());
    m_hasText = false;
}

// Every form and both type fields go back to zero, as in a new element; a pooled value is reused
// this way when nothing else holds it.
void ExprYaccStackElement::Reset() {
    m_hasText = false;
    inType = outType = 0;
    boolean = 0;
    integer = 0;
    real = 0.0;
    m_text.Clear();
}

void ExprYaccStackElement::SetString(const char* text) {
    RunLoggingFailure("ExprYaccStackElement::SetString(const char*)", "new CString operation failed",
                      [&] { m_text.ReplaceText(text != nullptr ? std::string(text) : std::string()); });
    m_hasText = true;
}

void ExprYaccStackElement::SetString(const std::string& text) {
    RunLoggingFailure("ExprYaccStackElement::SetString(const CString&)", "new CString operation failed",
                      [&] { m_text.ReplaceText(text); });
    m_hasText = true;
}

void ExprYaccStackElement::SetString(std::string&& text) {
    RunLoggingFailure("ExprYaccStackElement::SetString(const CString&)", "new CString operation failed",
                      [&] { m_text.ReplaceText(std::move(text)); });
    m_hasText = true;
}

void ExprYaccStackElement::SetBoolean(bool value) {
    boolean = value ? 1 : 0;
    inType = outType = kBoolean;
}

void ExprYaccStackElement::SetInteger(std::int32_t value) {
    integer = value;
    inType = outType = kInteger;
}

void ExprYaccStackElement::SetReal(double value) {
    real = value;
    inType = outType = kReal;
}

void ExprYaccStackElement::SetDate(double value) {
    real = value;
    inType = outType = kDate;
}

void ExprYaccStackElement::SetText(std::string text) {
    SetString(std::move(text));
    inType = outType = kString;
}

// Only a value holding the string bit is read; on success KnowNumber caches the number, e.g. "3.5"
// leaves real 3.5 and outType 8|4, so a later AsReal takes the real branch.
bool ExprYaccStackElement::IsNumericString(double& value) {
    if (!(outType & kString)) return false;
    double number = 0;
    if (!ParseDecimalText(m_text.Text().c_str(), number)) return false;
    KnowNumber(number);
    value = number;
    return true;
}

// The test is m_hasText, not the string bit; words match without regard to case, e.g. "yes" gives
// 1 and adds the boolean bit, while "1" is not a word and returns false.
bool ExprYaccStackElement::IsBooleanString(std::int32_t& value) {
    if (!m_hasText) return false;
    std::int16_t found;
    const std::string& text = m_text.Text();
    if (tessaro::platform::EqualsNoCase(text, "TRUE") || tessaro::platform::EqualsNoCase(text, "YES"))
        found = 1;
    else if (tessaro::platform::EqualsNoCase(text, "FALSE") || tessaro::platform::EqualsNoCase(text, "NO"))
        found = 0;
    else
        return false;
    boolean = found;
    outType |= kBoolean;
    value = found;
    return true;
}

// Both the date and real bits are set because a date is held in the real field, so AsReal and
// AsInt read it from there afterwards.
bool ExprYaccStackElement::IsDateString() {
    double value = 0;
    bool yearFromClock = false;
    if (!ParseLanguageDate(m_text.Text(), value, &yearFromClock)) return false;
    real = value;
    outType |= kDate | kReal;
    // The clock, not the text, decided the year: what is computed from the date is as a
    // value's (the text's own characters keep their origin).
    if (yearFromClock) MarkDecidedByValue();
    return true;
}

// Date is tested before real because a date also sets or shares the real field: outType 4|16 is
// written as a timestamp, not a number. A boolean is written YES or NO, which IsBooleanString
// reads back.
std::string ExprYaccStackElement::TextOfOtherForm() const {
    if (outType & kDate) return FormatODBCTimestamp(real);
    if (outType & kReal) return FormatReal(real);
    if (outType & kInteger) return FormatInteger(integer);
    if (outType & kBoolean) return boolean ? "YES" : "NO";
    ThrowInvalidOutType("ExprYaccStackElement::AsString");
}

// A value with the string bit but no text yet gets the empty text; any other value gets its text
// from TextOfOtherForm, and the string bit then caches it.
const std::string& ExprYaccStackElement::AsStdString() {
    CheckTypes();
    if (outType & kString) {
        if (!m_hasText) SetString("");
    } else {
        SetString(TextOfOtherForm());
    }
    outType |= kString;
    return m_text.Text();
}

const char* ExprYaccStackElement::AsString() {
    return AsStdString().c_str();
}

// The element is left with both type fields zero, so any As* call afterwards throws from
// CheckTypes.
std::string ExprYaccStackElement::TakeString() {
    CheckTypes();
    // A value without its text yet gives the text it would be written as, never held.
    const bool held = (outType & kString) != 0;
    if (held) AsStdString();
    std::string text = held ? m_text.TakeText() : TextOfOtherForm();
    if (!held) m_text.Clear();
    m_hasText = false;
    inType = outType = 0;
    return text;
}

void ExprYaccStackElement::SetTracedText(CTracedText&& text) {
    m_text = std::move(text);
    // A finished text: what is appended to it later keeps its own origin.
    m_text.EndValueRun();
    m_hasText = true;
    inType = outType = kString;
}

void ExprYaccStackElement::SetUniformText(std::string_view characters, bool fromValue) {
    m_text.AssignUniform(characters, fromValue);
    m_hasText = true;
    inType = outType = kString;
}

// AsStdString writes the text of a non-text value into m_text before the move, and m_text is
// reassigned so the element holds a known empty text.
CTracedText ExprYaccStackElement::TakeTraced() {
    AsStdString();
    CTracedText taken = std::move(m_text);
    m_text = CTracedText();
    m_hasText = false;
    inType = outType = 0;
    return taken;
}

// Order of readings: a numeric text through TruncateToInt32, then a cached boolean form, then a
// boolean word, then a date's day number; a text matching none throws a conversion error that
// quotes it.
std::int32_t ExprYaccStackElement::IntegerFromText() {
    double number;
    std::int32_t word;
    if (IsNumericString(number)) return TruncateToInt32(number);
    if (outType & kBoolean) return boolean;
    if (IsBooleanString(word)) return word;
    if (IsDateString()) return TruncateToInt32(real);
    ThrowConversionError(expr_code::kToInteger, m_text.Text().c_str(), "integer");
}

// Integer is preferred, then real or date through TruncateToInt32, then text, then boolean;
// whichever is taken is cached in integer with the integer bit.
std::int32_t ExprYaccStackElement::AsInt() {
    CheckTypes();
    std::int32_t value;
    if (outType & kInteger)
        value = integer;
    else if (outType & (kReal | kDate))
        value = TruncateToInt32(real);
    else if (outType & kString)
        value = IntegerFromText();
    else if (outType & kBoolean)
        value = boolean;
    else
        ThrowInvalidOutType("ExprYaccStackElement::AsInt");
    integer = value;
    outType |= kInteger;
    return value;
}

// Words are tried before numbers; a numeric text is true when nonzero, e.g. "0.0" gives 0 and "2"
// gives 1.
std::int16_t ExprYaccStackElement::BooleanFromText() {
    std::int32_t word;
    double number;
    if (IsBooleanString(word)) return static_cast<std::int16_t>(word);
    if (IsNumericString(number)) return number != 0 ? 1 : 0;
    ThrowConversionError(expr_code::kToBoolean, m_text.Text().c_str(), "boolean");
}

// A date that also holds the real bit (a text read by IsDateString) takes the real branch before
// the date test; only a date without the real bit reaches the date error.
std::int16_t ExprYaccStackElement::AsBool() {
    CheckTypes();
    std::int16_t value;
    if (outType & kBoolean)
        value = boolean;
    else if (outType & kInteger)
        value = integer != 0 ? 1 : 0;
    else if (outType & kReal)
        value = real != 0 ? 1 : 0;
    else if (outType & kString)
        value = BooleanFromText();
    else if (outType & kDate)
        ThrowExpressionError(expr_code::kToBoolean, "Cannot convert a date to a boolean");
    else
        ThrowInvalidOutType("ExprYaccStackElement::AsBool");
    boolean = value;
    outType |= kBoolean;
    return value;
}

// TryAsReal does the work; on failure a text gets a conversion error naming it, anything else an
// invalid out-type error.
double ExprYaccStackElement::AsReal() {
    CheckTypes();
    double value;
    if (TryAsReal(value)) return value;
    if (outType & kString) ThrowConversionError(expr_code::kToReal, m_text.Text().c_str(), "real");
    ThrowInvalidOutType("ExprYaccStackElement::AsReal");
}

// Returns false instead of throwing when no value was produced. For a text, a numeric reading
// comes first, then integer or boolean forms already cached beside it, then boolean words, then a
// date; each success is cached in real with the real bit.
bool ExprYaccStackElement::TryAsReal(double& value) {
    if (inType == 0) return false;
    if (outType & (kReal | kDate)) {
        value = real;
    } else if (outType & kString) {
        double number;
        std::int32_t word;
        if (IsNumericString(number))
            value = number;
        else if (outType & kInteger)
            value = integer;
        else if (outType & kBoolean)
            value = boolean;
        else if (IsBooleanString(word))
            value = word;
        else if (IsDateString())
            value = real;
        else
            return false;
    } else if (outType & kInteger) {
        value = integer;
    } else if (outType & kBoolean) {
        value = boolean;
    } else {
        return false;
    }
    real = value;
    outType |= kReal;
    return true;
}

// A numeric text is taken as a day number directly; otherwise the text must parse as a date.
double ExprYaccStackElement::DateFromText() {
    double number;
    if (IsNumericString(number)) return number;
    if (IsDateString()) return real;
    ThrowConversionError(expr_code::kToDate, m_text.Text().c_str(), "date");
}

// A text that already caches an integer or boolean form skips the text reading: the integer is
// used as a day number, a boolean throws.
double ExprYaccStackElement::AsDate() {
    CheckTypes();
    double value;
    if (outType & (kReal | kDate))
        value = real;
    else if ((outType & kString) && !(outType & (kBoolean | kInteger)))
        value = DateFromText();
    else if (outType & kInteger)
        value = integer;
    else if (outType & kBoolean)
        ThrowConversionError(expr_code::kToDate, "boolean", "date");
    else
        ThrowInvalidOutType("ExprYaccStackElement::AsDate");
    real = value;
    outType |= kDate;
    return value;
}

// A value with no string bit drops its text flag, so no stale text is taken for a current one.
void ExprYaccStackElement::PassOnMakingText() {
    if (outType & kString)
        AsStdString();
    else
        m_hasText = false;
}

// The text flag is copied only together with the string bit, so a copy never claims a text that
// its forms do not include.
void ExprYaccStackElement::CopyFormsOf(const ExprYaccStackElement& source) {
    m_hasText = source.m_hasText && (source.outType & kString) != 0;
    inType = source.inType;
    outType = source.outType;
    boolean = source.boolean;
    integer = source.integer;
    real = source.real;
}

// Copying an element onto itself would leave nothing changed, so it returns at once.
void CopyValue(ExprYaccStackElement& source, ExprYaccStackElement& target) {
    if (&source == &target) return;
    // A string without its text yet gets it first: the text and its origin go together.
    if (source.outType & kString) source.AsStdString();
    target.m_text = source.m_text;
    target.CopyFormsOf(source);
}

void MoveValue(ExprYaccStackElement& source, ExprYaccStackElement& target) {
    if (&source == &target) return;
    if (source.outType & kString) source.AsStdString();
    target.m_text = std::move(source.m_text);
    target.CopyFormsOf(source);
}

// Both texts are made first, so Origin reads the origin of the text as it will be joined. The join
// is uniform when neither part is mixed and both agree on being from a value, e.g. two literals; a
// literal joined to a value is not.
void ConcatenateTexts(ExprYaccStackElement& left, ExprYaccStackElement& right, ExprYaccStackElement& result,
                      bool takeLeft, bool traceOrigins) {
    const std::string& leftText = left.AsStdString();
    const std::string& rightText = right.AsStdString();
    const CTextOrigin& first = left.Origin();
    const CTextOrigin& second = right.Origin();
    const bool uniform = !first.IsMixed() && !second.IsMixed() && first.AllValue() == second.AllValue();
    // Only a non-uniform join with tracing keeps per-character marks; the left text is taken when
    // takeLeft, otherwise sliced from its view.
    if (traceOrigins && !uniform) {
        CTracedText text = takeLeft ? left.TakeTraced() : CTracedText::Slice(left.Traced());
        text.Append(right.Traced());
        result.SetTracedText(std::move(text));
        return;
    }
    // Without tracing a mixed join counts as value throughout, e.g. literal "a" plus value "b" is
    // marked value for both characters.
    const bool valueCharacters = !uniform || first.AllValue();
    const bool fromValue = first.FromValue() || second.FromValue();
    // With takeLeft, leftText refers to text that TakeString moves away, so it is read only in the
    // copying branch.
    std::string text = takeLeft ? left.TakeString() : leftText;
    text += rightText;
    CTracedText joined = CTracedText::Literal(std::move(text));
    joined.SetUniformOrigin(valueCharacters, fromValue);
    result.SetTracedText(std::move(joined));
}
