// The rules of header lines that several tags and the Insert page share: a value loses its
// line breaks (TSHEADER, TSCONTENT, TSLOCATION, a mail section's header fields, the Insert
// page's redirect), and the header block stays within what a web server takes from a CGI
// program (TSHEADER, TSCOOKIE).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/server/request_budget.h"
#include "support/web_message.h"

// text without any CR or LF: what goes into one header line.
std::string RemoveLineBreaks(const std::string& text);

// The position of the first character a token may not hold, or npos. The name of a header and
// of a cookie is a token: letters, digits and these marks (a blank, a colon, a quote, a
// separator such as "(" or "/", or a byte beyond ASCII would make the line another header, or
// one the web server or the browser reads otherwise).
inline constexpr std::string_view kHeaderTokenMarks = "!#$%&'*+-.^_`|~";
std::size_t FindNonTokenCharacter(std::string_view name);

// Throws CWebException* with title when name is no token: "The <attribute> holds a character
// ('x') that is not allowed in the name of <named>, which is made of letters, digits and the
// characters !#$%&'*+-.^_`|~ only." (a byte beyond ASCII is shown by its code, 0xC3).
void RefuseNonTokenName(std::string_view name, const CWebMessage& title, std::string_view attribute,
                        std::string_view named);

// The URL for the Location header: CR and LF removed.
std::string RedirectUrl(const std::string& url);

// Throws CWebException* with title when one line of block, or the headers so far and block
// together, pass the request budget's header bounds (the reply writer enforces them for
// every header; a tag that checks early is refused with its own title).
void CheckReplyHeaderSize(const std::string& headersSoFar, const std::string& block, const CWebMessage& title);
