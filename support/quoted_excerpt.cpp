/*
 * Shortens text for quoting, cutting at the first byte of a UTF-8 character where it can, and
 * marks each cut with kQuoteCutMark.
 */
#include "support/quoted_excerpt.h"

namespace {

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string QuotedExcerpt(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::size_t cut = limit;
    // Back to the start of the character the bound falls in (at most three bytes back); text
    // that is no UTF-8 there is cut at the bound.
    for (std::size_t back = 0; back < 3 && cut > 0 && IsContinuationByte(text[cut]); ++back) --cut;
    if (IsContinuationByte(text[cut])) cut = limit;
    std::string excerpt(text.substr(0, cut));
    excerpt += kQuoteCutMark;
    return excerpt;
}

std::string QuotedExcerptAround(std::string_view text, std::size_t at, std::size_t reach) {
    // An offset past the end quotes the start of the text, up to 2 * reach bytes.
    if (at >= text.size()) return QuotedExcerpt(text, 2 * reach);
    const std::size_t lineFeed = text.rfind('\n', at);
    std::size_t begin = lineFeed == std::string_view::npos ? 0 : lineFeed + 1;
    // The line ends at a line feed or at a NUL byte.
    std::size_t end = text.find_first_of(std::string_view("\n\0", 2), at);
    if (end == std::string_view::npos) end = text.size();
    std::string excerpt;
    if (at - begin > reach) {
        begin = at - reach;
        for (int ahead = 0; ahead < 3 && begin < at && IsContinuationByte(text[begin]); ++ahead) ++begin;
        excerpt += kQuoteCutMark;
    }
    // At most reach bytes are kept on each side of at, plus the byte at at itself: with reach 5,
    // at 20 and a line from 0 to 50, bytes 15 to 25 are kept, with a mark on each side.
    const bool cutAfter = end - at > reach + 1;
    if (cutAfter) {
        end = at + reach + 1;
        for (int back = 0; back < 3 && end > at + 1 && IsContinuationByte(text[end]); ++back) --end;
    }
    excerpt += text.substr(begin, end - begin);
    if (cutAfter) excerpt += kQuoteCutMark;
    return excerpt;
}
