/*
 * Checks the parts of a reply header that tags write: a header or cookie name must be a token, a
 * value loses CR and LF, and a tag's header block is measured together with the headers before it.
 * Each refusal is a thrown CWebException* that carries the caller's title.
 */
#include "engine/templates/core/reply_header_rules.h"

#include <cstdio>

#include "support/text_helpers.h"
#include "support/web_exception.h"

// Bytes are read as unsigned, so any byte from 0x80 up is never alphanumeric and is refused unless
// listed. An empty name gives npos.
std::size_t FindNonTokenCharacter(std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alphanumeric && kHeaderTokenMarks.find(static_cast<char>(c)) == std::string_view::npos) return i;
    }
    return std::string_view::npos;
}

void RefuseNonTokenName(std::string_view name, const CWebMessage& title, std::string_view attribute,
                        std::string_view named) {
    const std::size_t at = FindNonTokenCharacter(name);
    if (at == std::string_view::npos) return;
    const unsigned char c = static_cast<unsigned char>(name[at]);
    char shown[8];
    // A byte below 0x80 is shown quoted and any other by its hex code; eight bytes hold either
    // form with its terminator.
    std::snprintf(shown, sizeof shown, c < 0x80 ? "'%c'" : "0x%02X", c);
    throw new CWebException(title, CWebMessage::Fill("The %s holds a character (%s) that is not allowed in the name "
                                                     "of %s, which is made of letters, digits and the characters %s "
                                                     "only.",
                                                     attribute, std::string_view(shown), named, kHeaderTokenMarks));
}

std::string RemoveLineBreaks(const std::string& text) {
    return RemoveChar(RemoveChar(text, '\r'), '\n');
}

std::string RedirectUrl(const std::string& url) {
    return RemoveLineBreaks(url);
}

void CheckReplyHeaderSize(const std::string& headersSoFar, const std::string& block, const CWebMessage& title) {
    // The sum is checked, so a block that fits alone is still refused once the earlier headers
    // push the total past the bound.
    CWebMessage overrun = CRequestBudget::HeaderOverrun(headersSoFar + block);
    if (!overrun.Empty()) throw new CWebException(title, overrun);
}
