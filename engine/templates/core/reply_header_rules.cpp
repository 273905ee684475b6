#include "engine/templates/core/reply_header_rules.h"

#include "support/text_helpers.h"
#include "support/web_exception.h"

std::size_t FindNonTokenCharacter(std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alphanumeric && kHeaderTokenMarks.find(static_cast<char>(c)) == std::string_view::npos) return i;
    }
    return std::string_view::npos;
}

std::string RemoveLineBreaks(const std::string& text) {
    return RemoveChar(RemoveChar(text, '\r'), '\n');
}

std::string RedirectUrl(const std::string& url) {
    return RemoveLineBreaks(url);
}

void CheckReplyHeaderSize(const std::string& headersSoFar, const std::string& block, const CWebMessage& title) {
    CWebMessage overrun = CRequestBudget::HeaderOverrun(headersSoFar + block);
    if (!overrun.Empty()) throw new CWebException(title, overrun);
}
