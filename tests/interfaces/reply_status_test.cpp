// The status a reply may name: a final one, 200 to 599, and nothing else.
#include "interfaces/reply_status.h"

#include <gtest/gtest.h>

namespace {

using tessaro::reply::IsAllowedStatusLine;
using tessaro::reply::IsFinalStatusValue;
using tessaro::reply::IsStatusHeaderName;

// Accepted: a three-digit code from 200 to 599, after optional leading blanks, followed by the end
// or a blank. So "500\tx" passes, while "200x", "2000", "+200" and any 1xx or 600+ value fail.
TEST(ReplyStatus, OnlyAFinalCodeIsAStatus) {
    for (const char* final : {"200", "200 OK", " 302 Found", "404 Not Found", "599", "500\tx", "204 "})
        EXPECT_TRUE(IsFinalStatusValue(final)) << final;
    for (const char* other : {"", "100", "100 Continue", "101 Switching Protocols", "102", "103 Early Hints", "199",
                              "600", "999 x", "20", "2000", "200x", "abc", "OK 200", "-200", "+200", " "})
        EXPECT_FALSE(IsFinalStatusValue(other)) << other;
}

// The header name is matched ignoring case and surrounding blanks, and must be exactly "Status".
TEST(ReplyStatus, AStatusLineIsKnownByItsNameInAnyCase) {
    for (const char* name : {"Status", "STATUS", "status", " Status ", "Status\t"}) EXPECT_TRUE(IsStatusHeaderName(name));
    for (const char* name : {"", "X-Status", "Statuses", "Stat us", "Content-type"}) EXPECT_FALSE(IsStatusHeaderName(name));

    // Any line that names no Status header is allowed, including one with no colon or an empty
    // one. A Status line is allowed only with a final value, so "Status:" with nothing after it is
    // refused.
    for (const char* line : {"Status: 404 Not Found\n", "status:200", "Content-type: text/html\n", "X-Status: 100\n",
                             "no colon at all\n", "\n", ""})
        EXPECT_TRUE(IsAllowedStatusLine(line)) << line;
    for (const char* line : {"Status: 100 Continue\n", "STATUS:101\r\n", "status : 103", "Status:\n", "Status: ok\n"})
        EXPECT_FALSE(IsAllowedStatusLine(line)) << line;
}

}  // namespace
