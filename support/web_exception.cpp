/*
 * Stores message and detail as HTML with paragraph ends appended, and joins them for the
 * diagnostic box.
 */
#include "support/web_exception.h"

CWebException::CWebException(const CWebMessage& message, const CWebMessage& detail, const std::string& pageText)
    : m_message(message.Html() + "<P>"), m_detail(detail.Html() + "<P>"), m_pageText(pageText) {}

CWebException::~CWebException() = default;

void CWebException::AppendDetail(const CWebMessage& text) {
    m_detail += text.Html();
    m_detail += "<P>";
}

void CWebException::AppendLogDetail(const CWebMessage& text) {
    m_logDetail += text.Html();
    m_logDetail += "<P>";
}

std::string CWebException::GetErrorMessage() const {
    // Example: message "A" and detail "B" give "A<P> B<P>"; the log detail is left out.
    return m_message + " " + m_detail;
}
