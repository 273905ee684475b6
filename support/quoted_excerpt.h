// What a message (an error page, a log line) quotes of a text it did not write: an expression,
// a value of the request, a name a form chose. Such a text may hold megabytes; the message
// quotes its start, cut at a character and marked, so that a page or a log line stays of a
// reasonable size whatever the request held.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The most a message quotes of one text, in bytes (the mark not counted).
inline constexpr std::size_t kMaxQuotedBytes = 2000;
// The most a log line quotes of a whole message, in bytes: a line of any log stays within a
// few kilobytes, whatever the request held.
inline constexpr std::size_t kMaxLoggedBytes = 3000;
// The most a log line quotes of one value of a request (a field's name, the browser's name,
// a statement that failed), in bytes.
inline constexpr std::size_t kMaxLoggedValueBytes = 256;
// What follows a text that was cut.
inline constexpr std::string_view kQuoteCutMark = "...";

// text as it is when it has at most limit bytes; otherwise as much of its start as fits in
// limit without cutting a UTF-8 character in two, followed by kQuoteCutMark.
std::string QuotedExcerpt(std::string_view text, std::size_t limit = kMaxQuotedBytes);

// The line of text that holds the byte at position at, as much of it as lies within reach bytes
// on either side of that byte, cut at characters and marked where cut: what a message quotes to
// point at one place of a long text (the start of the text when at lies past its end).
std::string QuotedExcerptAround(std::string_view text, std::size_t at, std::size_t reach);

// What a log line quotes of one value of a request: every log line that carries one takes it
// through here (the line as a whole is cut at kMaxLoggedBytes besides).
inline std::string LoggedExcerpt(std::string_view text) {
    return QuotedExcerpt(text, kMaxLoggedValueBytes);
}
