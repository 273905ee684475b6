/*
 * Checks and normalises posted form fields using companion fields whose names end in a rule's
 * suffix. WriteErrorPage runs each rule's Apply over the form, in the order the rules were added.
 * Apply pairs every companion with its target field and passes the target's value and the
 * companion's trimmed value to the rule's Check. A failed check adds a message; a passed check
 * writes the possibly rewritten value back into the form. Integer, float and range checks share
 * the number readers in the anonymous namespace. Any collected problems become an HTML list inside
 * a complete error page.
 */
#include "engine/server/field_rules.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/server/form_field_list.h"
#include "support/number_mask.h"
#include "support/text_helpers.h"
#include "support/timestamp_literal.h"
#include "support/web_exception.h"
#include "platform/ascii_text.h"

using tessaro::foundation::ParsedDateTime;

namespace {

// Optional sign, digits with at most one point, optional exponent: the number
// forms a user types. Returns the characters used (0 when none form a number).
std::size_t ReadLeadingNumber(const std::string& text, double& value) {
    // Worked example: "12.5e3x" reads three digits and the exponent "e3", returns 6 and sets value
    // to 12500. A leading sign counts toward the length but not toward the digits.
    std::size_t i = 0, n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    // A lone sign or point, as in "-" or "+.", is no number.
    if (digits == 0) return 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
        std::size_t expDigits = 0;
        while (j < n && std::isdigit(static_cast<unsigned char>(text[j]))) ++j, ++expDigits;
        // An 'e' with no digits after it, as in "5e", is left unread. The number then ends before
        // it, so a caller that needs the whole text sees characters left over.
        if (expDigits > 0) i = j;
    }
    std::string number = text.substr(0, i);
    errno = 0;
    value = std::strtod(number.c_str(), nullptr);
    // A value too large for a double, such as "1e999", counts as no number rather than infinity.
    if (errno == ERANGE || !std::isfinite(value)) return 0;
    return i;
}

// Without the currency and grouping characters a user may type.
std::string StripNumberDecoration(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '$' && c != ',' && c != '~' && c != '+') out += c;
    return out;
}

// Exactly one number and nothing after it (blanks around it allowed).
bool ReadWholeNumber(const std::string& text, double& value, std::string* digits = nullptr) {
    std::string trimmed = TrimmedCopy(text);
    std::size_t used = ReadLeadingNumber(trimmed, value);
    // The whole trimmed text must be one number: " 42 " passes, while "42abc" and "1 2" fail.
    if (used == 0 || used != trimmed.size()) return false;
    if (digits) *digits = trimmed;
    return true;
}

CWebMessage NumberMessage(const std::string& name, const std::string& value) {
    return CWebMessage("Data entered in the <B>") + FieldDisplayName(name) +
           "</B> field must be a number (you entered '" + value + "').";
}

// The companion's own message, shown as text.
void UseDefaultUnlessGiven(std::string& message, const CWebMessage& fallback) {
    // An empty companion value means the rule's own message is used. Otherwise the text the form
    // author put in the companion field replaces it.
    message = message.empty() ? fallback.Html() : CWebMessage::Value(message).Html();
}

// True when value converts to a long without leaving its range.
bool FitsLong(double value) {
    // The bounds are -2^63 and 2^63. The upper bound is excluded because 2^63 is one past the
    // largest 64-bit value.
    return value >= -9223372036854775808.0 && value < 9223372036854775808.0;
}

// The number in the picture, or as a whole number when the picture cannot hold it;
// false when neither can (the value lies beyond every whole number).
bool Picture(double value, const char* mask, std::string& text) {
    if (FormatNumberMask(value, mask, 50, text)) {
        // '#' places after the point are optional: no trailing zeros, no bare point.
        TrimString(text);
        // Trimming happens only when a point is present, so "100" keeps its zeros while "12.3400"
        // becomes "12.34" and "5.0000" becomes "5".
        if (text.find('.') != std::string::npos) {
            while (!text.empty() && text.back() == '0') text.pop_back();
            if (!text.empty() && text.back() == '.') text.pop_back();
        }
        return true;
    }
    if (!FitsLong(value)) return false;
    char buffer[32];
    // The cast truncates toward zero, so 1e20 with a picture too narrow for it is shown as
    // 100000000000000000000.
    std::snprintf(buffer, sizeof buffer, "%ld", static_cast<long>(value));
    text = buffer;
    return true;
}

// A bound as the messages show it; one beyond every whole number in exponent form.
std::string BoundText(double value) {
    std::string text;
    if (Picture(value, "#0.####", text)) return text;
    char buffer[40];
    // When even the whole-number form fails, %.15g gives exponent form for such magnitudes.
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return buffer;
}

}  // namespace

std::string FieldDisplayName(const std::string& name) {
    // Example: "FIRST_NAME" becomes "First_name".
    std::string display = LowerCopy(name);
    if (!display.empty()) display[0] = tessaro::platform::AsciiUpper(display[0]);
    return display;
}

// The suffix is compared with the upper-cased field name, so only an upper-case suffix can ever
// match. For example, "age_REQUIRED" with the suffix "_REQUIRED" gives the target "AGE".
void CFieldRule::Apply(CFormFieldList& form, std::vector<std::string>& problems) {
    std::vector<std::string> targets;
    for (int i = 0; i < form.GetCount(); ++i) {
        // By name only: copying every value for every rule doubled what a large post holds.
        std::string name = UpperCopy(TrimmedCopy(form.NameAt(i)));
        if (name.size() >= m_suffix.size() &&
            name.compare(name.size() - m_suffix.size(), m_suffix.size(), m_suffix) == 0)
            targets.push_back(name.substr(0, name.size() - m_suffix.size()));
    }
    for (const std::string& target : targets) {
        // A target field that was never posted reads as an empty string, so a required rule still
        // reports it.
        std::string value = form.GetValue(target);
        std::string message = TrimmedCopy(form.GetValue(target + m_suffix));
        // On failure, Check has already turned the message into HTML. On success, the value is
        // written back only when the target exists, so a missing target is never added to the
        // form.
        if (!Check(target, value, message))
            problems.push_back(message);
        else if (form.FindIndex(target) >= 0)
            form.SetValue(target, value);
    }
}

bool CRequiredRule::Check(const std::string& name, std::string& value, std::string& message) {
    // Only emptiness is tested: a value of blanks passes, because values are not trimmed here.
    if (!value.empty()) return true;
    UseDefaultUnlessGiven(message,
                          CWebMessage("A value must be entered for the <B>") + FieldDisplayName(name) + "</B> field.");
    return false;
}

bool CIntegerRule::Check(const std::string& name, std::string& value, std::string& message) {
    // An empty value passes, leaving its absence to a required rule.
    if (value.empty()) return true;
    double number = 0;
    // Outside a 32-bit long is "not a number" rather than a wrapped value.
    if (!ReadWholeNumber(StripNumberDecoration(value), number) || std::trunc(number) > 2147483647.0 ||
        std::trunc(number) < -2147483648.0) {
        UseDefaultUnlessGiven(message, NumberMessage(name, value));
        return false;
    }
    // Examples: "$1,234.9" is stored as "1234" and "-2.7" as "-2". The range test above keeps the
    // cast within 32 bits.
    value = std::to_string(static_cast<long>(std::trunc(number)));
    return true;
}

bool CFloatRule::Check(const std::string& name, std::string& value, std::string& message) {
    if (value.empty()) return true;
    double number = 0;
    std::string digits;
    // Example: "1,000.50" is accepted and stored as "1000.50", with the decorations removed and
    // the places kept.
    if (!ReadWholeNumber(StripNumberDecoration(value), number, &digits)) {
        UseDefaultUnlessGiven(message, NumberMessage(name, value));
        return false;
    }
    // The digits as typed. A fixed six places would round silently (0.1234567, or a BIGINT
    // past a double's precision), and "1.000000" is refused by an integer column on a strict
    // database, where the insert tags check every numeric column with this rule.
    value = digits;
    return true;
}

bool CRangeRule::Check(const std::string& name, std::string& value, std::string& message) {
    TrimString(value);
    if (value.empty()) return true;
    std::string numberText = StripNumberDecoration(value);
    // The companion holds the rule text itself, such as "min = 5 max = 25". Removing blanks and
    // upper-casing makes this "MIN=5MAX=25".
    std::string rule = UpperCopy(RemoveWhitespace(message));
    // An empty rule is the form author's configuration error, so it is thrown as an exception
    // rather than reported as a user problem.
    if (rule.empty())
        throw new CWebException(
            "No MIN or MAX rule specified for range checked field.",
            CWebMessage("You have\tspecified that the ") + name +
                " field should be range checked however you have not entered a MIN or MAX rule for the field.<P>"
                "You specify a MIN or MAX rule by including the rules in the VALUE attribute of the field with the "
                "_required suffix (e.g. VALUE=\"MIN=5 MAX=25\").");
    bool hasMin = false, hasMax = false;
    double minimum = 0, maximum = 0;
    auto readBound = [&](const char* key, const char* which, bool& has, double& bound) {
        std::size_t at = rule.find(key);
        if (at == std::string::npos) return;
        // Both keys are four characters long, so at + 4 is the first character of the bound. In
        // "MIN=5MAX=25", the reader stops at 'M' and gets 5, while "MIN=X" throws.
        if (ReadLeadingNumber(rule.substr(at + 4), bound) == 0)
            throw new CWebException(
                CWebMessage("Invalid range rules (no value specified for ") + std::string(which) + ").",
                CWebMessage("The range rules you have specified for the ") + name +
                    " field have an invalid format.<P>The rule string ('" + message + "') contains a " +
                    std::string(which) + "= statement which is not followed by a value.");
        has = true;
    };
    readBound("MIN=", "MIN", hasMin, minimum);
    readBound("MAX=", "MAX", hasMax, maximum);
    if (!hasMin && !hasMax)
        throw new CWebException("Invalid range rules (neither MIN nor MAX specified).",
                                CWebMessage("The range rules you have specified for the ") + name +
                                    " field have an invalid format.<P>The rule string ('" + message +
                                    "') contains neither a MIN = <I>MinimumValue</I> statement nor a MAX = "
                                    "<I>MaximumValue</I> statement.");
    double number = 0;
    // A value that is not a number gets the generic number message, replacing any rule text.
    if (!ReadWholeNumber(numberText, number)) {
        message = NumberMessage(name, value).Html();
        return false;
    }
    std::string minText = BoundText(minimum);
    std::string maxText = BoundText(maximum);
    const CWebMessage start =
        CWebMessage("The value entered for the <B>") + FieldDisplayName(name) + "</B> field must be ";
    const CWebMessage entry = CWebMessage(" (your entry was ") + value + ").";
    if (hasMin && hasMax) {
        // Both bounds are inclusive. With MIN=5 MAX=25, the value 25 passes and 25.1 gets the
        // "between 5 and 25" message.
        if (number < minimum || number > maximum) {
            message = (start + "between " + minText + " and " + maxText + entry).Html();
            return false;
        }
    } else if (hasMin) {
        if (number < minimum) {
            message = (start + "greater than " + minText + entry).Html();
            return false;
        }
    } else if (number > maximum) {
        message = (start + "less than " + maxText + entry).Html();
        return false;
    }
    // A value too wide for the picture and for a whole number is no number the form can hold.
    std::string valueText;
    // The stored value is the re-formatted number, so it loses its decorations and any trailing
    // zeros after the point.
    if (!Picture(number, "#0.#######", valueText)) {
        message = NumberMessage(name, value).Html();
        return false;
    }
    value = valueText;
    return true;
}

bool CDateTimeRule::Check(const std::string& name, std::string& value, std::string& message) {
    if (value.empty()) return true;
    // Blanks are removed and the text upper-cased, so "currentdate ()" and "{ d '2020-01-01' }"
    // are both recognised. Both forms are passed on unchanged and unparsed.
    std::string squeezed = UpperCopy(RemoveWhitespace(value));
    auto endsWith = [&](const char* tail) {
        std::string t(tail);
        return squeezed.size() >= t.size() && squeezed.compare(squeezed.size() - t.size(), t.size(), t) == 0;
    };
    if (squeezed == "CURRENTTIME()" || squeezed == "CURRENTDATE()" || squeezed == "CURRENTDATETIME()") return true;
    if ((squeezed.rfind("{D'", 0) == 0 || squeezed.rfind("{T'", 0) == 0 || squeezed.rfind("{TS'", 0) == 0) &&
        endsWith("'}"))
        return true;
    ParsedDateTime date;
    // The text is parsed as typed first, and only then after Prepare's clean-up. Both attempts use
    // the subclass's date order and parts.
    if (!tessaro::foundation::ParseDateText(value, GetDateOrder(), GetParseParts(), date) &&
        !tessaro::foundation::ParseDateText(Prepare(value), GetDateOrder(), GetParseParts(), date)) {
        message = (CWebMessage("The value entered for the <B>") + FieldDisplayName(name) + "</B> field ('" + value +
                   "') is not correctly formatted.")
                      .Html();
        return false;
    }
    // Whatever the user typed, the stored value is the rule's own literal form.
    value = Format(date);
    return true;
}

std::string CDateTimeRule::Prepare(const std::string& text) const {
    std::string out(text);
    // Every lower-case occurrence is removed, wherever it stands. For example, "23rd March"
    // becomes "23 March".
    ReplaceString(out, "rd", "");
    ReplaceString(out, "th", "");
    return out;
}

std::string CDateTimeRule::Format(const ParsedDateTime& date) const {
    // Only the year, month and day are used; any time that was parsed is dropped.
    return FormatDateLiteral(date.year, date.month, date.day);
}

std::string CTimeRule::Prepare(const std::string& text) const {
    std::string out(text);
    // Example: "10:30 p.m." becomes "10:30 PM". Other mixes of case, such as "P.m.", are left as
    // they are.
    ReplaceString(out, "A.M.", "AM");
    ReplaceString(out, "a.m.", "AM");
    ReplaceString(out, "P.M.", "PM");
    ReplaceString(out, "p.m.", "PM");
    return out;
}

std::string CTimeRule::Format(const ParsedDateTime& date) const {
    // Only the hour, minute and second are used.
    return FormatTimeLiteral(date.hour, date.minute, date.second);
}

std::unique_ptr<CFieldRuleSet> CFieldRuleSet::CreateStandard() {
    // The order of the rules here sets the order of the problems on the error page. It also means
    // a field is normalised by earlier rules before later rules check it.
    auto set = std::make_unique<CFieldRuleSet>();
    set->AddRule(std::make_unique<CRequiredRule>());
    set->AddRule(std::make_unique<CIntegerRule>());
    set->AddRule(std::make_unique<CFloatRule>());
    set->AddRule(std::make_unique<CRangeRule>());
    set->AddRule(std::make_unique<CDateTimeRule>());
    set->AddRule(std::make_unique<CTimeRule>());
    set->AddRule(std::make_unique<CEuroDateRule>());
    return set;
}

void CFieldRuleSet::AddRule(std::unique_ptr<CFieldRule> rule) {
    m_rules.push_back(std::move(rule));
}

CFieldRule* CFieldRuleSet::FindRule(const std::string& name) const {
    for (const auto& rule : m_rules) {
        const std::string& s = rule->GetSuffix();
        // The first rule whose suffix ends the name wins, and the comparison is case-sensitive.
        if (name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) return rule.get();
    }
    return nullptr;
}

bool CFieldRuleSet::WriteErrorPage(CFormFieldList& form, const std::string& textAfterIntro, std::string& listText,
                                   const std::string& textAfterBack, std::string& page) {
    std::vector<std::string> problems;
    // Each rule rewrites the values it accepts, so a later rule sees the earlier rule's result.
    // For example, a range rule sees an integer rule's "1234" rather than the "$1,234" that was
    // typed.
    for (const auto& rule : m_rules) rule->Apply(form, problems);
    // When there are no problems, listText and page are left untouched.
    if (problems.empty()) return true;
    listText = "<UL>";
    for (const std::string& problem : problems) listText += "<LI>" + problem + "<P>";
    listText += "</UL>";
    page =
        "<HTML><HEAD><TITLE>Form Entries Incomplete or Invalid</TITLE></HEAD><BODY><HR>"
        "<H3>Form Entries Incomplete or Invalid</H3>One or more problems exist with the data you have entered." +
        textAfterIntro + listText +
        "Use the <I>Back</I> button on your web browser to return to the previous page and correct the listed "
        "problems." +
        textAfterBack + "<P><HR></BODY></HTML>";
    return false;
}
