#include "engine/templates/core/if_block_stack.h"

#include "support/web_exception.h"

void CIfBlockStack::Record(std::size_t depth, std::string_view open, const std::string& condition,
                           std::string_view close) {
    // A long loop of conditionals keeps only its latest records, in count and in bytes.
    constexpr std::size_t kMaxListing = 2000;
    constexpr std::size_t kMaxListingBytes = std::size_t{1} << 20;
    const std::size_t size = open.size() + condition.size() + close.size();
    if (m_listing.size() >= kMaxListing || m_listingBytes + size > kMaxListingBytes) {
        m_listing.erase(m_listing.begin(), m_listing.begin() + static_cast<std::ptrdiff_t>((m_listing.size() + 1) / 2));
        std::string kept;
        m_listingBytes = 0;
        for (Listed& record : m_listing) {
            m_listingBytes += record.Size();
            const std::size_t at = kept.size();
            kept.append(m_listingText, record.conditionAt, record.conditionSize);
            record.conditionAt = at;
        }
        m_listingText = std::move(kept);
    }
    if (m_listing.empty()) {
        // Room for a page's usual run of conditionals, taken once.
        m_listing.reserve(64);
        m_listingText.reserve(1024);
    }
    m_listingBytes += size;
    m_listing.push_back(Listed{depth, open, m_listingText.size(), condition.size(), close});
    m_listingText.append(condition);
}

void CIfBlockStack::Mismatch(const CWebMessage& unclosed) {
    // The conditional tags seen so far, indented by their nesting.
    CWebMessage listing;
    if (!m_listing.empty()) {
        listing = "<PRE>\n";
        // The tag on its own: a long one is quoted by its start, and its line still ends.
        for (const Listed& record : m_listing) {
            listing += std::string(record.depth * 2 + 2, ' ');
            listing += std::string(record.open) + m_listingText.substr(record.conditionAt, record.conditionSize) +
                       std::string(record.close);
            listing += "\n";
        }
        listing += "</PRE>\n";
    }
    m_listing.clear();
    m_listingText.clear();
    m_listingBytes = 0;
    m_depth = 0;
    throw new CWebException(
        CWebMessage(
            "The TSIF, TSELSE, TSELSEIF, and /TSIF tags in this template are not properly matched. There are three "
            "possible problems:<OL><LI>You have a TSIF which is not terminated by a /TSIF. <LI>You have a TSELSE, "
            "TSELSEIF, or /TSIF which does not correspond to a TSIF.<LI>You have a TSELSEIF which occurs after a "
            "TSELSE.</OL><P>Displayed below are the conditional tags evaluated up to and including the point at which "
            "the error was detected:<P> ") +
            listing,
        CWebMessage("Error in conditional evaluation tags.") + unclosed);
}

void CIfBlockStack::If(const std::string& condition) {
    bool parentOn = IsOutputOn();
    bool active = parentOn && m_host.EvaluateCondition(condition);
    const Host::Place where = m_host.Where();
    if (m_depth == m_blocks.size()) m_blocks.emplace_back();
    Block& block = m_blocks[m_depth++];
    block.parentOn = parentOn;
    block.taken = active;
    block.active = active;
    block.sawElse = false;
    block.line = where.line;
    block.placed = where.file != nullptr;
    if (block.placed) block.file.assign(*where.file);
    Record(m_depth, "<TSIF ", condition, " >");
}

void CIfBlockStack::ElseIf(const std::string& condition) {
    Record(m_depth, "<TSELSEIF ", condition, " >");
    if (m_depth == 0 || m_blocks[m_depth - 1].sawElse) Mismatch();
    Block& top = m_blocks[m_depth - 1];
    top.active = false;
    if (top.parentOn && !top.taken) {
        top.active = m_host.EvaluateCondition(condition);
        top.taken = top.active;
    }
}

void CIfBlockStack::Else() {
    Record(m_depth == 0 ? 1 : m_depth, "<TSELSE>");
    if (m_depth == 0) Mismatch();
    // A further TSELSE of the same TSIF runs exactly when the first one did: `taken` keeps
    // saying whether an earlier branch ran, and only TSELSEIF is barred after a TSELSE.
    Block& top = m_blocks[m_depth - 1];
    top.active = top.parentOn && !top.taken;
    top.sawElse = true;
}

void CIfBlockStack::EndIf() {
    if (m_depth == 0) {
        Record(0, "</TSIF>");
        Mismatch();
    }
    --m_depth;
    Record(m_depth, "</TSIF>");
}

void CIfBlockStack::CheckAtEnd() {
    if (m_depth == 0) return;
    const Block& open = m_blocks[m_depth - 1];
    if (!open.placed) Mismatch();
    const std::string openedAt = "line " + std::to_string(open.line) + " of the template file " + open.file;
    Mismatch(CWebMessage(" The TSIF tag on ") + openedAt + " is not closed by a /TSIF.");
}
